// The preview mesh: ordinary parts keep the kernel's standard triangulation
// triangle for triangle; a plate with many holes gets a closed mesh within
// the deflection on every face, also when the algorithm for its many-wire
// faces fails and those faces fall back to the standard one.
#include <gtest/gtest.h>


#include <array>
#include <cmath>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <BRepAdaptor_Surface.hxx>
#include <BRepBuilderAPI_Copy.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRep_Builder.hxx>
#include <TopExp_Explorer.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRep_Tool.hxx>
#include <GeomAPI_ProjectPointOnSurf.hxx>
#include <Geom_Surface.hxx>
#include <gp_Cylinder.hxx>
#include <gp_Lin.hxx>
#include <gp_Pln.hxx>
#include <IMeshData_Face.hxx>
#include <IMeshTools_MeshAlgo.hxx>
#include <Poly_Triangulation.hxx>
#include <Standard_Failure.hxx>
#include <TopExp.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Face.hxx>

#include "analysis/analysis_stages.h"
#include "analysis/preview_mesh.h"
#include "analysis/step_read.h"
#include "fixtures/fixtures.h"
#include "support/test_data.h"

namespace {

using fixtures::kSanitized;

using Triangle = std::array<gp_Pnt, 3>;

// The triangles of every face in face-map order, nodes placed in space;
// an empty list for a face without triangulation.
std::vector<std::vector<Triangle>> face_triangles(const TopoDS_Shape& shape) {
    TopTools_IndexedMapOfShape faces;
    TopExp::MapShapes(shape, TopAbs_FACE, faces);
    std::vector<std::vector<Triangle>> out(static_cast<size_t>(faces.Extent()));
    for (Standard_Integer i = 1; i <= faces.Extent(); ++i) {
        TopLoc_Location loc;
        const Handle(Poly_Triangulation)& tri =
            BRep_Tool::Triangulation(TopoDS::Face(faces(i)), loc);
        if (tri.IsNull()) continue;
        for (Standard_Integer k = 1; k <= tri->NbTriangles(); ++k) {
            Standard_Integer n[3];
            tri->Triangle(k).Get(n[0], n[1], n[2]);
            Triangle t;
            for (int j = 0; j < 3; ++j) t[j] = tri->Node(n[j]).Transformed(loc.Transformation());
            out[static_cast<size_t>(i - 1)].push_back(t);
        }
    }
    return out;
}

bool same_point(const gp_Pnt& a, const gp_Pnt& b) {
    return a.X() == b.X() && a.Y() == b.Y() && a.Z() == b.Z();
}

void expect_same_mesh(const TopoDS_Shape& a, const TopoDS_Shape& b, const std::string& what) {
    const auto ta = face_triangles(a), tb = face_triangles(b);
    ASSERT_EQ(ta.size(), tb.size()) << what;
    for (size_t f = 0; f < ta.size(); ++f) {
        ASSERT_EQ(ta[f].size(), tb[f].size()) << what << " face " << f;
        for (size_t k = 0; k < ta[f].size(); ++k)
            for (int j = 0; j < 3; ++j)
                ASSERT_TRUE(same_point(ta[f][k][j], tb[f][k][j]))
                    << what << " face " << f << " triangle " << k;
    }
}

// The standard triangulation at the preview's deflections.
void mesh_as_standard(const TopoDS_Shape& shape) {
    BRepMesh_IncrementalMesh(shape, kMvMeshDeflection, Standard_False, kMvMeshAngle, Standard_True);
}

// Distance of a point from the face's surface: exact for planes and
// cylinders, by projection for every other kind.
double distance_to_surface(const TopoDS_Face& face, const gp_Pnt& p) {
    const BRepAdaptor_Surface surface(face, Standard_False);
    switch (surface.GetType()) {
        case GeomAbs_Plane: return surface.Plane().Distance(p);
        case GeomAbs_Cylinder: {
            const gp_Cylinder c = surface.Cylinder();
            return std::abs(gp_Lin(c.Axis()).Distance(p) - c.Radius());
        }
        default: {
            GeomAPI_ProjectPointOnSurf project(p, BRep_Tool::Surface(face));
            return project.NbPoints() > 0 ? project.LowerDistance() : 1e100;
        }
    }
}

// Every face meshed; the mesh closed (welded at equal node positions,
// every segment borders exactly two triangles) and every triangle's
// centre within the deflection of its face's surface.
void expect_closed_mesh_within_deflection(const TopoDS_Shape& shape) {
    TopTools_IndexedMapOfShape faces;
    TopExp::MapShapes(shape, TopAbs_FACE, faces);
    const auto triangles = face_triangles(shape);
    std::map<std::array<double, 3>, int> ids;
    std::map<std::pair<int, int>, int> uses;
    double worst = 0.0;
    for (size_t f = 0; f < triangles.size(); ++f) {
        ASSERT_FALSE(triangles[f].empty()) << "face " << f << " has no triangles";
        const TopoDS_Face& face = TopoDS::Face(faces(static_cast<Standard_Integer>(f + 1)));
        for (const Triangle& t : triangles[f]) {
            int id[3];
            for (int j = 0; j < 3; ++j)
                id[j] = ids.emplace(std::array<double, 3>{t[j].X(), t[j].Y(), t[j].Z()},
                                    static_cast<int>(ids.size()))
                            .first->second;
            for (int j = 0; j < 3; ++j) {
                const int p = std::min(id[j], id[(j + 1) % 3]);
                const int q = std::max(id[j], id[(j + 1) % 3]);
                ++uses[{p, q}];
            }
            const gp_Pnt centre((t[0].XYZ() + t[1].XYZ() + t[2].XYZ()) / 3.0);
            worst = std::max(worst, distance_to_surface(face, centre));
        }
    }
    int open = 0;
    for (const auto& [segment, n] : uses)
        if (n != 2) ++open;
    EXPECT_EQ(open, 0);
    EXPECT_LE(worst, kMvMeshDeflection);
}

// An independent copy of a shape, without its mesh.
TopoDS_Shape copy_of(const TopoDS_Shape& shape) { return BRepBuilderAPI_Copy(shape).Shape(); }

TEST(PreviewMesh, OrdinaryPartsKeepTheStandardTriangulation) {
    for (const auto& [name, part] : fixtures::named_parts()) {
        const TopoDS_Shape standard = copy_of(part);
        ASSERT_TRUE(mv_mesh_shape(part));
        mesh_as_standard(standard);
        expect_same_mesh(part, standard, name);
    }
}

TEST(PreviewMesh, RealPartsWithFewWiresPerFaceKeepTheStandardTriangulation) {
    // The base (two faces with 87 holes) is meshed by the other algorithm
    // there; every other real part has at most 15 wires on a face.
    std::vector<const char*> names = {"MMP.03.00.00.003_Motor_bracket"};
    if (!kSanitized)
        names.insert(names.end(), {"MMP.00.00.00.003_Side_panel", "MMP.01.00.00.001_Cover",
                                   "MMP.03.00.00.001_Wheel_bracket_outer",
                                   "MMP.05.00.00.001_Support"});
    for (const char* name : names) {
        TEST_DATA_FILE(path, std::string("real/") + name + ".STEP");
        const MvStepRead ours = mv_read_step(path.c_str());
        const MvStepRead standard = mv_read_step(path.c_str());  // no scope: read anew
        ASSERT_EQ(ours.result, MvStepReadResult::Ok) << path;
        ASSERT_TRUE(mv_mesh_shape(ours.shape));
        mesh_as_standard(standard.shape);
        expect_same_mesh(ours.shape, standard.shape, name);
    }
}

TEST(PreviewMesh, ManyHolesGiveAClosedMeshWithinTheDeflection) {
    const TopoDS_Shape plate = fixtures::perforated_plate(100);
    ASSERT_TRUE(mv_mesh_shape(plate));
    expect_closed_mesh_within_deflection(plate);
}

TEST(PreviewMesh, RealBaseWithManyHolesGivesAClosedMeshWithinTheDeflection) {
    TEST_DATA_FILE(path, "real/MMP.02.00.00.001_Base.STEP");
    const MvStepRead in = mv_read_step(path.c_str());
    ASSERT_EQ(in.result, MvStepReadResult::Ok);
    ASSERT_TRUE(mv_mesh_shape(in.shape));
    expect_closed_mesh_within_deflection(in.shape);
}

// Algorithms that leave their face as it is, or fail on it.
class EmptyAlgo : public IMeshTools_MeshAlgo {
   public:
    void Perform(const IMeshData::IFaceHandle&, const IMeshTools_Parameters&,
                 const Message_ProgressRange&) override {}
};
class FailingAlgo : public IMeshTools_MeshAlgo {
   public:
    void Perform(const IMeshData::IFaceHandle& face, const IMeshTools_Parameters&,
                 const Message_ProgressRange&) override {
        face->SetStatus(IMeshData_Failure);
    }
};
class ThrowingAlgo : public IMeshTools_MeshAlgo {
   public:
    void Perform(const IMeshData::IFaceHandle&, const IMeshTools_Parameters&,
                 const Message_ProgressRange&) override {
        throw Standard_Failure("no triangles here");
    }
};
template <class Algo>
class Factory : public IMeshTools_MeshAlgoFactory {
   public:
    Handle(IMeshTools_MeshAlgo) GetAlgo(const GeomAbs_SurfaceType,
                                        const IMeshTools_Parameters&) const override {
        return new Algo;
    }
};

TEST(PreviewMesh, FacesTheManyWireAlgorithmLeavesEmptyFallBackToTheStandardOne) {
    const std::vector<std::pair<const char*, Handle(IMeshTools_MeshAlgoFactory)>> broken = {
        {"empty", new Factory<EmptyAlgo>},
        {"failing", new Factory<FailingAlgo>},
        {"throwing", new Factory<ThrowingAlgo>},
    };
    const TopoDS_Shape made = fixtures::perforated_plate(64);  // 65 wires on its large faces
    const TopoDS_Shape standard = copy_of(made);
    mesh_as_standard(standard);
    for (const auto& [what, algos] : broken) {
        const TopoDS_Shape plate = copy_of(made);
        ASSERT_TRUE(mv_mesh_shape(plate, algos)) << what;
        expect_same_mesh(plate, standard, what);
        expect_closed_mesh_within_deflection(plate);
    }
}

// Parts the mesher is not given, and the notes that say why: whole, however
// large the numbers in them.
TEST(PreviewMesh, AbsurdToleranceIsNotMeshedAndLargePartsAreNoted) {
    // A plate whose vertices and edges carry a tolerance of 50 mm.
    AnalysisWork w;
    w.shape = BRepPrimAPI_MakeBox(100.0, 50.0, 2.0).Shape();
    BRep_Builder builder;
    for (TopExp_Explorer ex(w.shape, TopAbs_EDGE); ex.More(); ex.Next())
        builder.UpdateEdge(TopoDS::Edge(ex.Current()), 50.0);
    for (TopExp_Explorer ex(w.shape, TopAbs_VERTEX); ex.More(); ex.Next())
        builder.UpdateVertex(TopoDS::Vertex(ex.Current()), 50.0);
    MvAnalysis a;
    build_preview_mesh(w, a);
    EXPECT_TRUE(a.previewMesh.empty());
    ASSERT_EQ(a.importNotes.size(), 1u);
    EXPECT_EQ(a.importNotes[0].rfind("preview mesh left out: the part's largest tolerance of 50 mm "
                                     "exceeds a tenth of its bounding box diagonal of ",
                                     0),
              0u)
        << a.importNotes[0];
    EXPECT_EQ(a.importNotes[0].substr(a.importNotes[0].size() - 3), " mm");

    // A plate of 500 km: meshed coarser, with the whole note.
    AnalysisWork large;
    large.shape = BRepPrimAPI_MakeBox(5e8, 1e6, 2.0).Shape();
    MvAnalysis b;
    build_preview_mesh(large, b);
    EXPECT_FALSE(b.previewMesh.empty());
    ASSERT_EQ(b.importNotes.size(), 1u);
    const std::string& note = b.importNotes[0];
    EXPECT_EQ(note.rfind("preview mesh made with a deflection of 5000.", 0), 0u) << note;
    EXPECT_NE(note.find(" mm instead of 0.08 mm: the part's bounding box diagonal of 500001"),
              std::string::npos)
        << note;
    EXPECT_EQ(note.substr(note.size() - 16), " exceeds 8000 mm") << note;

    // Just past the bound, the note's figures still differ from the bounds
    // they are set against: a plate whose diagonal is 8000.4 mm is meshed
    // with a deflection of 0.080004 mm.
    AnalysisWork edge;
    const double side = 8000.4 / std::sqrt(2.0);
    edge.shape = BRepPrimAPI_MakeBox(side, side, 1e-3).Shape();
    MvAnalysis c;
    build_preview_mesh(edge, c);
    ASSERT_EQ(c.importNotes.size(), 1u);
    EXPECT_EQ(c.importNotes[0],
              "preview mesh made with a deflection of 0.080004 mm instead of 0.08 mm: the part's "
              "bounding box diagonal of 8000.4 mm exceeds 8000 mm");
}

}  // namespace
