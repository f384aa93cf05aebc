// Cycle bends: closures, failing cycles and the seam outcome.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/fixtures.h"
#include "flat/flat_work.h"
#include "flat/stage_run.h"

using namespace morvane;
using flat_test::run_stages;
using flat_test::StageRun;
using flat_test::starts_with;

// In a tree each bend is the one way to reach some flange, so no bend is left over on which two
// paths could be compared. The residual is therefore exactly 0, not merely small.
TEST(BendCycles, TreesHaveNoClosures) {
    for (const TopoDS_Shape& shape : {fixtures::l_bracket(), fixtures::u_channel(), fixtures::z_bracket()}) {
        StageRun r;
        run_stages(r, shape, 2.0);
        ASSERT_TRUE(r.unfolded);
        EXPECT_TRUE(r.b.graph.closures.empty());
        EXPECT_EQ(r.b.flat.maxClosureResidual, 0.0);
        EXPECT_EQ(r.w.failingCycles, 0);
        EXPECT_FALSE(r.w.extraBend);
        EXPECT_TRUE(r.b.graph.seams.empty());
    }
}

TEST(BendCycles, TrayCornersDoNotCloseInThePlane) {
    StageRun r;
    run_stages(r, fixtures::open_tray(), 2.0);
    ASSERT_TRUE(r.unfolded);
    const MvSheetGraph& g = r.b.graph;
    ASSERT_EQ(g.flanges.size(), 5u);
    ASSERT_FALSE(g.closures.empty());
    // Bends outside the traversal tree are the ones that close a cycle, and each of them must
    // leave exactly one closure record.
    int nonTree = 0;
    for (const MvGraphBend& b : g.bends) nonTree += b.traversalEdge ? 0 : 1;
    EXPECT_EQ(static_cast<int>(g.closures.size()), nonTree);
    EXPECT_GE(r.w.failingCycles, 1);

    // The largest residual is worked out again from the records and compared below with the value
    // the build reports.
    double worst = 0.0;
    for (const MvClosureConstraint& c : g.closures) {
        worst = std::max(worst, c.positionResidual);
        EXPECT_EQ(c.verdict, "both paths place the same flange point");
        EXPECT_TRUE(starts_with(c.comparison, "tree point ")) << c.comparison;
        EXPECT_NE(c.comparison.find("; cycle point "), std::string::npos) << c.comparison;
        ASSERT_FALSE(c.treePath.empty());
        // A cycle path holds at least the folded start pose and the step across the cycle bend
        // itself.
        ASSERT_GE(c.cyclePath.size(), 2u);
        EXPECT_TRUE(starts_with(c.treePath[0], "T0 folded ")) << c.treePath[0];
        EXPECT_EQ(c.treePath[0], c.cyclePath[0]);
        // For a path of three entries and bend 6 this is "T2 cycle bend 6 ". The closing blank
        // keeps bend 1 from matching bend 12.
        const std::string last = "T" + std::to_string(c.cyclePath.size() - 1) + " cycle bend " + std::to_string(c.bendId) + " ";
        EXPECT_TRUE(starts_with(c.cyclePath.back(), last)) << c.cyclePath.back();
        // The root flange is reached without crossing a bend, so its tree path is the folded pose
        // alone.
        if (c.toFlange == r.w.root) EXPECT_EQ(c.treePath.size(), 1u);
        EXPECT_TRUE(starts_with(c.branchPoint, "flange ")) << c.branchPoint;
    }
    EXPECT_DOUBLE_EQ(r.b.flat.maxClosureResidual, worst);

    // The walls unfold away from each other: the corners disagree in orientation.
    EXPECT_EQ(r.b.flat.status, CLOSED_SHEET_STRUCTURE);
    EXPECT_EQ(r.b.flat.note, "a real bend cycle does not lie in one plane; no seam was selected");
    EXPECT_EQ(g.topology, CLOSED_SHEET_LOOP);
    EXPECT_FALSE(g.requiresSeam);
    ASSERT_FALSE(g.seams.empty());
    EXPECT_EQ(g.seams[0].reason, "the two paths disagree in orientation, so this edge is not a flat seam");
    EXPECT_EQ(r.b.flat.geometryConfidence, LOW);
}

TEST(BendCycles, RingThatMissesItsStartNeedsASeam) {
    StageRun r;
    run_stages(r, fixtures::short_ring(), 2.0);
    ASSERT_TRUE(r.unfolded);
    EXPECT_EQ(r.b.graph.closures.size(), 1u);
    EXPECT_GE(r.w.failingCycles, 1);
    // Unlike the tray, the two paths agree in orientation here and miss each other by a distance,
    // which makes the outcome a seam and not a closed structure.
    EXPECT_EQ(r.b.flat.status, REQUIRES_SEAM);
    EXPECT_TRUE(r.b.graph.requiresSeam);
    ASSERT_EQ(r.b.graph.seams.size(), 1u);
    EXPECT_EQ(r.b.graph.seams[0].reason, "the two paths are parallel but do not meet; a later phase could cut here");
    EXPECT_EQ(r.b.graph.seams[0].decision, "edge kept; the sheet is not cut");
}

TEST(BendCycles, UnplacedFlangeCountsAsFailingWithoutRecord) {
    FlatWork w;
    MvFlatBuild b;
    // Flange 0 is the root, flange 1 is placed from it over bend 0, and flange 2 stays unplaced
    // with no parent.
    w.root = 0;
    w.placements.resize(3);
    w.placements[0].placed = true;
    w.placements[1].placed = true;
    w.parentFlange = {0, 0, -1};
    w.parentBend = {-1, 0, -1};
    w.flangeSeeds = {-1, -1, -1};
    MvGraphBend tree;
    tree.id = 0;
    tree.flangeA = 0;
    tree.flangeB = 1;
    tree.traversalEdge = true;
    MvGraphBend toUnplaced = tree;
    toUnplaced.id = 1;
    toUnplaced.flangeB = 2;
    toUnplaced.traversalEdge = false;
    MvGraphBend noSeed = tree;
    noSeed.id = 2;
    noSeed.traversalEdge = false;
    MvGraphBend noFlange = toUnplaced;
    noFlange.id = 3;
    noFlange.flangeA = -1;
    // The tree bend is skipped. The other three each count as failing for a reason of their own:
    // flange 2 has no placement, the flanges have no seed (-1), or the bend has no flange A. None
    // of them can be measured, so no closure is recorded and the residual stays 0.
    b.graph.bends = {tree, toUnplaced, noSeed, noFlange};
    check_bend_cycles(w, b);
    EXPECT_EQ(w.failingCycles, 3);
    EXPECT_TRUE(b.graph.closures.empty());
    EXPECT_FALSE(w.extraBend);
    EXPECT_EQ(b.flat.maxClosureResidual, 0.0);
}
