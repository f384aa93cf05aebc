// Inputs that must neither crash nor run unbounded: drawings of very many
// arcs and circles, values that are not finite, empty and degenerate sets.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "cross_support.h"
#include "drawings/cross_format.h"
#include "drawings/feature_sets.h"

using namespace morvane;

namespace {

MvEdge round_edge(MvEdgeKind kind, double cx, double cy, double r, double sweep) {
    return cross_support::edge_round(kind, cx, cy, r, sweep);
}

TEST(HostileInput, ManyArcsInAColumnPairWithoutComparingEveryPair) {
    MvGeometryModel m;
    for (int i = 0; i < 30000; ++i) m.edges.push_back(round_edge(MV_EDGE_ARC, 0, 10.0 * i, 3, 180));
    const MvFeatureSet s = features_from_dxf(m);
    EXPECT_EQ(s.slots.size(), 15000u);
    EXPECT_TRUE(s.notes.empty());
    EXPECT_NEAR(s.slots[0].length.value, 16.0, 1e-9);
}

TEST(HostileInput, ArcsThatCannotPairStopAtTheWorkLimit) {
    // Every arc's radius differs from its neighbours' by more than the
    // tolerance, so no search is cut short by a found partner.
    MvGeometryModel m;
    for (int i = 0; i < 12000; ++i)
        m.edges.push_back(round_edge(MV_EDGE_ARC, 0.001 * i, 0, 1.0 + i, 180));
    const MvFeatureSet s = features_from_dxf(m);
    EXPECT_TRUE(s.slots.empty());
    ASSERT_GE(s.notes.size(), 1u);
    EXPECT_EQ(s.notes[0], "DXF slot search stopped at its work limit; later arcs were not paired");
}

TEST(HostileInput, ArcPiecesMeetingAtOnePointStopAtTheWorkLimit) {
    // Thousands of quarter arcs end where thousands of others begin: the
    // joining gives up at its limit and takes the arcs as drawn.
    MvGeometryModel m;
    for (int i = 0; i < 40000; ++i) {
        MvEdge e = round_edge(MV_EDGE_ARC, 0, 0, 5, 90);
        const bool second = i % 2 == 1;
        e.start = second ? MvPoint3{0, 5, 0} : MvPoint3{5, 0, 0};
        e.end = second ? MvPoint3{-5, 0, 0} : MvPoint3{0, 5, 0};
        m.edges.push_back(e);
    }
    const MvFeatureSet s = features_from_dxf(m);
    EXPECT_TRUE(s.slots.empty());
    EXPECT_TRUE(s.holeCandidates.empty());
    ASSERT_GE(s.notes.size(), 1u);
    EXPECT_EQ(s.notes[0],
              "DXF arc joining stopped at its work limit; the arcs were taken as drawn");
}

TEST(HostileInput, ValuesThatAreNotFinite) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    MvGeometryModel m;
    m.source.path = "bad.dxf";
    for (double v : {nan, inf, -inf, 1e308, -1e308}) {
        m.edges.push_back(round_edge(MV_EDGE_ARC, v, 0, 3, 180));
        m.edges.push_back(round_edge(MV_EDGE_ARC, 0, v, 3, 180));
        m.edges.push_back(round_edge(MV_EDGE_ARC, 0, 0, v, 180));
        m.edges.push_back(round_edge(MV_EDGE_ARC, 5, 5, 3, v));
        m.edges.push_back(round_edge(MV_EDGE_CIRCLE, v, v, 2, 360));
        m.edges.push_back(round_edge(MV_EDGE_CIRCLE, 1, 2, v, 360));
        m.edges.push_back(cross_support::edge_line(v, 0, 0, 0, v, 0));
    }
    const MvFeatureSet dxf = features_from_dxf(m);

    MvAnalysis a = cross_support::plate_analysis(fixtures::plate_with_features_spec());
    a.holes[0].center = {nan, 0, 0};
    a.holes[1].diameter = inf;
    a.holes[2].center = {1e308, -1e308, 0};
    a.sheetNormal = {nan, 0, 1};
    a.thicknessCandidates[0].value = nan;
    MvFeatureSet step = features_from_step(a);
    for (const morvane::MvVec3& n : {morvane::MvVec3{nan, nan, nan}, morvane::MvVec3{0, 0, 0},
                                     morvane::MvVec3{inf, 0, 0}, morvane::MvVec3{0, 0, 1}}) {
        step.sheetNormal = n;
        const MvAnalysisResult r = resolve_cross_format({step, dxf});
        EXPECT_NE(r.alignment, NONE);
    }
}

TEST(HostileInput, ManyCirclesAgainstManyHoles) {
    // A thousand equal holes on a line in the model, five thousand equal
    // circles scattered in the drawing: the search ends at its limit.
    MvAnalysis a;
    a.sheetNormal = {0, 0, 1};
    a.sheetNormalKnown = 1;
    for (int i = 0; i < 1000; ++i) {
        MvHoleFeature h;
        h.diameter = 5;
        h.center = {7.0 * i, 0, 0};
        a.holes.push_back(h);
    }
    MvGeometryModel m;
    for (int i = 0; i < 5000; ++i)
        m.edges.push_back(round_edge(MV_EDGE_CIRCLE, (i * 7919) % 1000 * 1.3,
                                     (i * 104729) % 997 * 1.1, 2.5, 360));
    const MvAnalysisResult r = resolve_cross_format({features_from_step(a), features_from_dxf(m)});
    EXPECT_NE(r.alignment, NONE);
    EXPECT_NE(r.alignment, ALIGNED);
}

TEST(HostileInput, EmptyAndDegenerateSets) {
    EXPECT_EQ(resolve_cross_format({}).material.status, "keine Quelle");
    MvFeatureSet step;
    step.format = MV_SOURCE_STEP;
    step.hasSheetPlane = true;
    MvFeatureSet dxf;
    dxf.format = MV_SOURCE_DXF;
    const MvAnalysisResult r = resolve_cross_format({step, dxf, dxf, step});
    EXPECT_EQ(r.alignment, ALIGNMENT_UNCERTAIN);
    EXPECT_EQ(r.alignmentDetail, "no rigid match");
    // Every anchor of both sides at one point: no pair has a direction.
    MvHoleEvidence h;
    h.diameter.value = 4;
    step.holes = {h, h, h};
    dxf.holeCandidates = {h, h};
    step.points = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    dxf.points = step.points;
    EXPECT_EQ(resolve_cross_format({step, dxf}).alignment, ALIGNMENT_UNCERTAIN);
}

}  // namespace
