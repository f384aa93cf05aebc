// Thickness gate, bend detection and the logical sheet graph on generated
// parts, run stage by stage on kernel shapes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <BRepAlgoAPI_Cut.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>

#include "analysis/analysis_records.h"
#include "fixtures/fixtures.h"
#include "flat/flat_work.h"

using namespace morvane;

namespace {

struct GraphRun {
    FlatWork w;
    MvFlatBuild b;
    bool unfoldable = false;
};

// Bend detection and the sheet graph on a kernel shape of thickness t.
void run_graph(GraphRun& r, const TopoDS_Shape& shape, double t,
               MvKFactorSource source = DEFAULT_ESTIMATE, double k = 0.5) {
    r.w.shape = shape;
    r.w.t = t;
    r.w.k = k;
    r.w.kSource = source;
    r.w.kSourceRank = mv_k_source_rank(source);
    r.w.kSourceWeight = mv_k_source_weight(source);
    r.b.graph.thickness = t;
    list_cylinders(r.w);
    find_cylindrical_bends(r.w, r.b);
    find_sheet_skins(r.w);
    find_sharp_bends(r.w, r.b);
    r.unfoldable = build_sheet_graph(r.w, r.b);
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

using fixtures::box;

// An L-bracket 100 wide whose upright leg and bend are cut away in the
// middle: two tabs folded up on one fold line, one at each end.
TopoDS_Shape two_tabs_on_one_fold_line() {
    const TopoDS_Shape l = fixtures::l_bracket(2.0, 2.0, 50.0, 30.0, 100.0, 90.0);
    return BRepAlgoAPI_Cut(l, box(40.0, -1.0, 30.0, 60.0, 40.0, 70.0)).Shape();
}

// A base plate with two walls folded up (sharp) along two edges that meet at
// a corner; the walls end 1.3 mm apart there, a corner relief, and share
// nothing but the base.
TopoDS_Shape walls_with_corner_gap() {
    return fixtures::fuse_onto(box(0, 0, 0, 100, 60, 2),
                 {box(0, 0, 0, 96.7, 2, 30), box(98, 2, 0, 100, 60, 30)});
}

}  // namespace

TEST(ThicknessGate, WithholdsUntrustedThickness) {
    struct Case {
        const char* name;
        std::vector<double> confidences;
        int selected;
        bool passes;
        const char* flatNote;
        const char* graphNote;
    };
    const Case cases[] = {
        {"no candidate", {}, -1, false, "flat pattern withheld because thickness is unknown",
         "thickness unknown"},
        {"none selected", {0.9}, -1, false, "flat pattern withheld because thickness is unknown",
         "thickness unknown"},
        {"selected past the list", {0.9}, 3, false,
         "flat pattern withheld because the selected thickness candidate does not exist",
         "thickness unknown"},
        {"selected in an empty list", {}, 0, false,
         "flat pattern withheld because thickness is unknown", "thickness unknown"},
        {"low confidence", {0.49}, 0, false,
         "flat pattern withheld because thickness confidence is low", ""},
        {"confidence exactly one half", {0.3, 0.5}, 1, true, "", ""},
        {"confident", {0.95}, 0, true, "", ""},
    };
    for (const Case& c : cases) {
        MvAnalysis a;
        for (double conf : c.confidences) {
            MvThicknessCandidate tc;
            tc.value = 2.0;
            tc.confidence = conf;
            a.thicknessCandidates.push_back(tc);
        }
        a.selectedThickness = c.selected;
        MvFlatBuild b;
        double t = 0.0;
        EXPECT_EQ(pass_thickness_gate(a, b, t), c.passes) << c.name;
        EXPECT_EQ(b.flat.note, c.flatNote) << c.name;
        EXPECT_EQ(b.graph.graphNote, c.graphNote) << c.name;
        EXPECT_EQ(b.flat.status, INVALID_GEOMETRY) << c.name;
        if (c.passes) {
            EXPECT_DOUBLE_EQ(t, 2.0) << c.name;
            EXPECT_TRUE(b.graph.thicknessKnown) << c.name;
            EXPECT_DOUBLE_EQ(b.graph.thickness, 2.0) << c.name;
        } else {
            EXPECT_FALSE(b.graph.thicknessKnown) << c.name;
        }
    }
}

TEST(SheetGraph, GeneratedPartsClassify) {
    struct Case {
        const char* name;
        TopoDS_Shape shape;
        size_t flanges;
        size_t bends;
        MvSheetTopology topology;
        const char* bendType;
    };
    const Case cases[] = {
        {"l_bracket", fixtures::l_bracket(), 2, 1, TREE, "RADIUSED_BEND"},
        {"u_channel", fixtures::u_channel(), 3, 2, TREE, "RADIUSED_BEND"},
        {"z_bracket", fixtures::z_bracket(), 3, 2, TREE, "RADIUSED_BEND"},
        {"sharp_l", fixtures::sharp_l(), 2, 1, TREE, "SHARP_BEND"},
        {"open_tray", fixtures::open_tray(), 5, 8, CLOSED_SHEET_LOOP, "SHARP_BEND"},
        // Two bends on one axis line are two bends, not one found twice.
        {"two tabs on one fold line", two_tabs_on_one_fold_line(), 3, 2, TREE, "RADIUSED_BEND"},
        // Walls that only come close at a corner are not folded to each other.
        {"walls with a corner gap", walls_with_corner_gap(), 3, 2, TREE, "SHARP_BEND"},
    };
    for (const Case& c : cases) {
        GraphRun r;
        run_graph(r, c.shape, 2.0);
        const MvSheetGraph& g = r.b.graph;
        EXPECT_EQ(g.flanges.size(), c.flanges) << c.name << ": " << g.graphNote;
        ASSERT_EQ(g.bends.size(), c.bends) << c.name << ": " << g.graphNote;
        EXPECT_EQ(g.topology, c.topology) << c.name;
        EXPECT_EQ(g.components, 1) << c.name;
        EXPECT_TRUE(g.connected) << c.name;
        EXPECT_TRUE(r.unfoldable) << c.name;
        EXPECT_TRUE(g.rejectedBends.empty()) << c.name;
        EXPECT_EQ(r.w.orphanSkins, 0) << c.name;
        EXPECT_TRUE(contains(g.graphNote, "logical flanges " + std::to_string(c.flanges) + " bends " +
                                              std::to_string(c.bends)))
            << g.graphNote;
        EXPECT_EQ(r.w.sides.size(), 2 * r.w.rawBends.size()) << c.name;
        for (const PlaneSeed& s : r.w.sides) {
            EXPECT_GE(s.flange, 0) << c.name;
            EXPECT_LT(s.flange, static_cast<int>(g.flanges.size())) << c.name;
        }
        for (const MvGraphBend& b : g.bends) {
            EXPECT_EQ(b.type, c.bendType) << c.name;
            EXPECT_NE(b.flangeA, b.flangeB) << c.name;
            EXPECT_NEAR(b.bendRotationAngle, 90.0, 0.01) << c.name;
            EXPECT_NEAR(b.thickness, 2.0, 1e-9);
        }
    }
}

TEST(SheetGraph, RadiusedBendValuesAndAllowance) {
    GraphRun r;
    run_graph(r, fixtures::l_bracket(2.0, 2.0, 50.0, 30.0, 40.0, 90.0), 2.0, GEOMETRY, 0.5);
    ASSERT_EQ(r.b.graph.bends.size(), 1u);
    const MvGraphBend& b = r.b.graph.bends[0];
    EXPECT_NEAR(b.innerRadius, 2.0, 1e-6);
    EXPECT_NEAR(b.outerRadius, 4.0, 1e-6);
    EXPECT_NEAR(b.length, 40.0, 1e-6);
    EXPECT_NEAR(b.includedInsideAngle, 90.0, 1e-6);
    EXPECT_NEAR(b.minAngle, 90.0, 1e-6);
    EXPECT_NEAR(b.bendAllowance, M_PI / 2.0 * 3.0, 1e-6);
    EXPECT_NEAR(b.setback, 4.0, 1e-6);
    EXPECT_NEAR(b.bendDeduction, 8.0 - M_PI / 2.0 * 3.0, 1e-6);
    EXPECT_EQ(b.kSourceRank, 4);
    EXPECT_DOUBLE_EQ(b.kSourceWeight, 0.5);
    EXPECT_EQ(b.lengthResult.source, "CYLINDRICAL_BEND_TOPOLOGY");
    EXPECT_DOUBLE_EQ(b.lengthResult.confidence, 0.9);
    ASSERT_EQ(b.lengthResult.intervals.size(), 1u);
    EXPECT_EQ(b.lengthResult.intervals[0].sourceTopology,
              std::vector<std::string>{"coaxial cylinder axial overlap"});
    EXPECT_NEAR(b.lengthResult.flangeExtent, 40.0, 1e-6);
    EXPECT_TRUE(b.lengthResult.warnings.empty());
    EXPECT_EQ(b.sourceRawBendIds, std::vector<int32_t>{0});
    EXPECT_TRUE(contains(b.evidence, "unfold parameter bendRotationAngle 90.00 deg; includedInsideAngle "
                                     "90.00 deg is the axis-to-plane angle and is not substituted"));
    // The fold's axis point lies where the bend itself starts along its axis.
    // (either end, depending on the sense of the axis).
    EXPECT_NEAR(std::min(std::abs(b.origin[2]), std::abs(b.origin[2] - 40.0)), 0.0, 1e-6);
    // Status preset from the k-factor source.
    EXPECT_EQ(r.b.flat.status, EXACT_GEOMETRY);
    // Both flanges carry the bend.
    for (const MvGraphFlange& f : r.b.graph.flanges) EXPECT_EQ(f.bendIds, std::vector<int32_t>{0});
}

TEST(SheetGraph, SharpBendCommonBoundary) {
    GraphRun r;
    run_graph(r, fixtures::sharp_l(2.0, 50.0, 30.0, 40.0), 2.0);
    ASSERT_EQ(r.b.graph.bends.size(), 1u);
    const MvGraphBend& b = r.b.graph.bends[0];
    EXPECT_EQ(b.type, "SHARP_BEND");
    EXPECT_DOUBLE_EQ(b.innerRadius, 0.0);
    EXPECT_EQ(b.lengthResult.source, "SHARP_BEND_COMMON_BOUNDARY");
    EXPECT_NEAR(b.length, 40.0, 1e-6);
    ASSERT_EQ(b.lengthResult.intervals.size(), 1u);
    EXPECT_NEAR(b.lengthResult.intervals[0].start, 0.0, 1e-9);
    EXPECT_NEAR(b.lengthResult.intervals[0].end, 40.0, 1e-6);
    EXPECT_DOUBLE_EQ(b.lengthResult.confidence, 0.9);
    EXPECT_TRUE(contains(b.evidence, "SHARP_BEND: two thickness walls approach their plane intersection"));
    // The inner and outer corner are one fold.
    EXPECT_GT(b.sourceRawBendIds.size(), 1u);
    EXPECT_FALSE(b.deduplicationReason.empty());
    EXPECT_EQ(r.b.flat.status, ESTIMATED);
}

TEST(SheetGraph, NoBendsIsEmptyAndNotUnfoldable) {
    GraphRun r;
    run_graph(r, BRepPrimAPI_MakeBox(100.0, 50.0, 2.0).Shape(), 2.0);
    const MvSheetGraph& g = r.b.graph;
    EXPECT_FALSE(r.unfoldable);
    EXPECT_EQ(g.topology, EMPTY);
    EXPECT_TRUE(g.flanges.empty());
    EXPECT_EQ(r.b.flat.status, INVALID_GEOMETRY);
    EXPECT_EQ(r.b.flat.note, "logical sheet graph has no unfoldable flange pair");
    EXPECT_TRUE(contains(g.graphNote,
                         "raw flanges 0 bends 0 components 0; logical flanges 0 bends 0; skin pairs 0; "
                         "duplicate bends collapsed 0; same-wall bends dropped 0"))
        << g.graphNote;
    // The two skins of the plate lie in no flange, and the note says so.
    EXPECT_EQ(r.w.orphanSkins, 2);
    EXPECT_TRUE(contains(g.graphNote, "belong to no logical flange")) << g.graphNote;
}

// A slit as wide as the sheet is thick: its two cut faces lie one thickness
// apart and face each other like the skins of a wall, but a face one
// thickness wide is a cut through the sheet, not a wall.
TEST(SheetGraph, CutFacesThroughTheSheetAreNoSkins) {
    GraphRun r;
    run_graph(r, BRepAlgoAPI_Cut(box(0, 0, 0, 100, 60, 2), box(20, 30, -1, 80, 32, 3)).Shape(), 2.0);
    EXPECT_EQ(r.w.skins.size(), 2u);
    EXPECT_TRUE(r.w.rawBends.empty());
    EXPECT_TRUE(r.b.graph.bends.empty());
}

// A U whose last wall hangs on a 6 mm wide strip: the narrow bend is not a
// bend, so the wall belongs to no flange; the graph must say so.
TEST(SheetGraph, WallOnNarrowBendIsReported) {
    fixtures::BentSpec s;
    s.t = 2.0;
    s.width = 40.0;
    s.legs = {30.0, 60.0, 30.0};
    s.angles = {90.0, 90.0};
    s.radii = {2.0, 2.0};
    const TopoDS_Shape u = fixtures::make_bent(s);
    // Keep only z < 6 of the second bend, the last wall and the top of the middle leg.
    const TopoDS_Shape cutter = BRepPrimAPI_MakeBox(gp_Pnt(-20.0, 40.0, 6.0), 80.0, 60.0, 50.0).Shape();
    BRepAlgoAPI_Cut cut(u, cutter);
    ASSERT_TRUE(cut.IsDone());
    GraphRun r;
    run_graph(r, cut.Shape(), 2.0);
    const MvSheetGraph& g = r.b.graph;
    EXPECT_EQ(g.flanges.size(), 2u) << g.graphNote;
    EXPECT_EQ(g.bends.size(), 1u) << g.graphNote;
    EXPECT_EQ(r.w.orphanSkins, 2) << g.graphNote;
    EXPECT_GT(r.w.orphanSkinArea, 2 * 6.0 * 20.0);
    EXPECT_TRUE(contains(g.graphNote, "2 sheet-skin faces")) << g.graphNote;
    EXPECT_TRUE(contains(g.graphNote, "belong to no logical flange")) << g.graphNote;
}

// An L whose second flange is cut off right where the bend ends: the inner
// cylinder has one tangent flange, so the bend is rejected with its reasons.
TEST(SheetGraph, BendWithOneFlangeIsRejected) {
    const TopoDS_Shape l = fixtures::l_bracket(2.0, 2.0, 50.0, 30.0, 40.0, 90.0);
    FlatWork probe;
    probe.shape = l;
    list_cylinders(probe);
    ASSERT_FALSE(probe.cyls.empty());
    const double yCut = probe.cyls[0].axisPoint.Y();
    const TopoDS_Shape cutter =
        BRepPrimAPI_MakeBox(gp_Pnt(-10.0, yCut, -10.0), 100.0, 100.0, 100.0).Shape();
    BRepAlgoAPI_Cut cut(l, cutter);
    ASSERT_TRUE(cut.IsDone());
    GraphRun r;
    run_graph(r, cut.Shape(), 2.0);
    const MvSheetGraph& g = r.b.graph;
    ASSERT_EQ(g.rejectedBends.size(), 1u);
    const std::string& why = g.rejectedBends[0];
    EXPECT_EQ(why.rfind("inner radius 2.00 outer radius 4.00 axis (", 0), 0u) << why;
    EXPECT_TRUE(contains(why, ") length 40.00. direct neighbors:")) << why;
    EXPECT_TRUE(contains(why, "[plane accepted]")) << why;
    EXPECT_TRUE(contains(why, "plane is not tangent to the inner cylinder, distance 0.00 mm, inner "
                              "radius 2.00 mm"))
        << why;
    EXPECT_TRUE(contains(why, "plane normal is not perpendicular to the bend axis, |n\xc2\xb7" "axis|=1.000"))
        << why;
    const std::string tail =
        ". kept sides 1. a bend needs two tangent flange planes; the thresholds were not relaxed";
    ASSERT_GE(why.size(), tail.size());
    EXPECT_EQ(why.substr(why.size() - tail.size()), tail);
    EXPECT_TRUE(g.bends.empty());
    EXPECT_FALSE(r.unfoldable);
}

// A 3 mm notch across the corner of a sharp L splits the common boundary.
TEST(SheetGraph, InterruptedSharpContactKeepsTwoIntervals) {
    const TopoDS_Shape l = fixtures::sharp_l(2.0, 50.0, 30.0, 40.0);
    const TopoDS_Shape notch = BRepPrimAPI_MakeBox(gp_Pnt(46.0, -2.0, 18.0), 6.0, 6.0, 3.0).Shape();
    BRepAlgoAPI_Cut cut(l, notch);
    ASSERT_TRUE(cut.IsDone());
    GraphRun r;
    run_graph(r, cut.Shape(), 2.0);
    EXPECT_EQ(r.b.graph.bends.size(), 1u) << r.b.graph.graphNote;
    // The corner's own shared edges give the interrupted contact.
    const BendDraft* outer = nullptr;
    for (const BendDraft& d : r.w.rawBends) {
        if (d.lengthResult.intervals.size() == 2 &&
            d.lengthResult.intervals[0].sourceTopology ==
                std::vector<std::string>{"shared TopoDS_Edge of both flanges on the sharp bend axis"}) {
            outer = &d;
            break;
        }
    }
    ASSERT_NE(outer, nullptr);
    const MvBendLengthResult& lr = outer->lengthResult;
    EXPECT_EQ(lr.source, "SHARP_BEND_COMMON_BOUNDARY");
    EXPECT_NEAR(outer->length, 37.0, 1e-6);
    EXPECT_NEAR(lr.intervals[0].start, 0.0, 1e-9);
    EXPECT_NEAR(lr.intervals[1].start - lr.intervals[0].end, 3.0, 1e-6);
    EXPECT_DOUBLE_EQ(lr.confidence, 0.75);
    ASSERT_FALSE(lr.warnings.empty());
    EXPECT_EQ(lr.warnings[0],
              "bend contact is interrupted; intervals were kept separate and not hull-merged");
}

TEST(Intervals, MergeJoinsGapsUpToHalfAMillimetre) {
    const std::vector<AxisInterval> merged =
        merge_intervals({{20.0, 30.0}, {0.0, 10.0}, {10.5, 12.0}, {12.6, 14.0}});
    ASSERT_EQ(merged.size(), 3u);
    EXPECT_DOUBLE_EQ(merged[0].start, 0.0);
    EXPECT_DOUBLE_EQ(merged[0].end, 12.0);
    EXPECT_DOUBLE_EQ(merged[1].start, 12.6);
    EXPECT_DOUBLE_EQ(merged[2].end, 30.0);
    EXPECT_TRUE(merge_intervals({}).empty());
}

// A pocket on the inside of a 3 mm bend shortens the inner cylinder to
// 8.5 mm while the outer one keeps 20 mm: the pair is one bend whichever of
// the two cylinders is listed first.
TEST(SheetGraph, ShortInnerCylinderStillPairs) {
    const TopoDS_Shape l = fixtures::l_bracket(3.0, 4.5, 50.0, 30.0, 20.0, 90.0);
    FlatWork probe;
    probe.shape = l;
    list_cylinders(probe);
    const Cyl* inner = nullptr;
    for (const Cyl& c : probe.cyls)
        if (std::abs(c.radius - 4.5) < 1e-6) inner = &c;
    ASSERT_NE(inner, nullptr);
    const gp_Pnt base(inner->axisPoint.X(), inner->axisPoint.Y(), 8.5);
    const TopoDS_Shape pocket = BRepPrimAPI_MakeCylinder(gp_Ax2(base, gp_Dir(0, 0, 1)), 5.5, 20.0).Shape();
    BRepAlgoAPI_Cut cut(l, pocket);
    ASSERT_TRUE(cut.IsDone());

    for (bool reversed : {false, true}) {
        FlatWork w;
        w.shape = cut.Shape();
        w.t = 3.0;
        MvFlatBuild b;
        list_cylinders(w);
        if (reversed) std::reverse(w.cyls.begin(), w.cyls.end());
        find_cylindrical_bends(w, b);
        ASSERT_EQ(w.rawBends.size(), 1u) << "reversed " << reversed;
        const BendDraft& d = w.rawBends[0];
        EXPECT_NEAR(d.innerRadius, 4.5, 1e-6);
        EXPECT_NEAR(d.outerRadius, 7.5, 1e-6);
        EXPECT_NEAR(d.length, 8.5, 1e-6);
        EXPECT_EQ(d.sideCount, 2);
    }
}
