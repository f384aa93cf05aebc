// Reads and transfers one STEP file through the kernel and meshes it as the
// analysis does, and nothing else: the floor against which a whole report is
// measured. With --no-mesh it only reads and transfers.
#include <cstdio>
#include <cstring>

#include <BRepMesh_IncrementalMesh.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <Interface_Static.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <STEPControl_Controller.hxx>
#include <STEPControl_Reader.hxx>
#include <TopoDS_Shape.hxx>

int main(int argc, char** argv) {
    const bool mesh = !(argc >= 3 && std::strcmp(argv[1], "--no-mesh") == 0);
    if (argc < 2 || (!mesh && argc < 3)) {
        std::fputs("usage: bare_import [--no-mesh] <file.stp>\n", stderr);
        return 2;
    }
    const char* path = argv[mesh ? 1 : 2];
    Message::DefaultMessenger()->RemovePrinters(STANDARD_TYPE(Message_Printer));
    STEPControl_Controller::Init();
    Interface_Static::SetCVal("xstep.cascade.unit", "MM");
    STEPControl_Reader reader;
    if (reader.ReadFile(path) != IFSelect_RetDone) return 1;
    if (reader.TransferRoots() < 1) return 1;
    TopoDS_Shape shape = reader.OneShape();
    if (shape.IsNull()) return 1;
    if (mesh) {
        BRepMesh_IncrementalMesh mesher(shape, 0.08, Standard_False, 0.25, Standard_True);
        if (!mesher.IsDone()) return 1;
    }
    return 0;
}
