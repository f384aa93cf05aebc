// Reads and transfers one STEP file through the kernel and nothing else: the
// floor against which a whole report is measured.
#include <cstdio>

#include <IFSelect_ReturnStatus.hxx>
#include <Interface_Static.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <STEPControl_Controller.hxx>
#include <STEPControl_Reader.hxx>
#include <TopoDS_Shape.hxx>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: bare_import <file.stp>\n", stderr);
        return 2;
    }
    Message::DefaultMessenger()->RemovePrinters(STANDARD_TYPE(Message_Printer));
    STEPControl_Controller::Init();
    Interface_Static::SetCVal("xstep.cascade.unit", "MM");
    STEPControl_Reader reader;
    if (reader.ReadFile(argv[1]) != IFSelect_RetDone) return 1;
    if (reader.TransferRoots() < 1) return 1;
    TopoDS_Shape shape = reader.OneShape();
    return shape.IsNull() ? 1 : 0;
}
