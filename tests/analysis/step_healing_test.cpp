// The translator's healing as mv_read_step runs it: faces with few wires
// are healed exactly as the kernel heals them by default; on a face with
// very many wires the fixes of crossing wires are left out.
#include <gtest/gtest.h>


#include <sstream>
#include <string>
#include <vector>

#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakePolygon.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRepTools.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <Interface_Static.hxx>
#include <STEPControl_Controller.hxx>
#include <STEPControl_Reader.hxx>
#include <ShapeAlgo.hxx>
#include <ShapeAlgo_AlgoContainer.hxx>
#include <ShapeAlgo_ToolContainer.hxx>
#include <TopExp.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Wire.hxx>
#include <gp_Circ.hxx>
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

}  // namespace
