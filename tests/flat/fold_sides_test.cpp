// The flanges of a bend, found however the file lists its faces, whichever
// way it is mirrored and whatever else borders its cylinders; and folds whose
// only bend face is their outer cylinder (a jog with a sharp inside).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <BRepAdaptor_Surface.hxx>
#include <BRepAlgoAPI_Cut.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <STEPControl_Reader.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <gp_Ax2.hxx>
#include <gp_Pln.hxx>
#include <gp_Trsf.hxx>

#include "analysis/step_read.h"
#include "fixtures/fixtures.h"
#include "flat/flat_work.h"
#include "flat/stage_run.h"
#include "report/report_records.h"
#include "support/test_data.h"

using namespace morvane;

namespace {

constexpr double kPi = 3.141592653589793;

// The ways one part is handed to the build.
std::vector<fixtures::Pose> poses() {
    return {{"as built", gp_Trsf()},
            {"mirrored in z", fixtures::mirror_z()},
            {"mirrored through an oblique plane", fixtures::mirror_oblique()},
            {"turned and moved", fixtures::tilted_motion()}};
}

MvFlatBuild build_of(const fixtures::TempDir& dir, const TopoDS_Shape& shape, double k) {
    const std::string path = dir.file("part.step");
    EXPECT_TRUE(fixtures::write_step(shape, path));
    return mv_make_flat_pattern(path.c_str(), k, GEOMETRY);
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The one bend of a build: radiused, with these radii.
void expect_one_radiused_bend(const MvFlatBuild& b, double inner, double outer, double tol) {
    EXPECT_TRUE(b.graph.rejectedBends.empty()) << b.graph.rejectedBends.front();
    ASSERT_EQ(b.graph.bends.size(), 1u) << b.graph.graphNote;
    EXPECT_EQ(b.graph.bends[0].type, "RADIUSED_BEND");
    EXPECT_NEAR(b.graph.bends[0].innerRadius, inner, tol);
    EXPECT_NEAR(b.graph.bends[0].outerRadius, outer, tol);
}

}  // namespace

// The second leg of a thick angle is cut off over the last 12 mm by a plane
// through the bend's axis, and the file lists that plane first among the
// inner cylinder's neighbours. Its distance from the axis (0) is within 0.8
// mm of the small inner radius, but it cuts through the bend: the two legs
// are the bend's flanges, as built, mirrored and turned.
TEST(BendSides, PlaneThroughTheAxisIsNoFlange) {
    const double k = 0.5, t = 3.175, r = 0.7366;
    const fixtures::Blank blank = fixtures::cut_angle_blank(k);
    fixtures::TempDir dir;
    for (const fixtures::Pose& pose : poses()) {
        SCOPED_TRACE(pose.name);
        const MvFlatBuild b = build_of(dir, fixtures::moved(fixtures::cut_angle(), pose.motion), k);
        ASSERT_EQ(b.error, "");
        expect_one_radiused_bend(b, r, r + t, 1e-6);
        if (b.graph.bends.size() != 1) continue;
        const MvGraphBend& bend = b.graph.bends[0];
        EXPECT_NEAR(bend.bendRotationAngle, 90.0, 1e-6);
        EXPECT_NEAR(bend.bendAllowance, kPi / 2.0 * (r + k * t), 1e-6);
        EXPECT_EQ(b.flat.placedFlanges, 2);
        const std::pair<double, double> extent = flat_extent(b.flat.lengthTerms);
        EXPECT_NEAR(extent.first, blank.longMm, 1e-3);
        EXPECT_NEAR(extent.second, blank.shortMm, 1e-3);
    }
    // The same from every face order the kernel might give.
    const TopoDS_Shape shape = fixtures::cut_angle();
    for (size_t shift = 0; shift < 16; shift += 3) {
        for (bool reverse : {false, true}) {
            flat_test::StageRun run;
            flat_test::run_stages(run, flat_test::reordered(shape, shift, reverse), t, k, GEOMETRY);
            ASSERT_TRUE(run.unfolded);
            ASSERT_EQ(run.b.graph.bends.size(), 1u);
            EXPECT_EQ(run.b.graph.bends[0].type, "RADIUSED_BEND");
            EXPECT_NEAR(flat_extent(run.b.flat.lengthTerms).second, blank.shortMm, 1e-3);
        }
    }
}

// The maker's angle whose twin unfolds right: its inner cylinder borders
// spline end faces and a plane along the bend near its end, which its file
// lists first. Itself and its mirror image (its twin) give one radiused
// bend and the same flat.
TEST(BendSides, MirroredBraceUnfoldsAsItsTwin) {
    TEST_DATA_FILE(path, "real/brace-middle-right-v01.STEP");
    const MvStepRead read = mv_read_step(path.c_str());
    ASSERT_EQ(read.result, MvStepReadResult::Ok);
    fixtures::TempDir dir;
    const std::string twin = dir.file("twin.step");
    ASSERT_TRUE(fixtures::write_step(fixtures::moved(read.shape, fixtures::mirror_z()), twin));
    for (const std::string& file : {path, twin}) {
        SCOPED_TRACE(file);
        const MvFlatBuild b = mv_make_flat_pattern(file.c_str(), -1.0, DEFAULT_ESTIMATE);
        ASSERT_EQ(b.error, "");
        EXPECT_NEAR(b.graph.thickness, 3.175, 1e-6);
        expect_one_radiused_bend(b, 0.7366, 3.9116, 1e-4);
        if (b.graph.bends.size() != 1) continue;
        EXPECT_NEAR(b.graph.bends[0].bendAllowance, 3.651, 1e-3);
        const std::pair<double, double> extent = flat_extent(b.flat.lengthTerms);
        EXPECT_NEAR(extent.first, 350.1949, 1e-3);
        EXPECT_NEAR(extent.second, 41.3139, 1e-3);
    }
}

// A plate with one shallow fold whose inside is a sharp edge and whose
// outside is one cylinder of radius t: one bend of inside radius 0, unfolded
// by its own angle, and the flat is the blank, however the plate lies.
TEST(OneCylinderFolds, JogsUnfoldToTheirBlank) {
    const double k = 0.42;
    fixtures::TempDir dir;
    for (const double angle : {5.0, 15.0}) {
        const fixtures::Blank blank = fixtures::sharp_inside_jog_blank(angle, k);
        for (const fixtures::Pose& pose : poses()) {
            SCOPED_TRACE(std::to_string(angle) + " degrees, " + pose.name);
            const MvFlatBuild b = build_of(dir, fixtures::moved(fixtures::sharp_inside_jog(angle), pose.motion), k);
            ASSERT_EQ(b.error, "");
            EXPECT_EQ(b.flat.status, EXACT_GEOMETRY) << b.flat.note;
            EXPECT_EQ(b.flat.geometryConfidence, HIGH) << b.flat.note;
            EXPECT_TRUE(b.graph.rejectedMerges.empty()) << b.graph.rejectedMerges.front();
            ASSERT_EQ(b.graph.flanges.size(), 2u) << b.graph.graphNote;
            expect_one_radiused_bend(b, 0.0, 1.0, 1e-9);
            if (b.graph.bends.size() != 1) continue;
            const MvGraphBend& bend = b.graph.bends[0];
            EXPECT_NEAR(bend.length, 40.0, 1e-6);
            EXPECT_NEAR(bend.appliedUnfoldDeg, angle, 1e-6);
            EXPECT_NEAR(bend.bendAllowance, angle * kPi / 180.0 * k * 1.0, 1e-9);
            EXPECT_TRUE(contains(bend.evidence, "ONE_CYLINDER_FOLD: the fold's only bend face is its outer "
                                                "cylinder of radius 1.00 mm"))
                << bend.evidence;
            EXPECT_EQ(b.flat.placedFlanges, 2);
            const std::pair<double, double> extent = flat_extent(b.flat.lengthTerms);
            EXPECT_NEAR(extent.first, blank.longMm, 1e-3);
            EXPECT_NEAR(extent.second, blank.shortMm, 1e-3);
        }
    }
}

// The outline of a flange traced from its inner skin stops at the fold's
// sharp inside edge, though the next flange's inner skin lies within the
// coplanar tolerance there (5 degrees off, its plane through that edge).
TEST(OneCylinderFolds, WallStopsAtTheInsideEdge) {
    flat_test::StageRun run;
    flat_test::run_stages(run, fixtures::sharp_inside_jog(5.0), 1.0);
    ASSERT_TRUE(run.unfolded);
    ASSERT_EQ(run.w.rawBends.size(), 1u);
    const BendDraft& fold = run.w.rawBends[0];
    auto outline_area = [&](const TopoDS_Face& face, const std::vector<BendDraft>& rawBends) {
        const gp_Pln pln = BRepAdaptor_Surface(face, Standard_False).Plane();
        const gp_Vec n(pln.Axis().Direction());
        const PlaneFrame fr = plane_frame(gp_Dir(n));
        const std::vector<gp_Pnt> outline = wall_outline(face, n, pln.Location(), run.w.edgeFaces, rawBends);
        double sum = 0.0;
        for (size_t i = 0; i + 1 < outline.size(); ++i) {
            const gp_Vec a(pln.Location(), outline[i]), b(pln.Location(), outline[i + 1]);
            sum += a.Dot(gp_Vec(fr.u)) * b.Dot(gp_Vec(fr.v)) - b.Dot(gp_Vec(fr.u)) * a.Dot(gp_Vec(fr.v));
        }
        return std::fabs(sum) / 2.0;
    };
    int crossedUnguarded = 0;
    for (int k = 0; k < 2; ++k) {
        const TopoDS_Face& inner = fold.foldFaces[k];
        ASSERT_FALSE(inner.IsNull());
        const gp_Pln pln = BRepAdaptor_Surface(inner, Standard_False).Plane();
        const double own = face_area(inner, gp_Vec(pln.Axis().Direction()), pln.Location());
        EXPECT_NEAR(outline_area(inner, run.w.rawBends), own, 1e-6) << "inner skin " << k;
        if (outline_area(inner, {}) > own + 100.0) ++crossedUnguarded;
    }
    // Without the fold the coplanar tolerance takes in the other inner skin
    // (from one side at least: the test measures the other plane at its
    // stored location).
    EXPECT_GE(crossedUnguarded, 1);
}

// Corners of a leg's end rounded to the sheet thickness are cylinders of
// radius t with two tangent planes, but no sharp edge inside them: no fold.
TEST(OneCylinderFolds, RoundedCornersAreNoFolds) {
    const double t = 2.0;
    TopoDS_Shape part = fixtures::l_bracket(t, 2.0, 50.0, 30.0, 40.0, 90.0);
    // The first leg's free end lies at x = 0 across z = 0..40, its sheet
    // between y = 0 and y = t: round the corners at z = 0 and z = 40.
    for (const double z : {0.0, 40.0}) {
        const double zc = z == 0.0 ? t : 40.0 - t;
        const double z0 = z == 0.0 ? -1.0 : 40.0 - t;
        const TopoDS_Shape corner = BRepPrimAPI_MakeBox(gp_Pnt(-1.0, -1.0, z0), t + 1.0, t + 2.0, t + 1.0).Shape();
        const TopoDS_Shape round =
            BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(t, -2.0, zc), gp_Dir(0, 1, 0)), t, t + 4.0).Shape();
        part = BRepAlgoAPI_Cut(part, BRepAlgoAPI_Cut(corner, round).Shape()).Shape();
    }
    flat_test::StageRun run;
    flat_test::run_stages(run, part, t);
    int cornerCylinders = 0;
    for (const Cyl& c : run.w.cyls)
        if (std::fabs(c.radius - t) < 1e-6 && std::fabs(c.axis.Y()) > 0.99) ++cornerCylinders;
    EXPECT_EQ(cornerCylinders, 2);
    ASSERT_TRUE(run.unfolded);
    EXPECT_EQ(run.w.rawBends.size(), 1u);
    EXPECT_EQ(run.b.graph.bends.size(), 1u);
    EXPECT_EQ(run.b.graph.flanges.size(), 2u);
}

// The maker's card bracket: a 5-degree jog joins the lower tongue to the
// plate and two 15-degree jogs lie on its tabs, each with one bend cylinder
// of radius t. The tongue is unfolded with the plate.
TEST(OneCylinderFolds, CardBracketTongueIsUnfolded) {
    TEST_DATA_FILE(path, "real/TS_PCIe_Bracket.step");
    const MvFlatBuild b = mv_make_flat_pattern(path.c_str(), -1.0, DEFAULT_ESTIMATE);
    ASSERT_EQ(b.error, "");
    EXPECT_EQ(b.graph.components, 1) << b.graph.graphNote;
    EXPECT_EQ(b.flat.placedFlanges, static_cast<int>(b.graph.flanges.size()));
    EXPECT_TRUE(b.graph.rejectedMerges.empty()) << b.graph.rejectedMerges.front();
    std::vector<double> jogs;
    for (const MvGraphBend& bend : b.graph.bends)
        if (contains(bend.evidence, "ONE_CYLINDER_FOLD")) {
            EXPECT_NEAR(bend.innerRadius, 0.0, 1e-3);
            EXPECT_NEAR(bend.outerRadius, b.graph.thickness, 1e-3);
            jogs.push_back(bend.appliedUnfoldDeg);
        }
    std::sort(jogs.begin(), jogs.end());
    ASSERT_EQ(jogs.size(), 3u);
    EXPECT_NEAR(jogs[0], 5.0, 0.05);
    EXPECT_NEAR(jogs[1], 15.0, 0.05);
    EXPECT_NEAR(jogs[2], 15.0, 0.05);
    EXPECT_EQ(b.graph.bends.size(), 5u);
    const std::pair<double, double> extent = flat_extent(b.flat.lengthTerms);
    EXPECT_NEAR(extent.first, 131.7436, 0.1);
    EXPECT_NEAR(extent.second, 22.4438, 1e-3);
    EXPECT_EQ(b.flat.geometryConfidence, HIGH) << b.flat.note;
}

// The same bracket written again by the kernel's own STEP writer, as built
// and turned. Its plate's two skins have one area, and which of them the
// plate is traced on follows rounding in the last digit: in the copy it is
// the skin the tongue's and the tabs' jogs do not meet. Each flange still
// seats on its own bend's partner side, with the same rotation as in the
// maker's file, and the flat is the same: extents, contour areas, bend
// lines, and its check.
TEST(OneCylinderFolds, CardBracketWrittenAgainUnfoldsAlike) {
    TEST_DATA_FILE(path, "real/TS_PCIe_Bracket.step");
    const MvFlatBuild maker = mv_make_flat_pattern(path.c_str(), -1.0, DEFAULT_ESTIMATE);
    ASSERT_EQ(maker.error, "");
    ASSERT_EQ(maker.flat.geometryConfidence, HIGH) << maker.flat.note;
    auto areas = [](const MvFlatBuild& b) {
        std::vector<double> out;
        for (const std::vector<MvFlatPoint>& c : b.flat.contours) out.push_back(flat_contour_area(c));
        std::sort(out.begin(), out.end());
        return out;
    };
    auto bend_lines = [](const MvFlatBuild& b) {
        std::vector<double> out;
        for (const MvFlatBendLine& l : b.flat.flatBendLines)
            out.push_back(std::hypot(l.end.x - l.start.x, l.end.y - l.start.y));
        std::sort(out.begin(), out.end());
        return out;
    };
    const MvStepRead in = mv_read_step(path.c_str());
    ASSERT_EQ(in.result, MvStepReadResult::Ok);
    fixtures::TempDir dir;
    for (const fixtures::Pose& pose : {fixtures::Pose{"as built", gp_Trsf()},
                                       fixtures::Pose{"turned", fixtures::tilted_motion()},
                                       fixtures::Pose{"mirrored", fixtures::mirror_z()}}) {
        SCOPED_TRACE(pose.name);
        const std::string copy = dir.file("card_bracket_copy.step");
        ASSERT_TRUE(fixtures::write_step(fixtures::moved(in.shape, pose.motion), copy));
        const MvFlatBuild b = mv_make_flat_pattern(copy.c_str(), -1.0, DEFAULT_ESTIMATE);
        ASSERT_EQ(b.error, "");
        const std::pair<double, double> extent = flat_extent(b.flat.lengthTerms);
        const std::pair<double, double> expected = flat_extent(maker.flat.lengthTerms);
        EXPECT_NEAR(extent.first, expected.first, 1e-3);
        EXPECT_NEAR(extent.second, expected.second, 1e-3);
        EXPECT_EQ(b.flat.geometryConfidence, HIGH) << b.flat.note;
        for (const MvGraphBend& bend : b.graph.bends)
            EXPECT_LT(bend.placementResidual, 1e-3) << "bend " << bend.id;
        const std::vector<double> got = areas(b), want = areas(maker);
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 0.01) << "contour " << i;
        const std::vector<double> lines = bend_lines(b), wantLines = bend_lines(maker);
        ASSERT_EQ(lines.size(), wantLines.size());
        for (size_t i = 0; i < lines.size(); ++i) EXPECT_NEAR(lines[i], wantLines[i], 1e-3) << "bend line " << i;
    }
}
