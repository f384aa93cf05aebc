#include "analysis/step_read.h"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include <BRepAdaptor_Curve.hxx>
#include <BRepAdaptor_Surface.hxx>
#include <BRepLib.hxx>
#include <BRep_CurveRepresentation.hxx>
#include <BRep_TEdge.hxx>
#include <BRep_Tool.hxx>
#include <Interface_Check.hxx>
#include <Interface_InterfaceModel.hxx>
#include <Interface_ReportEntity.hxx>
#include <Interface_Static.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Message_PrinterOStream.hxx>
#include <STEPControl_Controller.hxx>
#include <StepData_StepModel.hxx>
#include <ShapeAlgo.hxx>
#include <ShapeAlgo_AlgoContainer.hxx>
#include <ShapeAlgo_ToolContainer.hxx>
#include <ShapeFix_Face.hxx>
#include <ShapeFix_Shape.hxx>
#include <ShapeFix_Shell.hxx>
#include <ShapeFix_Solid.hxx>
#include <ShapeFix_Wire.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Iterator.hxx>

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

// The translator heals every transferred shape with ShapeFix_Shape. Two of
// its fixes compare every wire of a face with every other one and rebuild
// the face once per wire: quadratic in the face's wires. On a plate with
// 1600 holes the transfer took 13 s with them and 1.5 s without. From this
// many wires on one face the two are left out for that face alone; every
// other face is healed exactly as the kernel heals it by default. With the
// two fixes a plate with 64 holes still heals in 0.05 s. All generated parts
// and the shared real parts (at most 87 wires on one face) come out of the
// transfer unchanged by it. Crossing wires on such a face are no longer
// repaired there, and the analysis reads them as they are written.
constexpr int kHealManyWires = 64;

int wire_count(const TopoDS_Face& face) {
    int n = 0;
    if (face.IsNull()) return n;
    for (TopoDS_Iterator it(face, Standard_False); it.More(); it.Next())
        if (it.Value().ShapeType() == TopAbs_WIRE) ++n;
    return n;
}

// Whether the edge holds a curve of its own on the face's surface.
bool has_stored_pcurve(const TopoDS_Edge& edge, const TopoDS_Face& face) {
    TopLoc_Location faceLoc;
    const Handle(Geom_Surface)& surface = BRep_Tool::Surface(face, faceLoc);
    const TopLoc_Location loc = faceLoc.Predivided(edge.Location());
    const Handle(BRep_TEdge) tedge = Handle(BRep_TEdge)::DownCast(edge.TShape());
    if (tedge.IsNull()) return false;
    for (BRep_ListIteratorOfListOfCurveRepresentation it(tedge->Curves()); it.More(); it.Next())
        if (it.Value()->IsCurveOnSurface(surface, loc)) return true;
    return false;
}

// Whether the edge's own curve leaves the plane by more than its tolerance.
bool leaves_plane(const TopoDS_Edge& edge, const gp_Pln& plane) {
    BRepAdaptor_Curve curve(edge);
    const double tol = std::max(BRep_Tool::Tolerance(edge), 1e-7);
    const double f = curve.FirstParameter(), l = curve.LastParameter();
    if (!(std::isfinite(f) && std::isfinite(l))) return false;
    constexpr int kSamples = 8;
    for (int i = 0; i <= kSamples; ++i)
        if (plane.Distance(curve.Value(f + (l - f) * i / kSamples)) > tol) return true;
    return false;
}

// The wire tool of the face tool below. ShapeFix_Face::Perform hands its
// context to the wire tool before it fixes anything on the face it holds:
// the one point per face at which the face is known and both modes can
// still be chosen. The other modes keep their defaults.
class PerFaceWireFix : public ShapeFix_Wire {
   public:
    explicit PerFaceWireFix(ShapeFix_Face* owner) : owner_(owner) {}
    void SetContext(const Handle(ShapeBuild_ReShape)& context) override {
        ShapeFix_Wire::SetContext(context);
        mv_keep_offplane_projections(owner_->Face());
        const bool many = wire_count(owner_->Face()) >= kHealManyWires;
        FixNonAdjacentIntersectingEdgesMode() = many ? 0 : -1;
        owner_->FixIntersectingWiresMode() = many ? 0 : -1;
    }

   private:
    ShapeFix_Face* owner_;  // owns this tool
};

// ShapeFix_Shape with the tool chain solid, shell, face and wire, where the
// face's wire tool is the one above.
class PerFaceFace : public ShapeFix_Face {
   public:
    PerFaceFace() { myFixWire = new PerFaceWireFix(this); }
};
class PerFaceShell : public ShapeFix_Shell {
   public:
    PerFaceShell() { myFixFace = new PerFaceFace; }
};
class PerFaceSolid : public ShapeFix_Solid {
   public:
    PerFaceSolid() { myFixShell = new PerFaceShell; }
};
class PerFaceShapeFix : public ShapeFix_Shape {
   public:
    PerFaceShapeFix() { myFixSolid = new PerFaceSolid; }
};

// The kernel's translator takes its ShapeFix_Shape from this container and
// sets it up and runs it as it always does.
class StepHealingTools : public ShapeAlgo_ToolContainer {
   public:
    Handle(ShapeFix_Shape) FixShape() const override { return new PerFaceShapeFix; }
};

// Installs the container; the kernel keeps it for the process. Set again
// before every read, so whatever else replaced it in between is undone.
void install_step_healing() {
    static const Handle(ShapeAlgo_ToolContainer) tools = new StepHealingTools;
    const Handle(ShapeAlgo_AlgoContainer)& algos = ShapeAlgo::AlgoContainer();
    if (!algos.IsNull() && algos->ToolContainer() != tools) algos->SetToolContainer(tools);
}

// Why the reader's model of a file is not whole, or empty when it is. The
// reader leaves out a record it cannot parse and a reference that resolves
// nowhere (and reports both in the model's global check), and keeps an
// entity whose parameters it cannot read (a reference to an entity of the
// wrong type, say) as an error entity. The kernel's transfer then builds what
// it can and heals it: a shape with faces or edges missing, boxes of 1e100,
// parts three times their size. No sound export of the makers' parts nor any
// generated part carries such a fault; entities of a type the reader does not
// know are no errors and do not count.
std::string rejected_entities(const Handle(Interface_InterfaceModel)& model) {
    if (model.IsNull()) return std::string();
    struct Kind {
        const char* what;  // singular, plural
        const char* whats;
        size_t count = 0;
        std::string first;
        void add(const std::string& text) {
            if (count++ == 0) first = text;
        }
    };
    Kind unparsed{"record it could not parse", "records it could not parse"};
    Kind unresolved{"reference that resolves nowhere", "references that resolve nowhere"};
    Kind wrong{"entity whose parameters it could not read",
               "entities whose parameters it could not read"};
    const Handle(Interface_Check) global = model->GlobalCheck();
    if (!global.IsNull()) {
        for (Standard_Integer i = 1; i <= global->NbFails(); ++i) {
            const std::string fail = global->CFail(i);
            if (fail.rfind("Unresolved Reference", 0) == 0)
                unresolved.add(fail);
            else if (fail.find("Incorrect syntax") != std::string::npos ||
                     fail.rfind("Undefined Parsing", 0) == 0)
                unparsed.add(fail);
        }
    }
    const Handle(StepData_StepModel) stepModel = Handle(StepData_StepModel)::DownCast(model);
    for (Standard_Integer i = 1; i <= model->NbEntities(); ++i) {
        if (!model->IsErrorEntity(i)) continue;
        if (wrong.count > 0) {
            ++wrong.count;
            continue;
        }
        std::string text;
        if (!stepModel.IsNull()) text = "#" + std::to_string(stepModel->IdentLabel(model->Value(i)));
        const Handle(Interface_ReportEntity) report = model->ReportEntity(i);
        if (!report.IsNull() && !report->Check().IsNull() && report->Check()->NbFails() >= 1)
            text += (text.empty() ? "" : ": ") + std::string(report->Check()->CFail(1));
        wrong.add(text);
    }
    std::string why;
    for (const Kind* k : {&unparsed, &unresolved, &wrong}) {
        if (k->count == 0) continue;
        why += why.empty() ? "the STEP reader could not read the file whole: " : ", ";
        why += std::to_string(k->count) + " " + (k->count == 1 ? k->what : k->whats) + " (" +
               (k->count == 1 ? "" : "the first: ") + k->first + ")";
    }
    return why.empty() ? why : why + "; transfer was not started";
}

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

// The reads of the calling thread's scope; null outside any scope. A report
// runs on one thread, so its scope is that thread's: reports on other
// threads read the same file for themselves and never share a shape (the
// analysis writes its mesh into the shape).
thread_local std::vector<CachedRead>* t_reads = nullptr;

// The kernel's STEP reader and translator are not safe to run on several
// threads at once. The transfer takes the file's length and angle units from
// process-wide factors (StepData_GlobalFactors, "a global static object"),
// which each transfer sets for its own file and the geometry translation
// reads while it builds the shape; the interface libraries of the STEP
// protocol (Interface_GeneralLib, Interface_ReaderLib and their kind, built
// from LibCtl_Library.gxx) remember the last protocol asked for in static
// handles that every reader writes unguarded; the controller's one-time set-up
// (STEPControl_Controller::Init, "xstep.cascade.unit" among the
// Interface_Static parameters) and the healing container (ShapeAlgo's) are
// process-wide too. So one read and transfer runs at a time; the text
// preparation before it and everything done with the shape after it run in
// parallel.
std::mutex g_kernelRead;

MvStepRead read_uncached(const char* path) {
    MvStepRead out;
    out.heal = mv_prepare_step(path);
    if (out.heal.status == "IMPORT_FAILED") {
        out.result = MvStepReadResult::PrepareFailed;
        return out;
    }
    // Locked outside the guard: a fault inside jumps back to the guard,
    // which returns, and the lock is released as usual.
    std::unique_lock<std::mutex> serial(g_kernelRead);
    const MvKernelFault fault = mv_guard_kernel([&] {
        STEPControl_Controller::Init();
        install_step_healing();
        Interface_Static::SetCVal("xstep.cascade.unit", "MM");
        out.reader = std::make_shared<STEPControl_Reader>();
        if (out.reader->ReadFile(out.heal.path.c_str()) != IFSelect_RetDone) {
            out.result = MvStepReadResult::ReadFailed;
            return;
        }
        out.rejected = rejected_entities(out.reader->Model());
        if (!out.rejected.empty() || out.reader->TransferRoots(Message_ProgressRange()) < 1) {
            out.result = MvStepReadResult::ReadFailed;
            return;
        }
        out.shape = out.reader->OneShape();
        out.result = out.shape.IsNull() ? MvStepReadResult::EmptyShape : MvStepReadResult::Ok;
    });
    serial.unlock();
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
    out.rejected = r.rejected;
    out.analysis = r.analysis;
    return out;
}

}  // namespace

// A plane face's edge without a curve on the plane gets one projected from
// its 3-D curve whenever the kernel asks for it, and the projection is not
// kept. Where the 3-D curve lies off the plane (a damaged file) the healing
// cannot add one either, and the face classifier asked again for every point
// it classified: seconds per face. Such an edge keeps the projection the
// kernel would compute each time. An edge on its plane is left to the
// healing, as before.
void mv_keep_offplane_projections(const TopoDS_Face& face) {
    if (face.IsNull()) return;
    BRepAdaptor_Surface surface(face, Standard_False);
    if (surface.GetType() != GeomAbs_Plane) return;
    const gp_Pln plane = surface.Plane();
    for (TopExp_Explorer ex(face, TopAbs_EDGE); ex.More(); ex.Next()) {
        const TopoDS_Edge& edge = TopoDS::Edge(ex.Current());
        if (BRep_Tool::Degenerated(edge) || !BRep_Tool::IsGeometric(edge)) continue;
        if (has_stored_pcurve(edge, face) || !leaves_plane(edge, plane)) continue;
        BRepLib::BuildPCurveForEdgeOnPlane(edge, face);
    }
}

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
    if (t_reads == nullptr) {
        t_reads = new std::vector<CachedRead>();
        owner_ = true;
    }
}

MvStepReadScope::~MvStepReadScope() {
    if (owner_) {
        delete t_reads;  // removes the healed copies
        t_reads = nullptr;
    }
}

MvStepRead mv_read_step(const char* path) {
    mv_route_kernel_messages();
    FileKey key;
    if (t_reads == nullptr || !file_key(path, key)) return read_uncached(path);
    for (const CachedRead& c : *t_reads)
        if (c.key == key) return shared_copy(c.read);
    CachedRead entry;
    entry.key = std::move(key);
    entry.read = read_uncached(path);
    entry.read.analysis = std::make_shared<MvSharedAnalysis>();
    t_reads->push_back(std::move(entry));
    return shared_copy(t_reads->back().read);
}
