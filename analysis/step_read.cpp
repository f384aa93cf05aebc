#include "analysis/step_read.h"

#include <time.h>

#include <Interface_Static.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Message_PrinterOStream.hxx>
#include <STEPControl_Controller.hxx>

double mv_now_ms() {
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

void mv_route_kernel_messages() {
    static const bool routed = [] {
        const Handle(Message_Messenger)& messenger = Message::DefaultMessenger();
        Message_SequenceOfPrinters& printers = messenger->ChangePrinters();
        for (Standard_Integer i = printers.Length(); i >= 1; --i) {
            if (!Handle(Message_PrinterOStream)::DownCast(printers.Value(i)).IsNull())
                printers.Remove(i);
        }
        messenger->AddPrinter(new Message_PrinterOStream("cerr", Standard_False, Message_Warning));
        return true;
    }();
    (void)routed;
}

MvStepRead mv_read_step(const char* path) {
    mv_route_kernel_messages();
    MvStepRead out;
    out.heal = mv_prepare_step(path);
    if (out.heal.status == "IMPORT_FAILED") {
        out.result = MvStepReadResult::PrepareFailed;
        return out;
    }
    STEPControl_Controller::Init();
    Interface_Static::SetCVal("xstep.cascade.unit", "MM");
    out.reader = std::make_unique<STEPControl_Reader>();
    if (out.reader->ReadFile(out.heal.path.c_str()) != IFSelect_RetDone ||
        out.reader->TransferRoots(Message_ProgressRange()) < 1) {
        out.result = MvStepReadResult::ReadFailed;
        return out;
    }
    out.shape = out.reader->OneShape();
    out.result = out.shape.IsNull() ? MvStepReadResult::EmptyShape : MvStepReadResult::Ok;
    return out;
}
