// Overlap conflicts between flat contours: crossings, sampled common area,
// the shared bend and the kind of each conflict, on hand-made contours and
// on whole parts, with the status that follows.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <BRepAlgoAPI_Cut.hxx>
#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <TopTools_ListOfShape.hxx>
#include <gp_Pnt.hxx>

#include "fixtures/fixtures.h"
#include "flat/flat_work.h"
#include "stage_run.h"

using namespace morvane;

namespace {

using Contour = std::vector<MvFlatPoint>;

Contour rect(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

MvGraphBend bend(int id, int a, int b, double residual) {
    MvGraphBend g;
    g.id = id;
    g.flangeA = a;
    g.flangeB = b;
    g.placementResidual = residual;
    return g;
}

struct Pair {
    FlatWork w;
    MvFlatBuild b;
};

void run(Pair& r, const std::vector<Contour>& contours, const std::vector<int>& flanges,
         const std::vector<MvGraphBend>& bends = {}, double maxClosure = 0.0) {
    r.b.flat.contours = contours;
    r.w.contourFlanges = flanges;
    r.b.graph.bends = bends;
    r.b.flat.maxClosureResidual = maxClosure;
    find_overlap_conflicts(r.w, r.b);
}

std::string conflicts_text(const MvFlatBuild& b) {
    std::string s;
    for (const MvFlatConflict& c : b.flat.conflicts) s += " [" + c.kind + ": " + c.detail + "]";
    return s;
}

}  // namespace

TEST(OverlapConflicts, PairsThatDoNotOverlapGiveNoConflict) {
    const struct {
        const char* name;
        std::vector<Contour> contours;
    } cases[] = {
        {"one contour", {rect(0, 0, 10, 10)}},
        {"edge to edge", {rect(0, 0, 10, 10), rect(10, 0, 20, 10)}},
        {"corner to corner", {rect(0, 0, 10, 10), rect(10, 10, 20, 20)}},
        {"apart", {rect(0, 0, 10, 10), rect(30, 30, 40, 40)}},
        // Inside the other without crossing, 0.6 mm2 in common.
        {"small sliver inside", {rect(0, 0, 10, 10), rect(2, 4, 8, 4.1)}},
        {"empty contour", {rect(0, 0, 10, 10), {}}},
    };
    for (const auto& c : cases) {
        Pair r;
        std::vector<int> flanges;
        for (size_t i = 0; i < c.contours.size(); ++i) flanges.push_back(static_cast<int>(i));
        run(r, c.contours, flanges);
        EXPECT_TRUE(r.b.flat.conflicts.empty()) << c.name << conflicts_text(r.b);
        EXPECT_FALSE(r.b.flat.selfIntersection) << c.name;
    }
}

TEST(OverlapConflicts, CrossingsAndCommonAreaMakeConflicts) {
    const struct {
        const char* name;
        Contour p, q;
        double area;
    } cases[] = {
        // The common box [5, 10] x [5, 10] lies inside both: every sample hits.
        {"overlapping squares", rect(0, 0, 10, 10), rect(5, 5, 15, 15), 25.0},
        // Crossing edges with only 0.2 mm2 in common still conflict.
        {"thin crossing strip", rect(0, 0, 10, 10), rect(-1, 4, 1, 4.2), 0.2},
        // A two-point contour crosses but never samples an area.
        {"two-point contour", rect(0, 0, 10, 10), {{-5, 5}, {5, 5}}, 0.0},
        // One inside the other: no crossing, the whole inner area in common.
        {"square inside square", rect(0, 0, 10, 10), rect(2, 2, 6, 6), 16.0},
    };
    for (const auto& c : cases) {
        Pair r;
        run(r, {c.p, c.q}, {3, 1});
        ASSERT_EQ(r.b.flat.conflicts.size(), 1u) << c.name;
        const MvFlatConflict& k = r.b.flat.conflicts[0];
        EXPECT_EQ(k.flangeA, 3) << c.name;
        EXPECT_EQ(k.flangeB, 1) << c.name;
        EXPECT_EQ(k.bendId, -1) << c.name;
        EXPECT_NEAR(k.area, c.area, 1e-9) << c.name;
        EXPECT_EQ(k.kind, "geometric") << c.name;
        EXPECT_TRUE(r.b.flat.selfIntersection) << c.name;
    }
}

TEST(OverlapConflicts, SharedBendResidualAndClosuresDecideTheKind) {
    const std::vector<Contour> two = {rect(0, 0, 10, 10), rect(5, 5, 15, 15)};
    const struct {
        const char* name;
        std::vector<MvGraphBend> bends;
        double maxClosure;
        const char* kind;
        const char* detail;
    } cases[] = {
        {"no bend, cycles close", {bend(0, 0, 1, 0.0)}, 2.0, "geometric",
         "flanges 0 and 2 overlap 25.00 mm2 without a shared bend"},
        {"no bend, a cycle misses", {}, 2.5, "algorithm-artifact",
         "flanges 0 and 2 overlap 25.00 mm2 without a shared bend"},
        {"shared bend seated", {bend(0, 0, 1, 0.9), bend(1, 2, 0, 0.25)}, 0.0, "adjacent-overlap",
         "flanges 0 and 2 overlap 25.00 mm2 across bend 1 residual 0.25 mm"},
        {"shared bend badly seated", {bend(0, 2, 0, 0.51)}, 0.0, "algorithm-artifact",
         "flanges 0 and 2 overlap 25.00 mm2 across bend 0 residual 0.51 mm"},
        // Two bends join the pair: the later one in the list counts.
        {"two bends, later seated", {bend(0, 0, 2, 3.0), bend(1, 0, 1, 3.0), bend(2, 2, 0, 0.1)}, 9.0,
         "adjacent-overlap", "flanges 0 and 2 overlap 25.00 mm2 across bend 2 residual 0.10 mm"},
        {"two bends, later unseated", {bend(0, 0, 2, 0.1), bend(1, 2, 0, 0.75)}, 0.0, "algorithm-artifact",
         "flanges 0 and 2 overlap 25.00 mm2 across bend 1 residual 0.75 mm"},
    };
    for (const auto& c : cases) {
        Pair r;
        run(r, two, {0, 2}, c.bends, c.maxClosure);
        ASSERT_EQ(r.b.flat.conflicts.size(), 1u) << c.name;
        EXPECT_EQ(r.b.flat.conflicts[0].kind, c.kind) << c.name;
        EXPECT_EQ(r.b.flat.conflicts[0].detail, c.detail) << c.name;
    }
}

TEST(OverlapConflicts, EveryPairInOrder) {
    // Three contours over one spot: pairs (0,1), (0,2), (1,2).
    Pair r;
    run(r, {rect(0, 0, 10, 10), rect(2, 2, 12, 12), rect(4, 4, 14, 14)}, {5, 6, 7});
    ASSERT_EQ(r.b.flat.conflicts.size(), 3u);
    EXPECT_EQ(r.b.flat.conflicts[0].flangeA, 5);
    EXPECT_EQ(r.b.flat.conflicts[0].flangeB, 6);
    EXPECT_EQ(r.b.flat.conflicts[1].flangeA, 5);
    EXPECT_EQ(r.b.flat.conflicts[1].flangeB, 7);
    EXPECT_EQ(r.b.flat.conflicts[2].flangeA, 6);
    EXPECT_EQ(r.b.flat.conflicts[2].flangeB, 7);
}

TEST(OverlapConflicts, ContoursWithoutFlangeIdsOrWithBadPointsDoNotHarm) {
    Pair r;
    const double nan = std::nan("");
    run(r, {rect(0, 0, 10, 10), rect(5, 5, 15, 15), {{nan, 0}, {1, nan}, {nan, nan}}}, {});
    ASSERT_EQ(r.b.flat.conflicts.size(), 1u) << conflicts_text(r.b);
    EXPECT_EQ(r.b.flat.conflicts[0].flangeA, -1);
    EXPECT_EQ(r.b.flat.conflicts[0].flangeB, -1);
    EXPECT_EQ(r.b.flat.conflicts[0].bendId, -1);
}

// A merged blank stands for its flanges: their placed outlines are compared
// in its place, so flanges that merely share the edges of their allowance
// strips pass, and flanges lying on top of each other do not.
TEST(OverlapConflicts, MergedBlankIsCheckedThroughItsFlangeOutlines) {
    const struct {
        const char* name;
        Contour second;
        size_t conflicts;
    } cases[] = {
        {"apart by the strip", rect(12, 0, 20, 10), 0},
        {"over the first flange", rect(8, 0, 20, 10), 1},
    };
    for (const auto& c : cases) {
        Pair r;
        r.w.placements.resize(3);
        r.w.placements[0].placed = true;
        r.w.placements[0].outline = rect(0, 0, 10, 10);
        r.w.placements[1].placed = true;
        r.w.placements[1].outline = c.second;
        r.w.placements[2].outline = rect(0, 0, 10, 10);  // never placed
        run(r, {rect(0, 0, 20, 10)}, {-1}, {bend(0, 0, 1, 0.0)});
        ASSERT_EQ(r.b.flat.conflicts.size(), c.conflicts) << c.name << conflicts_text(r.b);
        EXPECT_EQ(r.b.flat.selfIntersection, c.conflicts > 0) << c.name;
        if (c.conflicts == 0) continue;
        EXPECT_EQ(r.b.flat.conflicts[0].detail, "flanges 0 and 1 overlap 20.00 mm2 across bend 0 residual 0.00 mm");
        EXPECT_EQ(r.b.flat.conflicts[0].kind, "adjacent-overlap");
    }
}

// Radiused parts unfold without overlap: one merged blank or flanges that
// meet only along their allowance strips.
TEST(OverlapConflicts, RadiusedPartsUnfoldWithoutConflicts) {
    fixtures::TempDir dir;
    const struct {
        const char* name;
        TopoDS_Shape shape;
    } parts[] = {
        {"l_bracket_holes", fixtures::l_bracket_with_holes()},
        {"u_channel", fixtures::u_channel()},
        {"z_bracket", fixtures::z_bracket()},
    };
    for (const auto& p : parts) {
        const std::string path = dir.file(std::string(p.name) + ".step");
        ASSERT_TRUE(fixtures::write_step(p.shape, path));
        const MvFlatBuild b = mv_make_flat_pattern(path.c_str(), -1.0, DEFAULT_ESTIMATE);
        ASSERT_TRUE(b.error.empty()) << p.name << ": " << b.error;
        EXPECT_TRUE(b.flat.conflicts.empty()) << p.name << conflicts_text(b);
        EXPECT_FALSE(b.flat.selfIntersection) << p.name;
        EXPECT_EQ(b.flat.status, ESTIMATED) << p.name << ": " << b.flat.note;
    }
}

namespace {

using fixtures::box;
using fixtures::fuse_onto;

// A base plate with three sharp-bent flanges: a tall wall up along the front
// edge (x 0..30) carrying a tab folded back over the base at its right end
// (x 28..30, y 0..20, z 10..50), and a flange down along the edge of a notch
// further right (x 40..60 at y 5). Nothing touches in the part, but unfolded,
// the tab (beyond the wall's end, x 30..48) and the down flange (x 40..60) lie
// on top of each other, and they share no bend.
TopoDS_Shape tab_over_down_flange() {
    const TopoDS_Shape base = BRepAlgoAPI_Cut(box(0, 0, 0, 100, 60, 2), box(35, -1, -1, 65, 5, 3)).Shape();
    return fuse_onto(base, {box(0, 0, 0, 30, 2, 50), box(28, 0, 10, 30, 20, 50),
                            box(40, 5, -30, 60, 7, 2)});
}

}  // namespace

namespace {

// A base plate with a notch in its front edge (x 40..60, 10 deep) and a tab
// folded up (sharp) along the notch's bottom edge. The tab is T-shaped: 20
// wide next to the fold, 40 wide from 4 mm above it. Unfolded into the notch,
// its wide part lies over the base on both sides of the notch: an overlap
// across the one bend the two flanges share. The outlines of base and tab
// still share the edges of the allowance strip, so they merge into one loop
// that covers itself; the overlap must be found all the same.
TopoDS_Shape notch_with_wide_tab() {
    const TopoDS_Shape base = BRepAlgoAPI_Cut(box(0, 0, 0, 100, 60, 2), box(40, -1, -1, 60, 10, 3)).Shape();
    return fuse_onto(base, {box(40, 10, 0, 60, 12, 5), box(30, 10, 4, 70, 12, 20)});
}

}  // namespace

TEST(OverlapConflicts, WideTabOverlapsItsBaseAcrossTheSharedBend) {
    fixtures::TempDir dir;
    const std::string path = dir.file("notch_tab.step");
    ASSERT_TRUE(fixtures::write_step(notch_with_wide_tab(), path));
    const MvFlatBuild b = mv_make_flat_pattern(path.c_str(), -1.0, DEFAULT_ESTIMATE);
    ASSERT_TRUE(b.error.empty()) << b.error;
    ASSERT_EQ(b.graph.flanges.size(), 2u) << b.graph.graphNote;
    ASSERT_EQ(b.graph.bends.size(), 1u) << b.graph.graphNote;
    ASSERT_EQ(b.flat.placedFlanges, 2);
    ASSERT_EQ(b.flat.conflicts.size(), 1u) << conflicts_text(b);
    const MvFlatConflict& c = b.flat.conflicts[0];
    EXPECT_EQ(c.bendId, 0);
    EXPECT_EQ(c.kind, "adjacent-overlap");
    // Two strips of about 10 x 8.4 beside the notch.
    EXPECT_GT(c.area, 150.0);
    EXPECT_LT(c.area, 190.0);
    EXPECT_TRUE(flat_test::starts_with(c.detail, "flanges 0 and 1 overlap ")) << c.detail;
    EXPECT_TRUE(flat_test::ends_with(c.detail, " across bend 0 residual 0.00 mm")) << c.detail;
    EXPECT_TRUE(b.flat.selfIntersection);
    EXPECT_EQ(b.flat.status, UNSUPPORTED_TOPOLOGY);
    EXPECT_EQ(b.flat.note,
              "adjacent flange overlap is classified as an unfolding artifact; flat contours remain unresolved");
    EXPECT_EQ(b.flat.geometryConfidence, LOW);
}

TEST(OverlapConflicts, FlangesWithoutASharedBendOverlapGeometrically) {
    fixtures::TempDir dir;
    const std::string path = dir.file("tab_over_down_flange.step");
    ASSERT_TRUE(fixtures::write_step(tab_over_down_flange(), path));
    const MvFlatBuild b = mv_make_flat_pattern(path.c_str(), -1.0, DEFAULT_ESTIMATE);
    ASSERT_TRUE(b.error.empty()) << b.error;
    ASSERT_EQ(b.graph.flanges.size(), 4u) << b.graph.graphNote;
    ASSERT_EQ(b.flat.placedFlanges, 4);

    int geometric = 0;
    for (const MvFlatConflict& c : b.flat.conflicts) {
        if (c.kind != "geometric") continue;
        ++geometric;
        EXPECT_EQ(c.bendId, -1);
        EXPECT_GT(c.area, 100.0);
        EXPECT_TRUE(flat_test::ends_with(c.detail, " without a shared bend")) << c.detail;
        // The tab is the one flange standing across x; the down flange the
        // other, with a single bend.
        const auto across_x = [&](int f) { return std::fabs(b.graph.flanges[f].normal[0]) > 0.9; };
        EXPECT_TRUE(across_x(c.flangeA) != across_x(c.flangeB)) << c.detail;
    }
    EXPECT_EQ(geometric, 1) << conflicts_text(b);
    EXPECT_EQ(b.flat.status, GEOMETRIC_CONFLICT) << b.flat.note;
    EXPECT_EQ(b.flat.note, "flat contours overlap away from a shared bend");
    EXPECT_TRUE(b.flat.selfIntersection);
}

// At a sharp fold the outer skins of the two flanges reach t * tan(A / 2)
// past the fold line onto each other: that is the fold, not a conflict,
// wherever the part lies. A tab cut out of its base and bent up lies in its
// own cutout once unfolded: no conflict either.
TEST(OverlapConflicts, SharpFoldAndTabInItsCutoutAreNoConflicts) {
    fixtures::TempDir dir;
    const TopoDS_Shape l = fixtures::sharp_l(2.0, 50.0, 30.0, 40.0);
    // A 2 mm plate 100 x 60 with a cutout 20 x 30 and a tab 24 high folded up
    // (sharp) at its end: unfolded, the tab lies inside the cutout.
    const TopoDS_Shape plate =
        BRepAlgoAPI_Cut(box(0, 0, 0, 100, 60, 2), box(40, 10, -1, 60, 40, 3)).Shape();
    const TopoDS_Shape tabbed = fuse_onto(plate, {box(40, 38, 0, 60, 40, 24)});
    const struct {
        const char* name;
        TopoDS_Shape shape;
        double kFactor;
        MvFlatStatus status;
        double longMm;
    } cases[] = {
        {"sharp L", l, -1.0, ESTIMATED, 77.5708},
        {"sharp L turned", fixtures::moved(l, fixtures::tilted_motion()), -1.0, ESTIMATED, 77.5708},
        {"sharp L, supplied k", fixtures::moved(l, fixtures::quarter_turn_x()), 0.5, EXACT_GEOMETRY, 77.5708},
        {"tab in its cutout", tabbed, -1.0, ESTIMATED, 100.0},
    };
    for (const auto& c : cases) {
        const std::string path = dir.file("part.step");
        ASSERT_TRUE(fixtures::write_step(c.shape, path)) << c.name;
        const MvFlatBuild b = mv_make_flat_pattern(path.c_str(), c.kFactor, GEOMETRY);
        ASSERT_TRUE(b.error.empty()) << c.name << ": " << b.error;
        EXPECT_TRUE(b.flat.conflicts.empty()) << c.name << conflicts_text(b);
        EXPECT_EQ(b.flat.status, c.status) << c.name << ": " << b.flat.note;
        EXPECT_NEAR(flat_test::term(b, "flat-long"), c.longMm, 1e-4) << c.name;
    }
}
