// Bend lines laid on their bends, and the flat pattern checked against
// itself: contours as large as their faces, openings inside their flange's
// contour, bend lines across the edge where their flanges meet.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <TopExp_Explorer.hxx>
#include <gp_Ax2.hxx>
#include <gp_Trsf.hxx>

#include "analysis/analysis_records.h"
#include "analysis/step_read.h"
#include "fixtures/fixtures.h"
#include "flat/flat_work.h"
#include "flat/stage_run.h"
#include "plankor.h"
#include "report/report_records.h"
#include "support/test_data.h"

using namespace morvane;
using flat_test::StageRun;
using flat_test::run_stages;

namespace {

constexpr const char* kFailed = "flat self-check failed: ";

// Every point of a placed flange's outline and openings.
std::vector<MvFlatPoint> material_points(const Placed& pl) {
    std::vector<MvFlatPoint> out = pl.outline;
    for (const std::vector<MvFlatPoint>& h : pl.holes) out.insert(out.end(), h.begin(), h.end());
    return out;
}

// Each bend line of a stage run lies on its bend: as long as the bend, along
// the edge of the flange the bend placed (that flange's corners on the fold,
// or the corners of the bend's own unrolled face where it runs on past that
// flange, bound the line's ends, up to one sheet thickness), and beside the
// parent's edge (unless the parent's contour is known not to be its outline
// yet).
void expect_bend_lines_on_their_bends(const StageRun& r, const std::string& what) {
    const MvFlatPattern& flat = r.b.flat;
    EXPECT_EQ(flat.flatBendLines.size(), static_cast<size_t>(flat.placedBendLines)) << what;
    EXPECT_EQ(flat.bendLines.size(), 2 * flat.flatBendLines.size()) << what;
    for (size_t i = 0; i < flat.flatBendLines.size(); ++i) {
        const MvFlatBendLine& line = flat.flatBendLines[i];
        SCOPED_TRACE(what + ", bend " + std::to_string(line.bendId));
        EXPECT_EQ(flat.bendLines.at(2 * i).x, line.start.x);
        EXPECT_EQ(flat.bendLines.at(2 * i + 1).y, line.end.y);
        const MvGraphBend& bend = r.b.graph.bends.at(line.bendId);
        const auto child = std::find(r.w.parentBend.begin(), r.w.parentBend.end(), line.bendId);
        ASSERT_NE(child, r.w.parentBend.end());
        const int c = static_cast<int>(child - r.w.parentBend.begin());
        const int p = r.w.parentFlange.at(c);
        const double L = std::max(bend.length, 1.0);
        const double len = std::hypot(line.end.x - line.start.x, line.end.y - line.start.y);
        EXPECT_NEAR(len, L, 1e-6 * L);
        if (!(len > 0.0)) continue;
        const MvFlatPoint d{(line.end.x - line.start.x) / len, (line.end.y - line.start.y) / len};
        const double reach = std::fabs(bend.bendAllowance) / 2.0 + std::max(0.5, r.w.t);
        // The child's points on the fold, along the line.
        double lo = 1e99, hi = -1e99;
        std::vector<MvFlatPoint> bound = material_points(r.w.placements.at(c));
        const std::vector<MvFlatPoint>& zone = r.w.bendZones.at(line.bendId);
        bound.insert(bound.end(), zone.begin(), zone.end());
        for (const MvFlatPoint& q : bound) {
            const double along = (q.x - line.start.x) * d.x + (q.y - line.start.y) * d.y;
            const double across = std::fabs((q.x - line.start.x) * d.y - (q.y - line.start.y) * d.x);
            if (across > reach) continue;
            lo = std::min(lo, along);
            hi = std::max(hi, along);
        }
        EXPECT_LE(lo, reach) << "the line starts beyond the edge of flange " << c;
        EXPECT_GE(hi, L - reach) << "the line ends beyond the edge of flange " << c;
        double nearest = 1e99;
        for (const MvFlatPoint& q : material_points(r.w.placements.at(p)))
            nearest = std::min(nearest, segment_distance(q, line.start, line.end));
        EXPECT_LE(nearest, reach) << "the line runs apart from flange " << p;
    }
}

std::string texts(const std::vector<FlatCheckFailure>& failures) {
    std::string out;
    for (const FlatCheckFailure& f : failures) out += f.text + "|";
    return out;
}

// The pieces of one turned part.
std::vector<fixtures::Pose> poses() {
    return {{"as built", gp_Trsf()},
            {"turned and moved", fixtures::tilted_motion()},
            {"quarter turn", fixtures::quarter_turn_x()}};
}

}  // namespace

// A tab between notches in the same edge: beyond either end of the tab's
// bend the edge line runs on through the notches' corners, so the parent
// outline has more vertices near the line on the wrong side of the bend's
// start than along the bend itself.
TEST(BendLines, TabBetweenNotchesLiesOnItsOwnBend) {
    const double k = 0.42;
    for (const fixtures::Pose& pose : poses()) {
        SCOPED_TRACE(pose.name);
        StageRun r;
        run_stages(r, fixtures::moved(fixtures::notched_tab_plate(), pose.motion), 0.8, k, GEOMETRY);
        ASSERT_TRUE(r.unfolded);
        ASSERT_EQ(r.b.graph.flanges.size(), 3u) << r.b.graph.graphNote;
        ASSERT_EQ(r.b.graph.bends.size(), 2u);
        EXPECT_EQ(r.b.flat.placedFlanges, 3);
        const fixtures::Blank blank = fixtures::notched_tab_plate_blank(k);
        const std::pair<double, double> extent = flat_extent(r.b.flat.lengthTerms);
        EXPECT_NEAR(extent.first, blank.longMm, 0.01);
        EXPECT_NEAR(extent.second, blank.shortMm, 0.01);
        expect_bend_lines_on_their_bends(r, pose.name);
        // The tab's line spans the tab's 50 mm edge.
        int tabBends = 0;
        for (const MvFlatBendLine& line : r.b.flat.flatBendLines) {
            if (std::fabs(r.b.graph.bends.at(line.bendId).length - 50.0) > 0.01) continue;
            ++tabBends;
            EXPECT_NEAR(std::hypot(line.end.x - line.start.x, line.end.y - line.start.y), 50.0, 1e-6);
        }
        EXPECT_EQ(tabBends, 1);
        EXPECT_EQ(texts(flat_self_check(r.w, r.b)), "");
        EXPECT_EQ(r.b.flat.geometryConfidence, HIGH) << r.b.flat.note;
        EXPECT_EQ(r.b.flat.note.find(kFailed), std::string::npos) << r.b.flat.note;
    }
}

// However the kernel lists the faces, each bend line is laid on its bend:
// the line starts where its own bend does, not where an outline's vertices
// happen to lie.
TEST(BendLines, TabBetweenNotchesLiesOnItsBendInAnyFaceOrder) {
    const TopoDS_Shape shape = fixtures::notched_tab_plate();
    size_t faces = 0;
    for (TopExp_Explorer ex(shape, TopAbs_FACE); ex.More(); ex.Next()) ++faces;
    for (size_t shift = 0; shift < faces; shift += 5) {
        for (bool reverse : {false, true}) {
            const std::string what = "shift " + std::to_string(shift) + (reverse ? " reversed" : "");
            StageRun r;
            run_stages(r, flat_test::reordered(shape, shift, reverse), 0.8, 0.42, GEOMETRY);
            ASSERT_TRUE(r.unfolded) << what;
            ASSERT_EQ(r.b.flat.placedBendLines, 2) << what;
            expect_bend_lines_on_their_bends(r, what);
            EXPECT_EQ(texts(flat_self_check(r.w, r.b)), "") << what;
        }
    }
}

// Every bent fixture, as built and turned in space, through the whole build:
// it unfolds, its bend lines lie on their bends and the flat passes its own
// check.
class EveryBentFixture : public ::testing::TestWithParam<size_t> {};

TEST_P(EveryBentFixture, PassesItsSelfCheck) {
    const fixtures::PartMaker f = fixtures::bent_parts()[GetParam()];
    fixtures::TempDir dir;
    for (const fixtures::Pose& pose : poses()) {
        const std::string what = f.name + ", " + pose.name;
        SCOPED_TRACE(what);
        const TopoDS_Shape shape = fixtures::moved(f.make(), pose.motion);
        const std::string path = dir.file("part.step");
        ASSERT_TRUE(fixtures::write_step(shape, path));
        const MvFlatBuild b = mv_make_flat_pattern(path.c_str(), 0.45, GEOMETRY);
        EXPECT_EQ(b.flat.note.find(kFailed), std::string::npos) << b.flat.note;
        ASSERT_FALSE(b.graph.bends.empty()) << b.graph.graphNote;
        ASSERT_TRUE(b.graph.thicknessKnown) << b.flat.note;
        StageRun r;
        run_stages(r, shape, b.graph.thickness, 0.45, GEOMETRY);
        ASSERT_TRUE(r.unfolded);
        expect_bend_lines_on_their_bends(r, what);
        EXPECT_EQ(texts(flat_self_check(r.w, r.b)), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, EveryBentFixture, ::testing::Range<size_t>(0, fixtures::bent_parts().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return fixtures::bent_parts()[info.param].name;
                         });

namespace {

class SelfCheckRealPart : public ::testing::TestWithParam<std::string> {};

}  // namespace

TEST_P(SelfCheckRealPart, BendLinesLieOnTheirBendsAndTheFlatPassesItsCheck) {
    TEST_DATA_FILE(path, "real/" + GetParam());
    const MvFlatBuild b = mv_make_flat_pattern(path.c_str(), -1.0, DEFAULT_ESTIMATE);
    ASSERT_EQ(b.error, "");
    ASSERT_TRUE(b.graph.thicknessKnown);
    const MvStepRead in = mv_read_step(path.c_str());
    ASSERT_EQ(in.result, MvStepReadResult::Ok);
    StageRun r;
    run_stages(r, in.shape, b.graph.thickness);
    ASSERT_TRUE(r.unfolded);
    // The stage run lays the same lines as the whole build.
    ASSERT_EQ(r.b.flat.flatBendLines.size(), b.flat.flatBendLines.size());
    for (size_t i = 0; i < b.flat.flatBendLines.size(); ++i) {
        EXPECT_EQ(r.b.flat.flatBendLines[i].bendId, b.flat.flatBendLines[i].bendId);
        EXPECT_NEAR(r.b.flat.flatBendLines[i].end.x, b.flat.flatBendLines[i].end.x, 1e-9);
        EXPECT_NEAR(r.b.flat.flatBendLines[i].end.y, b.flat.flatBendLines[i].end.y, 1e-9);
    }
    expect_bend_lines_on_their_bends(r, GetParam());
    EXPECT_EQ(texts(flat_self_check(r.w, r.b)), "");
    EXPECT_EQ(b.flat.note.find(kFailed), std::string::npos) << b.flat.note;
    EXPECT_EQ(b.flat.geometryConfidence, HIGH) << b.flat.note;
}

INSTANTIATE_TEST_SUITE_P(RealParts, SelfCheckRealPart,
                         ::testing::Values("MMP.00.00.00.003_Side_panel.STEP", "MMP.01.00.00.001_Cover.STEP",
                                           "MMP.02.00.00.000_Base_assembly.STEP", "MMP.02.00.00.001_Base.STEP",
                                           "MMP.03.00.00.001_Wheel_bracket_outer.STEP",
                                           "MMP.03.00.00.003_Motor_bracket.STEP", "MMP.05.00.00.001_Support.STEP",
                                           "PCIe_bracket_V3.STEP", "SL1_filter_housing.STEP",
                                           "227-001335_mechanical_bracket_r.stp", "joint-rear-side-left-v01.STEP",
                                           "brace-middle-right-v01.STEP", "TS_PCIe_Bracket.step"),
                         test_data::CaseNameOfFile());

// The brace's twin, the maker's part of which the shared brace is the mirror
// image (z negated): a 3.175 mm angle whose bend runs on past one leg's
// 30-degree end cut to the other leg's end, as the part does. Its flat,
// 350.195 x 41.3139, passes its check: the bend line runs on the bend's
// faces.
TEST(FlatSelfCheck, BendRunningOnPastALegsEndCutIsOnItsBend) {
    TEST_DATA_FILE(shared, "real/brace-middle-right-v01.STEP");
    const MvStepRead in = mv_read_step(shared.c_str());
    ASSERT_EQ(in.result, MvStepReadResult::Ok);
    fixtures::TempDir dir;
    const std::string twin = dir.file("brace_twin.step");
    ASSERT_TRUE(fixtures::write_step(fixtures::moved(in.shape, fixtures::mirror_z()), twin));
    const MvFlatBuild b = mv_make_flat_pattern(twin.c_str(), -1.0, DEFAULT_ESTIMATE);
    ASSERT_EQ(b.error, "");
    ASSERT_EQ(b.graph.bends.size(), 1u) << b.graph.graphNote;
    EXPECT_EQ(b.graph.bends[0].type, "RADIUSED_BEND");
    const std::pair<double, double> extent = flat_extent(b.flat.lengthTerms);
    EXPECT_NEAR(extent.first, 350.195, 0.001);
    EXPECT_NEAR(extent.second, 41.3139, 0.001);
    EXPECT_EQ(b.flat.note.find(kFailed), std::string::npos) << b.flat.note;
    EXPECT_EQ(b.flat.geometryConfidence, HIGH) << b.flat.note;
    StageRun r;
    ASSERT_TRUE(flat_test::run_file_stages(r, twin));
    ASSERT_TRUE(r.unfolded);
    expect_bend_lines_on_their_bends(r, "brace twin");
}

namespace {

// An L bracket with a hole in each leg, unfolded stage by stage, with its
// hole placed through its flange as the feature stage places it.
struct IntactL {
    StageRun r;
    IntactL() {
        run_stages(r, fixtures::l_bracket(2.0, 2.0, 50.0, 30.0, 40.0, 90.0), 2.0, 0.45, GEOMETRY);
        const Placed& root = r.w.placements.at(r.w.root);
        double cx = 0.0, cy = 0.0;
        for (const MvFlatPoint& q : root.outline) {
            cx += q.x / static_cast<double>(root.outline.size());
            cy += q.y / static_cast<double>(root.outline.size());
        }
        MvFlatFeature hole;
        hole.id = 3;
        hole.kind = "hole";
        hole.x = cx;
        hole.y = cy;
        hole.diameter = 5.0;
        r.b.flat.holes.push_back(hole);
        r.w.holeFlanges.push_back(r.w.root);
    }
};

struct Breakage {
    const char* name;
    std::function<void(StageRun&)> apply;
    FlatCheckFailure::Kind kind;
    const char* text;  // the clause the note names
};

}  // namespace

TEST(FlatSelfCheck, NamesEachBrokenCheck) {
    {
        IntactL intact;
        StageRun& r = intact.r;
        ASSERT_TRUE(r.unfolded);
        ASSERT_EQ(r.b.graph.flanges.size(), 2u);
        ASSERT_EQ(r.w.root, 1) << "the cases below name the longer leg, flange 1, as the root";
        EXPECT_EQ(texts(flat_self_check(r.w, r.b)), "");
        const MvFlatPattern before = r.b.flat;
        apply_flat_self_check(r.w, r.b);
        EXPECT_EQ(r.b.flat.note, before.note);
        EXPECT_EQ(r.b.flat.geometryConfidence, HIGH);
    }
    const std::vector<Breakage> cases = {
        {"contour cut to half its width",
         [](StageRun& r) {
             std::vector<MvFlatPoint>& c = r.w.placements[1].outline;
             const MvFlatPoint o = c.front();
             for (MvFlatPoint& q : c) q.x = o.x + (q.x - o.x) / 2.0;
         },
         FlatCheckFailure::ContourArea, "contour of flange 1 encloses "},
        {"hole moved off its flange",
         [](StageRun& r) { r.b.flat.holes[0].x += 500.0; },
         FlatCheckFailure::OpeningOutside, "hole 3 lies outside the contour of flange 1"},
        {"bend line laid the other way from its start",
         [](StageRun& r) {
             MvFlatBendLine& l = r.b.flat.flatBendLines[0];
             l.end = MvFlatPoint{2 * l.start.x - l.end.x, 2 * l.start.y - l.end.y};
         },
         FlatCheckFailure::BendLineOff, "bend line 0 is not on the edge where flanges 1 and 0 meet"},
        {"bend line moved off the fold",
         [](StageRun& r) {
             MvFlatBendLine& l = r.b.flat.flatBendLines[0];
             const double dx = l.end.x - l.start.x, dy = l.end.y - l.start.y, n = std::hypot(dx, dy);
             for (MvFlatPoint* q : {&l.start, &l.end}) {
                 q->x += -dy / n * 10.0;
                 q->y += dx / n * 10.0;
             }
         },
         FlatCheckFailure::BendLineOff, "bend line 0 is not on the edge where flanges 1 and 0 meet"},
        {"bend line half as long as its bend",
         [](StageRun& r) {
             MvFlatBendLine& l = r.b.flat.flatBendLines[0];
             l.end = MvFlatPoint{(l.start.x + l.end.x) / 2, (l.start.y + l.end.y) / 2};
         },
         FlatCheckFailure::BendLineOff, "bend line 0 is 20.00 mm long where the bend is 40.00 mm"},
        {"hole given to a flange whose sheet it does not pierce",
         [](StageRun& r) {
             // The hole's centre on the solid: half a thickness beyond the
             // traced side of flange 1, outside the sheet (0.6 t from it).
             const PlaneSeed& side = r.w.sides.at(r.w.placements[1].side);
             const gp_Vec out = outward_normal(side.face);
             const gp_Pnt c = side.origin.Translated(out / out.Magnitude() * (0.6 * r.w.t));
             r.w.analysis.holes.resize(3);
             r.w.analysis.holes[2].center = {c.X(), c.Y(), c.Z()};
         },
         FlatCheckFailure::OpeningOffSheet, "hole 3 lies off the sheet of flange 1"},
        {"a flange left out of the flat",
         [](StageRun& r) { r.w.placements[0].placed = false; },
         FlatCheckFailure::SheetLeftOut,
         "the contours leave out 1040.0 mm2 of the sheet's 2880.0 mm2 (2 sheet-skin faces outside every contour)"},
    };
    for (const Breakage& c : cases) {
        SCOPED_TRACE(c.name);
        IntactL broken;
        StageRun& r = broken.r;
        ASSERT_EQ(r.b.flat.geometryConfidence, HIGH);
        const std::string note = r.b.flat.note;
        c.apply(r);
        const std::vector<FlatCheckFailure> failures = flat_self_check(r.w, r.b);
        ASSERT_EQ(failures.size(), 1u) << texts(failures);
        EXPECT_EQ(failures[0].kind, c.kind);
        EXPECT_EQ(failures[0].text.rfind(c.text, 0), 0u) << failures[0].text;
        apply_flat_self_check(r.w, r.b);
        EXPECT_EQ(r.b.flat.geometryConfidence, LOW);
        EXPECT_EQ(r.b.flat.note, note + "; " + kFailed + failures[0].text);
        // Status and the other confidences stay.
        EXPECT_EQ(r.b.flat.status, EXACT_GEOMETRY);
        EXPECT_EQ(r.b.flat.flatConfidence, HIGH);
    }
}

// The screwed lapped box with each tab's hole given to the end wall beneath
// it (the wall whose plane lies nearest): the wall's outline holds the
// hole's flat centre, but the hole does not pierce the wall's sheet.
TEST(FlatSelfCheck, HoleOfALappedTabOnTheWallBeneathIsOffItsSheet) {
    fixtures::TempDir dir;
    const std::string path = dir.file("screwed.step");
    ASSERT_TRUE(fixtures::write_step(fixtures::screwed_lapped_box(false), path));
    StageRun r;
    ASSERT_TRUE(flat_test::run_file_stages(r, path));
    ASSERT_TRUE(r.unfolded);
    ASSERT_EQ(texts(flat_self_check(r.w, r.b)), "");
    ASSERT_EQ(r.b.flat.holes.size(), 8u);
    // Each tab hole moves to the end wall whose seed plane lies nearest.
    std::vector<int> moved;
    for (size_t i = 0; i < r.b.flat.holes.size(); ++i) {
        const MvVec3& c = r.w.analysis.holes.at(r.b.flat.holes[i].id - 1).center;
        const gp_Pnt p(c[0], c[1], c[2]);
        const int own = r.w.holeFlanges[i];
        int nearest = own;
        double best = 1e99;
        for (size_t f = 0; f < r.w.placements.size(); ++f) {
            if (static_cast<int>(f) == own || r.b.graph.flanges[f].area < 500.0) continue;
            const PlaneSeed& seed = r.w.sides.at(r.w.flangeSeeds.at(f));
            const double d = std::fabs(gp_Vec(seed.origin, p).Dot(seed.normal));
            if (d < best) {
                best = d;
                nearest = static_cast<int>(f);
            }
        }
        if (r.b.graph.flanges[own].area > 500.0) continue;
        r.w.holeFlanges[i] = nearest;
        const MvFlatPoint q = map_local(r.w.placements[nearest], p);
        r.b.flat.holes[i].x = q.x;
        r.b.flat.holes[i].y = q.y;
        moved.push_back(r.b.flat.holes[i].id);
    }
    ASSERT_EQ(moved.size(), 4u);
    const std::vector<FlatCheckFailure> all = flat_self_check(r.w, r.b);
    std::vector<FlatCheckFailure> failures, twice;
    for (const FlatCheckFailure& f : all)
        (f.kind == FlatCheckFailure::OpeningsAtOneCentre ? twice : failures).push_back(f);
    ASSERT_EQ(failures.size(), 4u) << texts(all);
    for (const FlatCheckFailure& f : failures) {
        EXPECT_EQ(f.kind, FlatCheckFailure::OpeningOffSheet);
        EXPECT_NE(std::find(moved.begin(), moved.end(), f.id), moved.end());
    }
    // One clause for the two holes each end wall took.
    EXPECT_EQ(failures[1].text.rfind("holes ", 0), 0u) << texts(all);
    EXPECT_NE(failures[1].text.find(" lie off the sheet of flange "), std::string::npos) << texts(all);
    // Each moved hole now lies on the wall's own hole beneath it.
    EXPECT_EQ(twice.size(), 4u) << texts(all);
}

TEST(FlatSelfCheck, OpeningsOutsideOneContourAreNamedTogether) {
    IntactL l;
    StageRun& r = l.r;
    MvFlatFeature second = r.b.flat.holes[0];
    second.id = 8;
    r.b.flat.holes[0].x += 500.0;
    second.x -= 500.0;
    r.b.flat.holes.push_back(second);
    r.w.holeFlanges.push_back(r.w.root);
    MvFlatFeature slot = r.b.flat.holes[0];
    slot.id = 2;
    slot.y += 1.0;  // beside the hole, not on it
    r.b.flat.slots.push_back(slot);
    r.w.slotFlanges.push_back(r.w.root);
    const std::vector<FlatCheckFailure> failures = flat_self_check(r.w, r.b);
    ASSERT_EQ(failures.size(), 3u);
    EXPECT_EQ(texts(failures), "|holes 3, 8 lie outside the contour of flange 1|slot 2 lies outside the contour of flange 1|");
    EXPECT_EQ(failures[0].id, 3);
    EXPECT_EQ(failures[1].id, 8);
    EXPECT_EQ(failures[2].id, 2);
}

// Two openings of one flange at one flat centre (within a tenth of the
// thickness) are one opening listed twice, whatever their sizes: a
// countersink's rim beside its bore, say. Openings of two flanges (lapped
// sheets) may share a centre.
TEST(FlatSelfCheck, OpeningsAtOneCentreFailWhateverTheirSizes) {
    // A second hole beside the L's hole 3: its id, diameter, offset in
    // thicknesses and flange (the root's, or the other one).
    auto beside = [](int id, double diameter, double dx, double dy, bool otherFlange) {
        return [=](StageRun& r) {
            MvFlatFeature h = r.b.flat.holes[0];
            h.id = id;
            h.diameter = diameter;
            h.x += dx * r.w.t;
            h.y += dy * r.w.t;
            r.b.flat.holes.push_back(h);
            r.w.holeFlanges.push_back(otherFlange ? 1 - r.w.root : r.w.root);
        };
    };
    const struct {
        const char* name;
        std::function<void(StageRun&)> add;
        const char* text;  // "" when the flat passes
    } cases[] = {
        {"the rim of the hole beside it", beside(4, 9.0, 0.0, 0.0, false),
         "holes 3, 4 lie at one flat centre of flange 1"},
        {"a hole of the same size 0.09 t away", beside(7, 5.0, 0.09, 0.0, false),
         "holes 3, 7 lie at one flat centre of flange 1"},
        {"a hole of the same size 0.11 t away", beside(7, 5.0, 0.0, -0.11, false), ""},
        {"a slot and a cutout on the hole",
         [](StageRun& r) {
             MvFlatFeature o = r.b.flat.holes[0];
             o.id = 1;
             r.b.flat.slots.push_back(o);
             r.w.slotFlanges.push_back(r.w.root);
             o.id = 2;
             r.b.flat.cutouts.push_back(o);
             r.w.cutoutFlanges.push_back(r.w.root);
         },
         "hole 3, slot 1 and cutout 2 lie at one flat centre of flange 1"},
        {"a hole of the other flange at the same flat centre", beside(5, 5.0, 0.0, 0.0, true), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IntactL l;
        StageRun& r = l.r;
        c.add(r);
        std::string twice;
        for (const FlatCheckFailure& f : flat_self_check(r.w, r.b))
            if (f.kind == FlatCheckFailure::OpeningsAtOneCentre) twice += f.text;
        EXPECT_EQ(twice, c.text);
        if (*c.text == '\0') continue;
        apply_flat_self_check(r.w, r.b);
        EXPECT_EQ(r.b.flat.geometryConfidence, LOW);
        EXPECT_NE(r.b.flat.note.find(std::string(kFailed) + c.text), std::string::npos) << r.b.flat.note;
    }
    // A planar blank is one sheet: its openings are named without a flange.
    MvFlatPattern blank;
    for (int id : {1, 2}) {
        MvFlatFeature h;
        h.id = id;
        h.kind = "HOLE";
        h.x = 10.0;
        h.y = 5.0;
        h.diameter = 3.0 * id;
        blank.holes.push_back(h);
    }
    const std::vector<FlatCheckFailure> failures = openings_at_one_centre(blank, {}, {}, {}, 1.5);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].text, "holes 1, 2 lie at one flat centre");
    EXPECT_EQ(failures[0].flange, -1);
    EXPECT_EQ(failures[0].id, 1);
}

// The check runs in the last stage of the build: a flange whose contour comes
// out short in the unfolding ends with a LOW geometry confidence and a note
// that names it, whatever the earlier rules gave.
TEST(FlatSelfCheck, LastStageOfTheBuildLowersABrokenFlat) {
    StageRun r;
    flat_test::start_stages(r, fixtures::u_channel(), 2.0, 0.45, GEOMETRY);
    list_cylinders(r.w);
    find_cylindrical_bends(r.w, r.b);
    find_sheet_skins(r.w);
    find_sharp_bends(r.w, r.b);
    ASSERT_TRUE(build_sheet_graph(r.w, r.b));
    unfold_sheet_graph(r.w, r.b);
    ASSERT_EQ(r.b.flat.placedFlanges, 3);
    // One wall's contour loses a corner.
    int wall = -1;
    for (int f = 0; f < 3; ++f)
        if (f != r.w.root) wall = f;
    std::vector<MvFlatPoint>& c = r.w.placements[wall].outline;
    c.erase(c.begin() + 1);
    build_flat_contours(r.w, r.b);
    check_bend_cycles(r.w, r.b);
    finish_flat_pattern(r.w, r.b);
    EXPECT_EQ(r.b.flat.status, EXACT_GEOMETRY);
    EXPECT_EQ(r.b.flat.geometryConfidence, LOW);
    EXPECT_EQ(r.b.flat.note.find("logical flanges placed; bend allowance uses bendRotationAngle and the supplied "
                                 "k-factor; flat self-check failed: contour of flange " +
                                 std::to_string(wall) + " encloses "),
              0u)
        << r.b.flat.note;
}
