// Stage 5 of the analysis: the preview mesh, and the mesher settings.
#include "analysis/preview_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <utility>

#include <BRepBndLib.hxx>
#include <BRepMesh_Context.hxx>
#include <BRepMesh_DelabellaMeshAlgoFactory.hxx>
#include <BRepMesh_FaceDiscret.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRepMesh_MeshAlgoFactory.hxx>
#include <BRepTools.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <IMeshData_Face.hxx>
#include <IMeshTools_MeshAlgo.hxx>
#include <IMeshTools_Parameters.hxx>
#include <Poly_Triangulation.hxx>
#include <Standard_Failure.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>

#include "analysis/analysis_stages.h"

namespace {

// The standard 2-D triangulation files every circumcircle in a grid of
// cells; on a plane face with many holes the large circles fill very many
// cells, and the time grows with the square of the holes: 0.26 s for 64
// holes, 1.9 s for 200 and 40 s for 1600 (5 GB). The Delabella algorithm
// makes as many triangles with the same largest deviation there, in 0.09,
// 0.24 and 2 s. Below this many wires a face keeps the standard algorithm,
// so ordinary parts keep their preview mesh triangle for triangle; of the
// shared real parts only the base's two faces with 87 holes lie above it.
constexpr int kMeshManyWires = 64;

// A length as printf writes it with `format`, whole whatever its size.
std::string mm_text(double value, const char* format) {
    const int n = std::snprintf(nullptr, 0, format, value);
    if (n <= 0) return std::string();
    std::string out(size_t(n) + 1, '\0');
    std::snprintf(&out[0], out.size(), format, value);
    out.resize(size_t(n));
    return out;
}

// A value above `limit`, written with `decimals` decimals or as many more as
// it takes to tell it from the limit (a deflection of 0.08006 is not written
// "0.080" beside 0.08, nor a diagonal of 8000.4 as "8000" beside 8000).
std::string text_above(double value, double limit, int decimals) {
    std::string text = mm_text(value, ("%." + std::to_string(decimals) + "f").c_str());
    for (int digits = decimals + 1; digits <= 17 && std::strtod(text.c_str(), nullptr) <= limit;
         ++digits)
        text = mm_text(value, ("%." + std::to_string(digits) + "f").c_str());
    return text;
}

bool has_any_triangulation(const TopoDS_Shape& shape) {
    for (TopExp_Explorer ex(shape, TopAbs_FACE); ex.More(); ex.Next()) {
        TopLoc_Location loc;
        if (!BRep_Tool::Triangulation(TopoDS::Face(ex.Current()), loc).IsNull()) return true;
    }
    return false;
}

bool has_triangles(const TopoDS_Face& face) {
    TopLoc_Location loc;
    const Handle(Poly_Triangulation)& tri = BRep_Tool::Triangulation(face, loc);
    return !tri.IsNull() && tri->NbTriangles() > 0;
}

// One face's algorithm: the many-wire one where the face has enough wires,
// and the standard one where it does not or where the other left the face
// without triangles.
class PerFaceMeshAlgo : public IMeshTools_MeshAlgo {
   public:
    PerFaceMeshAlgo(Handle(IMeshTools_MeshAlgo) standard, Handle(IMeshTools_MeshAlgo) manyWire)
        : standard_(std::move(standard)), manyWire_(std::move(manyWire)) {}

    void Perform(const IMeshData::IFaceHandle& face, const IMeshTools_Parameters& parameters,
                 const Message_ProgressRange& range) override {
        if (!manyWire_.IsNull() && face->WiresNb() >= kMeshManyWires) {
            bool failed = false;
            try {
                manyWire_->Perform(face, parameters, range);
            } catch (const Standard_Failure&) {
                failed = true;
            } catch (const std::exception&) {
                failed = true;
            }
            if (!failed && !face->IsSet(IMeshData_Failure) && has_triangles(face->GetFace()))
                return;
            face->UnsetStatus(IMeshData_Failure);
        }
        standard_->Perform(face, parameters, range);
    }

   private:
    Handle(IMeshTools_MeshAlgo) standard_;
    Handle(IMeshTools_MeshAlgo) manyWire_;
};

class PerFaceMeshAlgoFactory : public IMeshTools_MeshAlgoFactory {
   public:
    explicit PerFaceMeshAlgoFactory(Handle(IMeshTools_MeshAlgoFactory) manyWire)
        : standard_(new BRepMesh_MeshAlgoFactory), manyWire_(std::move(manyWire)) {}

    Handle(IMeshTools_MeshAlgo) GetAlgo(const GeomAbs_SurfaceType type,
                                        const IMeshTools_Parameters& parameters) const override {
        Handle(IMeshTools_MeshAlgo) standard = standard_->GetAlgo(type, parameters);
        // Only plane faces: the alternative is measured there.
        if (type != GeomAbs_Plane || manyWire_.IsNull() || standard.IsNull()) return standard;
        return new PerFaceMeshAlgo(standard, manyWire_->GetAlgo(type, parameters));
    }

   private:
    Handle(IMeshTools_MeshAlgoFactory) standard_;
    Handle(IMeshTools_MeshAlgoFactory) manyWire_;
};

}  // namespace

bool mv_mesh_shape(const TopoDS_Shape& shape,
                   const Handle(IMeshTools_MeshAlgoFactory)& manyWireAlgos, double deflection) {
    if (has_any_triangulation(shape)) return true;
    Handle(BRepMesh_Context) context = new BRepMesh_Context;
    context->SetFaceDiscret(new BRepMesh_FaceDiscret(new PerFaceMeshAlgoFactory(manyWireAlgos)));
    BRepMesh_IncrementalMesh mesher;
    mesher.SetShape(shape);
    IMeshTools_Parameters& parameters = mesher.ChangeParameters();
    parameters.Deflection = deflection;
    parameters.Angle = kMvMeshAngle;
    parameters.Relative = Standard_False;
    parameters.InParallel = Standard_True;
    mesher.Perform(context);
    return mesher.IsDone();
}

bool mv_mesh_shape(const TopoDS_Shape& shape, double deflection) {
    static const Handle(IMeshTools_MeshAlgoFactory) delabella =
        new BRepMesh_DelabellaMeshAlgoFactory;
    return mv_mesh_shape(shape, delabella, deflection);
}

void build_preview_mesh(AnalysisWork& w, MvAnalysis& a) {
    const TopoDS_Shape& shape = w.shape;
    Bnd_Box box;
    BRepBndLib::Add(shape, box, Standard_True);
    if (box.IsVoid()) return;
    double xmin, ymin, zmin, xmax, ymax, zmax;
    box.Get(xmin, ymin, zmin, xmax, ymax, zmax);
    const double gap = box.GetGap();
    const double dx = xmax - xmin + 2 * gap, dy = ymax - ymin + 2 * gap, dz = zmax - zmin + 2 * gap;
    if (!(dx * dx + dy * dy + dz * dz > 0.0)) return;
    const double diagonal = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (!std::isfinite(diagonal)) {
        a.importNotes.push_back("preview mesh left out: the part's bounding box is not finite");
        return;
    }
    // A tolerance zone that takes in a good part of the part (a damaged file)
    // leaves the mesher nothing sensible to do, and its checks of such faces
    // have run for minutes and gigabytes.
    const double tolerance = std::max({BRep_Tool::MaxTolerance(shape, TopAbs_VERTEX),
                                       BRep_Tool::MaxTolerance(shape, TopAbs_EDGE),
                                       BRep_Tool::MaxTolerance(shape, TopAbs_FACE)});
    if (!(tolerance <= diagonal * kMvMeshMaxToleranceShare)) {
        a.importNotes.push_back("preview mesh left out: the part's largest tolerance of " +
                                mm_text(tolerance, "%.6g") +
                                " mm exceeds a tenth of its bounding box diagonal of " +
                                mm_text(diagonal, "%.0f") + " mm");
        return;
    }
    const double deflection = std::max(kMvMeshDeflection, diagonal / kMvMeshMaxDetail);
    if (deflection > kMvMeshDeflection)
        a.importNotes.push_back("preview mesh made with a deflection of " +
                                text_above(deflection, kMvMeshDeflection, 3) +
                                " mm instead of 0.08 mm: the part's bounding box diagonal of " +
                                text_above(diagonal, kMvMeshDeflection * kMvMeshMaxDetail, 0) +
                                " mm exceeds 8000 mm");
    if (!mv_mesh_shape(shape, deflection)) {
        // The next analysis of the shape meshes afresh and fails alike.
        BRepTools::Clean(shape);
        return;
    }
    size_t count = 0;
    for (TopExp_Explorer ex(shape, TopAbs_FACE); ex.More(); ex.Next()) {
        TopLoc_Location loc;
        const Handle(Poly_Triangulation)& tri =
            BRep_Tool::Triangulation(TopoDS::Face(ex.Current()), loc);
        if (!tri.IsNull()) count += static_cast<size_t>(tri->NbTriangles());
    }
    a.previewMesh.reserve(count);
    for (TopExp_Explorer ex(shape, TopAbs_FACE); ex.More(); ex.Next()) {
        const TopoDS_Face& face = TopoDS::Face(ex.Current());
        TopLoc_Location loc;
        Handle(Poly_Triangulation) tri = BRep_Tool::Triangulation(face, loc);
        if (tri.IsNull()) continue;
        const gp_Trsf trsf = loc.Transformation();
        const bool reversed = face.Orientation() == TopAbs_REVERSED;
        for (Standard_Integer i = 1; i <= tri->NbTriangles(); ++i) {
            Standard_Integer n1, n2, n3;
            tri->Triangle(i).Get(n1, n2, n3);
            if (reversed) std::swap(n2, n3);
            MvMeshTriangle t;
            const Standard_Integer nodes[3] = {n1, n2, n3};
            for (int k = 0; k < 3; ++k) {
                gp_Pnt p = tri->Node(nodes[k]).Transformed(trsf);
                t.vertices[3 * k] = p.X();
                t.vertices[3 * k + 1] = p.Y();
                t.vertices[3 * k + 2] = p.Z();
            }
            a.previewMesh.push_back(t);
        }
    }
}
