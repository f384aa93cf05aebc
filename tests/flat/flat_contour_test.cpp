// Every flange's flat contour is its wall's whole outline: the contour of a
// placed flange encloses the area of the flange's coplanar faces together
// with their openings, and every opening printed on the flat lies inside a
// contour. Checked on every shared real part and every bent generated part.
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepGProp.hxx>
#include <BRep_Tool.hxx>
#include <GProp_GProps.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Wire.hxx>
#include <gp_Ax2.hxx>
#include <gp_Trsf.hxx>
#include <gtest/gtest.h>

#include "fixtures/fixtures.h"
#include "flat/flat_work.h"
#include "drawings/dxf_reader.h"
#include "plankor.h"
#include "report/report_records.h"
#include "stage_run.h"
#include "support/test_data.h"

using namespace morvane;

namespace {

double surface_area(const TopoDS_Face& f) {
    GProp_GProps props;
    BRepGProp::SurfaceProperties(f, props);
    return std::fabs(props.Mass());
}

// Area enclosed by one wire of a plane face.
double enclosed_area(const TopoDS_Face& face, const TopoDS_Wire& wire) {
    BRepBuilderAPI_MakeFace mk(BRep_Tool::Surface(face), wire, Standard_True);
    if (!mk.IsDone()) return 0.0;
    return surface_area(mk.Face());
}

bool in_faces(const std::vector<TopoDS_Face>& faces, const TopoDS_Shape& s) {
    for (const TopoDS_Face& f : faces)
        if (same_face(f, s)) return true;
    return false;
}

// The area a flange's contour must enclose: the wall faces' own area and
// every opening through them, an opening being a wire other than a face's
// outer one (the largest) whose edges all bound only this wall.
double wall_area_with_openings(const FlatWork& w, const std::vector<TopoDS_Face>& faces) {
    double total = 0.0;
    for (const TopoDS_Face& f : faces) {
        total += surface_area(f);
        std::vector<std::pair<double, bool>> wires;  // enclosed area, an opening of the wall
        for (TopExp_Explorer wx(f, TopAbs_WIRE); wx.More(); wx.Next()) {
            const TopoDS_Wire wire = TopoDS::Wire(wx.Current());
            bool ownEdges = true;
            for (TopExp_Explorer ex(wire, TopAbs_EDGE); ex.More() && ownEdges; ex.Next()) {
                const int idx = w.edgeFaces.FindIndex(ex.Current());
                if (idx == 0) continue;
                int wall = 0;
                for (TopTools_ListIteratorOfListOfShape it(w.edgeFaces.FindFromIndex(idx)); it.More(); it.Next())
                    if (in_faces(faces, it.Value())) ++wall;
                if (wall != 1) ownEdges = false;
            }
            wires.emplace_back(enclosed_area(f, wire), ownEdges);
        }
        size_t outer = 0;
        for (size_t i = 1; i < wires.size(); ++i)
            if (wires[i].first > wires[outer].first) outer = i;
        for (size_t i = 0; i < wires.size(); ++i)
            if (i != outer && wires[i].second) total += wires[i].first;
    }
    return total;
}

bool inside_some_contour(const MvFlatPattern& flat, double x, double y) {
    for (const std::vector<MvFlatPoint>& c : flat.contours)
        if (c.size() >= 3 && point_in_flat_contour(x, y, c)) return true;
    return false;
}

// The checks on one built part; failures name the flange or the opening.
void check_contours(const std::string& path) {
    flat_test::StageRun r;
    ASSERT_TRUE(flat_test::run_file_stages(r, path)) << path;
    ASSERT_TRUE(r.unfolded) << r.b.graph.graphNote;
    const MvFlatPattern& flat = r.b.flat;
    for (size_t f = 0; f < r.w.placements.size(); ++f) {
        const Placed& pl = r.w.placements[f];
        if (!pl.placed) continue;
        ASSERT_GE(pl.side, 0) << "flange " << f;
        const PlaneSeed& side = r.w.sides[pl.side];
        const WallLoops loops = wall_loops(side.face, side.normal, side.origin, r.w.edgeFaces, r.w.rawBends);
        const double want = wall_area_with_openings(r.w, loops.faces);
        const double got = flat_contour_area(pl.outline);
        EXPECT_NEAR(got, want, 0.005 * want)
            << "flange " << f << ": contour of " << pl.outline.size() << " points, " << loops.faces.size()
            << " wall face(s)";
    }
    for (const MvFlatFeature& h : flat.holes)
        EXPECT_TRUE(inside_some_contour(flat, h.x, h.y))
            << "hole " << h.id << " (diameter " << h.diameter << ") at " << h.x << ", " << h.y;
    for (const MvFlatFeature& s : flat.slots)
        EXPECT_TRUE(inside_some_contour(flat, s.x, s.y)) << "slot " << s.id << " at " << s.x << ", " << s.y;
}

// The card bracket: its main plate's outline (outer bound last of six, 41
// edges, relief notches with corners of a few hundredths of a millimetre)
// is whole, so the flat is its maker's blank, 131.757 x 31.379 at k 0.5,
// and the calibration against that blank finds k 0.5.
TEST(FlangeOutlines, CardBracketUnfoldsAndCalibratesToItsBlank) {
    TEST_DATA_FILE(step, "real/PCIe_bracket_V3.STEP");
    TEST_DATA_FILE(dxf, "real/PCIe_bracket_V3.DXF");
    const MvFlatBuild first = mv_make_flat_pattern(step.c_str(), -1.0, DEFAULT_ESTIMATE);
    ASSERT_EQ(first.error, "");
    EXPECT_EQ(first.graph.flanges.size(), 5u);
    EXPECT_EQ(first.graph.bends.size(), 4u);
    EXPECT_EQ(first.flat.status, ESTIMATED) << first.flat.note;
    const std::pair<double, double> extent = flat_extent(first.flat.lengthTerms);
    EXPECT_NEAR(extent.first, 131.757, 0.05);
    EXPECT_NEAR(extent.second, 31.378, 0.05);
    EXPECT_EQ(first.flat.holes.size(), 6u);
    for (const MvFlatFeature& h : first.flat.holes)
        EXPECT_TRUE(inside_some_contour(first.flat, h.x, h.y)) << "hole " << h.id;
    const DxfBlankSpan span = measure_blank_span(import_dxf(dxf));
    ASSERT_TRUE(span.valid);
    const KCalibration cal = calibrate_k_factor(step.c_str(), first, span);
    EXPECT_TRUE(cal.calibrated) << cal.calibrationNote;
    EXPECT_NEAR(cal.calibratedK, 0.5, 1e-3);
    EXPECT_LT(cal.spanResidualMm, 0.01);
}

class RealPartContours : public ::testing::TestWithParam<std::string> {};

TEST_P(RealPartContours, HoldTheirWallsAndOpenings) {
    const std::string path = test_data::path("real/" + GetParam());
    const std::string why = test_data::missing(path);
    if (!why.empty()) GTEST_SKIP() << why;
    check_contours(path);
}

INSTANTIATE_TEST_SUITE_P(Shared, RealPartContours,
                         ::testing::Values("MMP.00.00.00.003_Side_panel.STEP", "MMP.01.00.00.001_Cover.STEP",
                                           "MMP.02.00.00.001_Base.STEP",
                                           "MMP.03.00.00.001_Wheel_bracket_outer.STEP",
                                           "MMP.03.00.00.003_Motor_bracket.STEP", "MMP.05.00.00.001_Support.STEP",
                                           "PCIe_bracket_V3.STEP", "SL1_filter_housing.STEP"),
                         test_data::CaseNameOfFile());

class GeneratedPartContours : public ::testing::TestWithParam<size_t> {};

TEST_P(GeneratedPartContours, HoldTheirWallsAndOpenings) {
    const fixtures::PartMaker g = fixtures::bent_parts()[GetParam()];
    fixtures::TempDir dir;
    const std::string path = dir.file(g.name + ".step");
    ASSERT_TRUE(fixtures::write_step(g.make(), path));
    check_contours(path);
}

// Parts whose outlines were cut short unfold to their blanks: a plate that
// runs past its bend's end with a sliver step there, relief notches with
// tiny rounded corners beside tabs (the plate's outer bound listed first or
// last), a joggle.
TEST(FlangeOutlines, PartsUnfoldToTheirBlanks) {
    const double k = 0.5;
    const struct {
        const char* name;
        std::function<TopoDS_Shape()> shape;
        fixtures::Blank blank;
        int holes;
    } cases[] = {
        {"cover past its bend", [] { return fixtures::cover_past_bend(0.02); }, fixtures::cover_past_bend_blank(k), 0},
        {"relief notches", [] { return fixtures::relief_tab_plate(false); }, fixtures::two_tab_plate_blank(k), 2},
        {"relief notches, outer bound last", [] { return fixtures::relief_tab_plate(true); },
         fixtures::two_tab_plate_blank(k), 2},
        {"joggle", fixtures::joggle_panel, fixtures::joggle_panel_blank(k), 0},
    };
    fixtures::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("part.step");
        ASSERT_TRUE(fixtures::write_step(c.shape(), path));
        const MvFlatBuild b = mv_make_flat_pattern(path.c_str(), k, GEOMETRY);
        ASSERT_EQ(b.error, "");
        EXPECT_EQ(b.flat.status, EXACT_GEOMETRY) << b.flat.note;
        EXPECT_EQ(b.flat.placedFlanges, static_cast<int>(b.graph.flanges.size()));
        const std::pair<double, double> extent = flat_extent(b.flat.lengthTerms);
        EXPECT_NEAR(extent.first, c.blank.longMm, 0.01);
        EXPECT_NEAR(extent.second, c.blank.shortMm, 0.01);
        EXPECT_EQ(static_cast<int>(b.flat.holes.size()), c.holes);
        for (const MvFlatFeature& h : b.flat.holes)
            EXPECT_TRUE(inside_some_contour(b.flat, h.x, h.y)) << "hole " << h.id;
    }
}

// The bend of an L runs 6 mm on past both legs' square ends between 30 and
// 60 degrees of its arc. The blank is the outline of every face of the
// unfolded sheet: the legs, the unrolled bend, and the bend's tongue a third
// of the allowance wide; the bend line runs on the bend, inside that
// outline, to the tongue's end. As built, turned and mirrored.
TEST(FlangeOutlines, BendFacesReachingPastTheLegsAreInTheBlank) {
    const double k = 0.45;
    const fixtures::Pose poses[] = {
        {"as built", gp_Trsf()}, {"turned and moved", fixtures::tilted_motion()}, {"mirrored", fixtures::mirror_z()}};
    fixtures::TempDir dir;
    for (const auto& pose : poses) {
        SCOPED_TRACE(pose.name);
        const std::string path = dir.file("past.step");
        ASSERT_TRUE(fixtures::write_step(fixtures::moved(fixtures::bend_past_legs(), pose.motion), path));
        const MvFlatBuild b = mv_make_flat_pattern(path.c_str(), k, GEOMETRY);
        ASSERT_EQ(b.error, "");
        ASSERT_EQ(b.graph.bends.size(), 1u) << b.graph.graphNote;
        const MvGraphBend& bend = b.graph.bends[0];
        EXPECT_NEAR(bend.length, 46.0, 1e-6);
        const std::pair<double, double> extent = flat_extent(b.flat.lengthTerms);
        const fixtures::Blank blank = fixtures::bend_past_legs_blank(k);
        EXPECT_NEAR(extent.first, blank.longMm, 0.01);
        EXPECT_NEAR(extent.second, blank.shortMm, 0.01);
        ASSERT_EQ(b.flat.contours.size(), 1u);
        const std::vector<MvFlatPoint>& blankOutline = b.flat.contours[0];
        const double ba = bend.bendAllowance;
        EXPECT_NEAR(flat_contour_area(blankOutline), (46.0 + 26.0 + ba) * 40.0 + ba / 3.0 * 6.0, 0.01);
        // The bend line: inside the outline along its length, its ends on it.
        ASSERT_EQ(b.flat.flatBendLines.size(), 1u);
        const MvFlatBendLine& line = b.flat.flatBendLines[0];
        EXPECT_NEAR(std::hypot(line.end.x - line.start.x, line.end.y - line.start.y), 46.0, 1e-6);
        for (double s = 0.0; s <= 1.0 + 1e-12; s += 0.05) {
            const double x = line.start.x + s * (line.end.x - line.start.x);
            const double y = line.start.y + s * (line.end.y - line.start.y);
            double edge = 1e99;
            for (size_t i = 0, j = blankOutline.size() - 1; i < blankOutline.size(); j = i++)
                edge = std::min(edge, segment_distance(MvFlatPoint{x, y}, blankOutline[j], blankOutline[i]));
            EXPECT_TRUE(point_in_flat_contour(x, y, blankOutline) || edge < 1e-6) << "at " << s << " of the line";
        }
        EXPECT_EQ(b.flat.note.find("flat self-check failed"), std::string::npos) << b.flat.note;
        EXPECT_EQ(b.flat.geometryConfidence, HIGH) << b.flat.note;
    }
}

// A maker's 0.762 mm angle with oblique end cuts on both legs: along the
// bend one leg spans -10.367..328.643 and the other -7.919..328.727, and the
// bend's faces reach 329.000. The blank takes the unrolled bend in: 339.367
// (329.000 + 10.367) x 40.1455, one contour, the bend line inside it. (At
// the other end the bend's faces are cut back to a V: the line starts at
// the bend's first corner, -0.357, 0.357 mm before the V's bottom.)
TEST(FlangeOutlines, RealBendReachingPastBothLegsIsInTheBlank) {
    TEST_DATA_FILE(path, "real/joint-rear-side-left-v01.STEP");
    const MvFlatBuild b = mv_make_flat_pattern(path.c_str(), -1.0, DEFAULT_ESTIMATE);
    ASSERT_EQ(b.error, "");
    const std::pair<double, double> extent = flat_extent(b.flat.lengthTerms);
    EXPECT_NEAR(extent.first, 339.367, 0.001);
    EXPECT_NEAR(extent.second, 40.1455, 0.001);
    ASSERT_EQ(b.flat.contours.size(), 1u);
    const std::vector<MvFlatPoint>& outline = b.flat.contours[0];
    ASSERT_EQ(b.flat.flatBendLines.size(), 1u);
    const MvFlatBendLine& line = b.flat.flatBendLines[0];
    for (double s = 0.0; s <= 1.0 + 1e-12; s += 0.05) {
        const MvFlatPoint q{line.start.x + s * (line.end.x - line.start.x), line.start.y + s * (line.end.y - line.start.y)};
        double edge = 1e99;
        for (size_t i = 0, j = outline.size() - 1; i < outline.size(); j = i++)
            edge = std::min(edge, segment_distance(q, outline[j], outline[i]));
        EXPECT_TRUE(point_in_flat_contour(q.x, q.y, outline) || edge < (s == 0.0 ? 0.36 : 1e-6))
            << "at " << s << " of the line";
    }
    EXPECT_EQ(b.flat.geometryConfidence, HIGH) << b.flat.note;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, GeneratedPartContours, ::testing::Range<size_t>(0, fixtures::bent_parts().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return fixtures::bent_parts()[info.param].name;
                         });

}  // namespace
