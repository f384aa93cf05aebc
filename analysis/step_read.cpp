#include "analysis/step_read.h"

#include <sys/stat.h>
#include <time.h>

#include <vector>

#include <Interface_Static.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Message_PrinterOStream.hxx>
#include <STEPControl_Controller.hxx>

#include "analysis/kernel_faults.h"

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

namespace {

struct FileKey {
    std::string path;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    struct timespec mtime {};

    bool operator==(const FileKey& o) const {
        return path == o.path && dev == o.dev && ino == o.ino && size == o.size &&
               mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
    }
};

bool file_key(const char* path, FileKey& key) {
    struct stat st {};
    if (path == nullptr || *path == '\0' || ::stat(path, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    key.path = path;
    key.dev = st.st_dev;
    key.ino = st.st_ino;
    key.size = st.st_size;
    key.mtime = st.st_mtim;
    return true;
}

struct CachedRead {
    FileKey key;
    MvStepRead read;  // owns the healed copy
};

// The reads of the active scope; null outside any scope.
std::vector<CachedRead>* g_reads = nullptr;

MvStepRead read_uncached(const char* path) {
    MvStepRead out;
    out.heal = mv_prepare_step(path);
    if (out.heal.status == "IMPORT_FAILED") {
        out.result = MvStepReadResult::PrepareFailed;
        return out;
    }
    const MvKernelFault fault = mv_guard_kernel([&] {
        STEPControl_Controller::Init();
        Interface_Static::SetCVal("xstep.cascade.unit", "MM");
        out.reader = std::make_shared<STEPControl_Reader>();
        if (out.reader->ReadFile(out.heal.path.c_str()) != IFSelect_RetDone ||
            out.reader->TransferRoots(Message_ProgressRange()) < 1) {
            out.result = MvStepReadResult::ReadFailed;
            return;
        }
        out.shape = out.reader->OneShape();
        out.result = out.shape.IsNull() ? MvStepReadResult::EmptyShape : MvStepReadResult::Ok;
    });
    if (fault.happened) {
        // Nothing of an interrupted transfer is trusted.
        out.result = MvStepReadResult::ReadFailed;
        out.shape.Nullify();
        out.fault = fault.kind;
    }
    return out;
}

MvStepRead shared_copy(const MvStepRead& r) {
    MvStepRead out;
    out.heal = mv_heal_view(r.heal);
    out.result = r.result;
    out.reader = r.reader;
    out.shape = r.shape;
    out.fault = r.fault;
    return out;
}

}  // namespace

MvStepHeal mv_heal_view(const MvStepHeal& heal) {
    MvStepHeal view;
    view.path = heal.path;
    view.ownsTemp = false;
    view.status = heal.status;
    view.representation = heal.representation;
    view.notes = heal.notes;
    return view;
}

MvStepReadScope::MvStepReadScope() {
    if (g_reads == nullptr) {
        g_reads = new std::vector<CachedRead>();
        owner_ = true;
    }
}

MvStepReadScope::~MvStepReadScope() {
    if (owner_) {
        delete g_reads;  // removes the healed copies
        g_reads = nullptr;
    }
}

MvStepRead mv_read_step(const char* path) {
    mv_route_kernel_messages();
    FileKey key;
    if (g_reads == nullptr || !file_key(path, key)) return read_uncached(path);
    for (const CachedRead& c : *g_reads)
        if (c.key == key) return shared_copy(c.read);
    CachedRead entry;
    entry.key = std::move(key);
    entry.read = read_uncached(path);
    g_reads->push_back(std::move(entry));
    return shared_copy(g_reads->back().read);
}
