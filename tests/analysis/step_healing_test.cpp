// The translator's healing as mv_read_step runs it: faces with few wires
// are healed exactly as the kernel heals them by default; on a face with
// very many wires the fixes of crossing wires are left out.
#include <gtest/gtest.h>


#include <sstream>
#include <string>
#include <vector>

#include <BRep_Builder.hxx>
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakePolygon.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRepAdaptor_Surface.hxx>
#include <BRepTools.hxx>
#include <BRep_Tool.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <Interface_Static.hxx>
#include <STEPControl_Controller.hxx>
#include <STEPControl_Reader.hxx>
#include <ShapeAlgo.hxx>
#include <ShapeAlgo_AlgoContainer.hxx>
#include <ShapeAlgo_ToolContainer.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Wire.hxx>
#include <gp_Circ.hxx>
#include <gp_Cylinder.hxx>
#include <gp_Pln.hxx>

#include "analysis/step_read.h"
#include "fixtures/fixtures.h"
#include "support/test_data.h"

namespace {

using fixtures::kSanitized;

// The file read as the kernel reads it with its own healing.
TopoDS_Shape read_with_kernel_healing(const std::string& path) {
    STEPControl_Controller::Init();
    ShapeAlgo::AlgoContainer()->SetToolContainer(new ShapeAlgo_ToolContainer);
    Interface_Static::SetCVal("xstep.cascade.unit", "MM");
    STEPControl_Reader reader;
    if (reader.ReadFile(path.c_str()) != IFSelect_RetDone || reader.TransferRoots() < 1)
        return TopoDS_Shape();
    return reader.OneShape();
}

TopoDS_Shape read_as_the_program_does(const std::string& path) {
    const MvStepRead in = mv_read_step(path.c_str());
    EXPECT_EQ(in.result, MvStepReadResult::Ok) << path;
    return in.shape;
}

std::string brep_text(const TopoDS_Shape& shape) {
    std::ostringstream os;
    BRepTools::Write(shape, os);
    return os.str();
}

int edge_count(const TopoDS_Shape& shape) {
    TopTools_IndexedMapOfShape edges;
    TopExp::MapShapes(shape, TopAbs_EDGE, edges);
    return edges.Extent();
}

void expect_kernel_healing(const std::string& path) {
    const TopoDS_Shape kernel = read_with_kernel_healing(path);
    const TopoDS_Shape ours = read_as_the_program_does(path);
    ASSERT_FALSE(kernel.IsNull()) << path;
    ASSERT_FALSE(ours.IsNull()) << path;
    EXPECT_TRUE(brep_text(kernel) == brep_text(ours)) << path;
}

// A 200 x 200 plane face with two holes of radius 5 whose circles cross,
// and `more` further holes of radius 3 apart from them and each other.
TopoDS_Face face_with_crossing_holes(int more) {
    BRepBuilderAPI_MakePolygon outer(gp_Pnt(0, 0, 0), gp_Pnt(200, 0, 0), gp_Pnt(200, 200, 0),
                                     gp_Pnt(0, 200, 0), Standard_True);
    BRepBuilderAPI_MakeFace face(gp_Pln(), outer.Wire());
    auto hole = [&](double x, double y, double r) {
        const gp_Circ c(gp_Ax2(gp_Pnt(x, y, 0), gp::DZ()), r);
        TopoDS_Wire w = BRepBuilderAPI_MakeWire(BRepBuilderAPI_MakeEdge(c).Edge()).Wire();
        w.Reverse();
        face.Add(w);
    };
    hole(20, 20, 5);
    hole(26, 20, 5);
    for (int i = 0; i < more; ++i) hole(50 + 10 * (i % 15), 50 + 10 * (i / 15), 3);
    return face.Face();
}

TEST(StepHealing, GeneratedPartsAreHealedAsTheKernelHealsThem) {
    fixtures::TempDir dir;
    std::vector<std::string> paths;
    if (kSanitized) {
        paths.push_back(dir.file("l_bracket_holes.step"));
        ASSERT_TRUE(fixtures::write_step(fixtures::l_bracket_with_holes(), paths.back()));
    } else {
        paths = fixtures::write_all(dir.path);
    }
    // 101 wires on each of its large faces: the many-wire healing, with
    // nothing for the left-out fixes to mend.
    paths.push_back(dir.file("plate_100_holes.step"));
    ASSERT_TRUE(fixtures::write_step(fixtures::perforated_plate(100), paths.back()));
    for (const std::string& path : paths) expect_kernel_healing(path);
}

TEST(StepHealing, RealPartsAreHealedAsTheKernelHealsThem) {
    // The base has two faces with 87 wires; the assembly holds it.
    std::vector<const char*> names = {"MMP.02.00.00.001_Base"};
    if (!kSanitized)
        names.insert(names.end(),
                     {"MMP.00.00.00.003_Side_panel", "MMP.01.00.00.001_Cover",
                      "MMP.02.00.00.000_Base_assembly", "MMP.03.00.00.001_Wheel_bracket_outer",
                      "MMP.03.00.00.003_Motor_bracket", "MMP.05.00.00.001_Support"});
    for (const char* name : names) {
        TEST_DATA_FILE(path, std::string("real/") + name + ".STEP");
        expect_kernel_healing(path);
    }
}

TEST(StepHealing, CrossingHolesAreMendedUnlessTheFaceHasVeryManyWires) {
    fixtures::TempDir dir;
    struct Case {
        int moreHoles;
        int kernelEdges;  // the kernel splits both crossing circles where they cross
        int ourEdges;
    };
    // 4 outline edges and one edge per hole as written; mended, each of the
    // two crossing circles is cut into three.
    const Case cases[] = {
        {0, 10, 10},   // 3 wires
        {60, 70, 70},  // 63 wires: still mended
        {61, 71, 67},  // 64 wires: left as written
        {70, 80, 76},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file("crossing_" + std::to_string(c.moreHoles) + ".step");
        ASSERT_TRUE(fixtures::write_step(face_with_crossing_holes(c.moreHoles), path));
        EXPECT_EQ(edge_count(read_with_kernel_healing(path)), c.kernelEdges) << c.moreHoles;
        EXPECT_EQ(edge_count(read_as_the_program_does(path)), c.ourEdges) << c.moreHoles;
    }
}

// Text with the bytes of a literal, NULs included.
template <size_t N>
std::string bytes(const char (&text)[N]) {
    return std::string(text, N - 1);
}

// Whether the edge holds its curve on the face (the kernel computes one on
// a plane otherwise).
bool stored_on(const TopoDS_Edge& edge, const TopoDS_Face& face) {
    double f = 0.0, l = 0.0;
    Standard_Boolean stored = Standard_False;
    BRep_Tool::CurveOnSurface(edge, face, f, l, &stored);
    return stored;
}

// An edge whose curve leaves its plane keeps the projection; edges on the
// plane and faces on other surfaces are left to the healing.
TEST(StepHealing, EdgesOffTheirPlaneKeepTheirProjection) {
    BRepBuilderAPI_MakePolygon outer(gp_Pnt(0, 0, 0), gp_Pnt(100, 0, 0), gp_Pnt(100, 100, 0),
                                     gp_Pnt(0, 100, 0), Standard_True);
    TopoDS_Face face = BRepBuilderAPI_MakeFace(gp_Pln(), outer.Wire()).Face();
    // A hole whose circle is tilted out of the plane, and one on the plane,
    // both added without curves on the plane.
    const gp_Circ tilted(gp_Ax2(gp_Pnt(30, 30, 0), gp_Dir(0.3, 0, 1)), 5);
    const gp_Circ flat(gp_Ax2(gp_Pnt(70, 70, 0), gp::DZ()), 5);
    const TopoDS_Edge off = BRepBuilderAPI_MakeEdge(tilted).Edge();
    const TopoDS_Edge on = BRepBuilderAPI_MakeEdge(flat).Edge();
    BRep_Builder builder;
    for (const TopoDS_Edge& e : {off, on}) {
        TopoDS_Wire w = BRepBuilderAPI_MakeWire(e).Wire();
        w.Reverse();
        builder.Add(face, w);
    }
    std::vector<std::pair<TopoDS_Edge, bool>> before;
    for (TopExp_Explorer ex(face, TopAbs_EDGE); ex.More(); ex.Next())
        before.emplace_back(TopoDS::Edge(ex.Current()), stored_on(TopoDS::Edge(ex.Current()), face));
    ASSERT_FALSE(stored_on(off, face));
    ASSERT_FALSE(stored_on(on, face));

    mv_keep_offplane_projections(face);
    EXPECT_TRUE(stored_on(off, face));
    EXPECT_FALSE(stored_on(on, face));
    for (const auto& [edge, stored] : before)
        if (!edge.IsSame(off)) EXPECT_EQ(stored_on(edge, face), stored);

    // On a cylinder nothing is projected.
    const TopoDS_Face side = BRepBuilderAPI_MakeFace(
        gp_Cylinder(gp_Ax3(gp_Pnt(0, 0, 0), gp::DZ()), 10), 0, 1, 0, 5).Face();
    EXPECT_NO_THROW(mv_keep_offplane_projections(side));
}

// A copy of the generated U-channel as the fuzzer damaged it: a line, a
// plane and a direction unreadable and one edge's name broken by NULs. Edges
// of its plane faces then lie off their plane with no curve on it, and the
// kernel projected them anew for every point its face classifier tested
// (4 s for this 46 kB file, 40 s in the fuzz build; 0.3 s with the
// projections kept). The reader's model of it is not whole, so the file is
// refused with the reader's reason before the transfer.
TEST(StepHealing, DamagedChannelWithEdgesOffTheirPlaneIsRead) {
    fixtures::TempDir dir;
    const std::string path = dir.file("u_channel_damaged.step");
    ASSERT_TRUE(fixtures::write_step(fixtures::u_channel(), path));
    std::string text = fixtures::read_text(path);
    const std::pair<std::string, std::string> damage[] = {
        {"#66 = LINE('',#67,#68);", bytes("#66 = LINE('\xff\xff`\xa0\x00\x07\x1f\xa1" "8);")},
        {"#72 = PLANE('',#73);", bytes("#72 = PLANE\xd8\xd8\xd8\xcb#73);")},
        {"#76 = DIRECTION('',(1.,0.,-0.));", "#76 = DIRECTION(''0(1,,..,-0.));"},
        {"#473 = EDGE_CURVE(", bytes("#473\x00\x00\x00\x00 = EDGE_CURVE(")},
    };
    for (const auto& [good, bad] : damage) {
        const size_t at = text.find(good);
        ASSERT_NE(at, std::string::npos) << "the writer no longer writes " << good;
        text.replace(at, good.size(), bad);
    }
    ASSERT_TRUE(fixtures::write_text(path, text));

    const MvStepRead in = mv_read_step(path.c_str());
    ASSERT_EQ(in.result, MvStepReadResult::ReadFailed);
    EXPECT_TRUE(in.shape.IsNull());
    EXPECT_EQ(in.rejected.rfind("the STEP reader could not read the file whole: ", 0), 0u)
        << in.rejected;
    EXPECT_NE(in.rejected.find("could not parse"), std::string::npos) << in.rejected;
    const MvAnalysis a = mv_analyze_step_without_mesh(path.c_str());
    EXPECT_EQ(a.error, in.rejected);
}

// A generated assembly of three solids in which one solid's circle has a
// radius of -5: the kernel's transfer cannot translate the circle nor the
// solid that holds it, drops the solid and records both as failures in its
// check list, while the intact assembly has none there. The read refuses
// such a transfer; the radius itself is refused before it by the text
// preparation, so the kernel is run here directly.
TEST(StepHealing, TransferFailuresOfADamagedAssemblySolid) {
    fixtures::TempDir dir;
    const std::string path = dir.file("assembly.step");
    ASSERT_TRUE(fixtures::write_step_assembly(
        {fixtures::plate_with_features(), fixtures::l_bracket_with_holes(), fixtures::u_channel()},
        path));
    std::string text = fixtures::read_text(path);
    const std::string damaged = dir.file("damaged.step");
    // The last CIRCLE of the file, in the last solid, with a radius of -5.
    const size_t circle = text.rfind("= CIRCLE(");
    ASSERT_NE(circle, std::string::npos);
    const size_t comma = text.rfind(',', text.find(')', circle));
    text.replace(comma + 1, text.find(')', circle) - comma - 1, "-5.");
    ASSERT_TRUE(fixtures::write_text(damaged, text));
    const std::string id = text.substr(text.rfind('#', circle), circle - text.rfind('#', circle) - 1);

    mv_route_kernel_messages();
    STEPControl_Controller::Init();
    Interface_Static::SetCVal("xstep.cascade.unit", "MM");
    STEPControl_Reader sound;
    ASSERT_EQ(sound.ReadFile(path.c_str()), IFSelect_RetDone);
    ASSERT_GE(sound.TransferRoots(), 1);
    EXPECT_EQ(mv_transfer_failures(sound), "");
    TopTools_IndexedMapOfShape solids;
    TopExp::MapShapes(sound.OneShape(), TopAbs_SOLID, solids);
    EXPECT_EQ(solids.Extent(), 3);

    STEPControl_Reader reader;
    ASSERT_EQ(reader.ReadFile(damaged.c_str()), IFSelect_RetDone);
    ASSERT_GE(reader.TransferRoots(), 1);
    const std::string why = mv_transfer_failures(reader);
    EXPECT_EQ(why.rfind("the STEP transfer could not translate 2 entities (the first: " + id +
                            ": ",
                        0),
              0u)
        << why;
    EXPECT_NE(why.find("Curve geometry definition is incorrect"), std::string::npos) << why;
    EXPECT_NE(why.find("); the part is not read whole"), std::string::npos) << why;

    // Through the one read: refused before the transfer, for the radius.
    const MvAnalysis a = mv_analyze_step_without_mesh(damaged.c_str());
    EXPECT_EQ(a.ok, 0);
    EXPECT_EQ(a.importStatus, "IMPORT_FAILED");
    EXPECT_NE(a.error.find("(the first is the radius -5. of CIRCLE " + id + ")"), std::string::npos)
        << a.error;
    const MvAnalysis whole = mv_analyze_step_without_mesh(path.c_str());
    EXPECT_EQ(whole.ok, 1) << whole.error;
    EXPECT_EQ(whole.solids, 3);
    // Read without a fault: its one note says it holds three solids.
    ASSERT_EQ(whole.importNotes.size(), 1u);
    EXPECT_EQ(whole.importNotes[0].rfind("the file holds 3 solids; ", 0), 0u) << whole.importNotes[0];
}

}  // namespace
