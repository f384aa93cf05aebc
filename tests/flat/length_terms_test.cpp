// Length terms, final status and confidences; flat contours and flange
// lengths from hand-made placements.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "flat/flat_work.h"

using namespace morvane;

namespace {

constexpr double kPi = 3.141592653589793;

MvGraphBend tree_bend(int id, int a, int b, int rank) {
    MvGraphBend bend;
    bend.id = id;
    bend.flangeA = a;
    bend.flangeB = b;
    bend.traversalEdge = true;
    bend.kSourceRank = rank;
    bend.axis = {0, 0, 1};
    bend.innerRadius = 2.0;
    bend.outerRadius = 4.0;
    bend.bendRotationAngle = 90.0;
    bend.bendAllowance = kPi / 2 * 3;
    return bend;
}

// A clean chain of `flanges` flanges joined by tree bends, all placed.
void clean_build(FlatWork& w, MvFlatBuild& b, int flanges, MvKFactorSource source) {
    const int rank = mv_k_source_rank(source);
    b.flat.kSource = source;
    b.flat.kFactor = 0.5;
    // This is the status a build carries before any rule is applied. The clean rows of the tests
    // expect finish_flat_pattern to leave it as it is, so it must follow the k source in the same
    // way as the expected values do.
    b.flat.status = source == DEFAULT_ESTIMATE ? ESTIMATED : source == GEOMETRY ? EXACT_GEOMETRY : PARAMETRIC;
    b.graph.thickness = 2.0;
    b.graph.thicknessConfidence = 0.9;
    b.graph.representation = "EXACT_ANALYTIC";
    b.graph.components = 1;
    b.graph.connected = true;
    b.graph.topology = TREE;
    for (int f = 0; f < flanges; ++f) {
        MvGraphFlange fl;
        fl.id = f;
        b.graph.flanges.push_back(fl);
    }
    // A chain of n flanges has n - 1 bends, bend i joining flanges i and i + 1. One rigid gap is
    // pushed for each bend, so rigidGaps[i] belongs to bends[i].
    for (int i = 0; i + 1 < flanges; ++i) {
        b.graph.bends.push_back(tree_bend(i, i, i + 1, rank));
        w.rigidGaps.push_back(0.0);
    }
    b.flat.placedFlanges = flanges;
    // One 100 by 40 rectangle stands for the whole blank whatever the flange count, since the
    // status rules under test do not need one contour per flange. Tests that check extents replace
    // it.
    b.flat.contours.push_back({{0, 0}, {100, 0}, {100, 40}, {0, 40}});
}

// The kind string alone tells the status rules which conflict they have, so the other fields keep
// their defaults.
MvFlatConflict conflict(const char* kind) {
    MvFlatConflict c;
    c.kind = kind;
    return c;
}

// Builds a closure from its two residuals only. The bend id need not name a bend of the graph: the
// seam test uses ids 4 to 6 on a build whose bends are 0 and 1.
MvClosureConstraint closure(int bendId, double position, double angle) {
    MvClosureConstraint c;
    c.bendId = bendId;
    c.positionResidual = position;
    c.angleResidual = angle;
    return c;
}

}  // namespace

// Each row starts from a clean build of three flanges and adds one or more faults. Rows with
// several faults pin the precedence: a split or partly placed sheet comes first, then an extra
// bend, then a failing cycle, then overlaps. A new rule needs a row that combines it with its
// neighbours in that order.
TEST(FinalStatus, RulesInOrder) {
    struct Case {
        const char* name;
        MvKFactorSource source;
        int components;
        int placedFlanges;  // of 3
        bool extraBend;
        int failingCycles;
        std::vector<MvClosureConstraint> closures;
        std::vector<MvFlatConflict> conflicts;
        int orphanSkins;
        MvFlatStatus status;
        const char* note;
        MvConfidence geometry;
        MvConfidence flat;
    };
    // Two rows share this note, a split graph and an unplaced flange, because one rule covers
    // both. Notes are compared as whole strings, so rewording one in the implementation means
    // changing it here too.
    const char* kConnect = "logical graph is not one connected sheet; unplaced flanges were not given a flat position";
    const char* kSeam = "a bend cycle meets only if one edge is cut; no seam was selected";
    // The two closed-cycle results differ by the angle residual: a position miss of 3.0 with an
    // angle of 5.0 asks for a seam, while the same miss with an angle of 25.0 means the cycle is
    // not planar. A failing cycle without any closure falls back to the seam result. Among
    // overlaps, a single "geometric" conflict outweighs adjacent ones listed before it.
    const std::vector<Case> cases{
        {"clean, supplied k", GEOMETRY, 1, 3, false, 0, {}, {}, 0, EXACT_GEOMETRY,
         "logical flanges placed; bend allowance uses bendRotationAngle and the supplied k-factor", HIGH, HIGH},
        {"clean, estimated k", DEFAULT_ESTIMATE, 1, 3, false, 0, {}, {}, 0, ESTIMATED,
         "logical flanges placed; bend allowance uses bendRotationAngle and an estimated k-factor", HIGH,
         CONFIDENCE_ESTIMATED},
        {"clean, material table", MATERIAL_TABLE, 1, 3, false, 0, {}, {}, 0, PARAMETRIC,
         "logical flanges placed; bend allowance uses bendRotationAngle and the supplied k-factor", HIGH, MEDIUM},
        {"two components beat everything", GEOMETRY, 2, 3, true, 1, {}, {conflict("geometric")}, 0,
         UNSUPPORTED_TOPOLOGY, kConnect, LOW, UNRESOLVED},
        {"unplaced flange", GEOMETRY, 1, 2, false, 0, {}, {}, 0, UNSUPPORTED_TOPOLOGY, kConnect, HIGH, UNRESOLVED},
        {"extra bend", GEOMETRY, 1, 3, true, 1, {closure(1, 3.0, 0.0)}, {}, 0, AMBIGUOUS_TOPOLOGY,
         "an extra bend between the same flanges does not repeat the traversal bend", LOW, UNRESOLVED},
        {"failing cycle beats conflicts", GEOMETRY, 1, 3, false, 1, {closure(1, 3.0, 5.0)},
         {conflict("geometric")}, 0, REQUIRES_SEAM, kSeam, LOW, UNRESOLVED},
        {"non-planar cycle", GEOMETRY, 1, 3, false, 1, {closure(1, 0.5, 1.0), closure(1, 3.0, 25.0)}, {}, 0,
         CLOSED_SHEET_STRUCTURE, "a real bend cycle does not lie in one plane; no seam was selected", LOW,
         UNRESOLVED},
        {"cycle not evaluated", GEOMETRY, 1, 3, false, 1, {}, {}, 0, REQUIRES_SEAM, kSeam, LOW, UNRESOLVED},
        {"adjacent overlaps only", GEOMETRY, 1, 3, false, 0, {},
         {conflict("adjacent-overlap"), conflict("algorithm-artifact")}, 0, UNSUPPORTED_TOPOLOGY,
         "adjacent flange overlap is classified as an unfolding artifact; flat contours remain unresolved", LOW,
         UNRESOLVED},
        {"one geometric overlap", GEOMETRY, 1, 3, false, 0, {},
         {conflict("adjacent-overlap"), conflict("geometric")}, 0, GEOMETRIC_CONFLICT,
         "flat contours overlap away from a shared bend", LOW, UNRESOLVED},
        {"sheet faces left out", GEOMETRY, 1, 3, false, 0, {}, {}, 2, UNSUPPORTED_TOPOLOGY,
         "sheet faces outside every logical flange were not given a flat position", LOW, UNRESOLVED},
    };
    for (const Case& c : cases) {
        FlatWork w;
        MvFlatBuild b;
        clean_build(w, b, 3, c.source);
        // The faults are written after clean_build, which would otherwise reset them. The
        // connected flag stays true even in the row with two components, so the status expected
        // there has to come from the component count.
        b.graph.components = c.components;
        b.flat.placedFlanges = c.placedFlanges;
        w.extraBend = c.extraBend;
        w.failingCycles = c.failingCycles;
        w.orphanSkins = c.orphanSkins;
        b.graph.closures = c.closures;
        b.flat.conflicts = c.conflicts;
        finish_flat_pattern(w, b);
        EXPECT_EQ(b.flat.status, c.status) << c.name;
        EXPECT_EQ(b.flat.note, c.note) << c.name;
        EXPECT_EQ(b.flat.geometryConfidence, c.geometry) << c.name;
        EXPECT_EQ(b.flat.flatConfidence, c.flat) << c.name;
        // The parameter confidence depends on the k source alone. It is checked on the failing
        // rows too, where the flat confidence drops to UNRESOLVED but this one must not move.
        EXPECT_EQ(b.flat.parameterConfidence, c.source == DEFAULT_ESTIMATE ? CONFIDENCE_ESTIMATED : MEDIUM)
            << c.name;
        // Only the two cycle results turn the topology into a closed loop. The extra bend row also
        // has a failing cycle, yet its topology must stay TREE because an earlier rule has decided
        // the status.
        const bool cycleRule = c.status == REQUIRES_SEAM || c.status == CLOSED_SHEET_STRUCTURE;
        EXPECT_EQ(b.graph.requiresSeam, c.status == REQUIRES_SEAM) << c.name;
        EXPECT_EQ(b.graph.topology, cycleRule ? CLOSED_SHEET_LOOP : TREE) << c.name;
        // The extra bend row carries a closure missed by 3.0, which would be a seam candidate
        // under the seam rule. None may be listed when another rule wins.
        if (!cycleRule) EXPECT_TRUE(b.graph.seams.empty()) << c.name;
        // Timings differ from run to run, so only their sign can be checked.
        EXPECT_GE(b.totalMs, 0.0);
        EXPECT_GE(b.checksMs, 0.0);
    }
}

// The geometry grade says where the structure had to be guessed: a refused
// bend caps it at MEDIUM; a child seated in the parent's far skin (one
// thickness from the parent's chosen side) still counts as seated.
TEST(FinalStatus, GeometryGradeOfGuessedAndSeatedStructure) {
    struct Case {
        const char* name;
        bool rejectedBend;
        double residual;  // of every traversal bend
        MvConfidence geometry;
    };
    // The thickness is 2.0 here. A residual of 2.0 is therefore exactly one thickness and keeps
    // HIGH, while the smaller residual of 1.0 matches neither skin and drops to MEDIUM: the grade
    // does not simply fall as the residual grows.
    const std::vector<Case> cases{
        {"clean", false, 0.0, HIGH},
        {"refused bend", true, 0.0, MEDIUM},
        {"seated in the far skin", false, 2.0, HIGH},
        {"not seated", false, 1.0, MEDIUM},
    };
    for (const Case& c : cases) {
        FlatWork w;
        MvFlatBuild b;
        clean_build(w, b, 3, GEOMETRY);
        if (c.rejectedBend) b.graph.rejectedBends.push_back("inner radius 2.00 outer radius 4.00");
        for (MvGraphBend& bend : b.graph.bends)
            if (bend.traversalEdge) bend.placementResidual = c.residual;
        finish_flat_pattern(w, b);
        EXPECT_EQ(b.flat.geometryConfidence, c.geometry) << c.name;
        // A lower grade must not touch the status, which stays that of a clean build with a
        // supplied k.
        EXPECT_EQ(b.flat.status, EXACT_GEOMETRY) << c.name;
    }
}

TEST(FinalStatus, SeamCandidatesOfMissedClosures) {
    FlatWork w;
    MvFlatBuild b;
    clean_build(w, b, 3, GEOMETRY);
    // The count is what triggers the seam rule; the closures below only supply its candidates.
    w.failingCycles = 1;
    // Closure 4 is within tolerance and gives no candidate. Closure 6 has no angle error at all,
    // so a position miss is enough on its own. Candidates keep the order of the closures.
    b.graph.closures = {closure(4, 0.5, 1.0), closure(5, 1.0, 3.0), closure(6, 3.0, 0.0)};
    finish_flat_pattern(w, b);
    EXPECT_EQ(b.flat.status, REQUIRES_SEAM);
    // An assertion that stops the test, since the next lines index both entries.
    ASSERT_EQ(b.graph.seams.size(), 2u);
    EXPECT_EQ(b.graph.seams[0].bendId, 5);
    EXPECT_EQ(b.graph.seams[1].bendId, 6);
    for (const MvSeamCandidate& s : b.graph.seams) {
        EXPECT_DOUBLE_EQ(s.confidence, 0.2);
        EXPECT_EQ(s.reason, "the two paths are parallel but do not meet; a later phase could cut here");
        EXPECT_EQ(s.decision, "edge kept; the sheet is not cut");
    }
}

TEST(FinalStatus, GeometryConfidenceCaps) {
    // Every row after the first changes one input that can cap the grade, so a failure points at a
    // single cap.
    struct Case {
        const char* name;
        double thicknessConfidence;
        double residual;
        const char* representation;
        MvConfidence expected;
    };
    // The clean row sits right at the limits: a thickness confidence of 0.8 still counts as high
    // and 0.79 does not, and a residual of 0.49 passes where 0.5 does not.
    const Case cases[] = {
        {"clean", 0.8, 0.49, "EXACT_ANALYTIC", HIGH},
        {"thickness below 0.8", 0.79, 0.0, "EXACT_ANALYTIC", MEDIUM},
        {"placement residual 0.5", 0.9, 0.5, "EXACT_ANALYTIC", MEDIUM},
        {"faceted", 0.9, 0.0, "FACETED", MEDIUM},
        {"healed", 0.9, 0.0, "HEALED_ANALYTIC", MEDIUM},
        {"approximated", 0.9, 0.0, "APPROXIMATED", MEDIUM},
    };
    for (const Case& c : cases) {
        FlatWork w;
        MvFlatBuild b;
        clean_build(w, b, 2, GEOMETRY);
        b.graph.thicknessConfidence = c.thicknessConfidence;
        b.graph.representation = c.representation;
        b.graph.bends[0].placementResidual = c.residual;
        // A non-tree bend's residual does not count.
        MvGraphBend extra = tree_bend(1, 0, 1, 4);
        extra.traversalEdge = false;
        // At 9.0 the residual is far over the 0.5 limit and is not one thickness either, so
        // counting it would turn the clean row MEDIUM.
        extra.placementResidual = 9.0;
        b.graph.bends.push_back(extra);
        finish_flat_pattern(w, b);
        EXPECT_EQ(b.flat.geometryConfidence, c.expected) << c.name;
        EXPECT_EQ(b.flat.status, EXACT_GEOMETRY) << c.name;
    }
}

TEST(LengthTerms, NamesValuesAndOrder) {
    FlatWork w;
    MvFlatBuild b;
    clean_build(w, b, 4, DEFAULT_ESTIMATE);
    b.graph.bodyExtent.x = 10;
    b.graph.bodyExtent.y = 20;
    b.graph.bodyExtent.z = 30;
    // The bounding span runs over all contours together: x from 0 to 112.5 and y from 0 to 40,
    // giving 112.5 long and 40 short. The empty contour in the middle must add nothing.
    b.flat.contours = {{{0, 0}, {30, 0}, {30, 40}}, {}, {{30, 0}, {112.5, 0}, {112.5, 10}, {40, 10}}};
    // Bend 0 with two intervals, bend 1 with none, bend 2 not a tree bend.
    b.graph.bends[0].lengthResult.source = "CYLINDRICAL_BEND_TOPOLOGY";
    // The contact length of 40 is deliberately not the sum of the intervals, 12.5 + 25 = 37.5, so
    // the test shows that the stored length is reported rather than recomputed.
    b.graph.bends[0].lengthResult.length = 40;
    b.graph.bends[0].lengthResult.flangeExtent = 41;
    MvBendInterval i0, i1;
    i0.start = 0;
    i0.end = 12.5;
    i0.length = 12.5;
    i1.start = 15;
    i1.end = 40;
    i1.length = 25;
    b.graph.bends[0].lengthResult.intervals = {i0, i1};
    b.graph.bends[1].lengthResult.source = "UNKNOWN";
    // Bend 2 still gets its contact length and flange extent terms, but being outside the tree it
    // is left out of the arc and allowance sums.
    b.graph.bends[2].traversalEdge = false;
    b.graph.bends[2].lengthResult.source = "SHARP_BEND_COMMON_BOUNDARY";
    // The 7.0 belongs to bend 2, which is no tree bend, so no gap term may show it. The negative
    // gap of bend 1 must come through with its sign.
    w.rigidGaps = {0.25, -0.5, 7.0};
    b.flat.placedFlanges = 4;
    finish_flat_pattern(w, b);

    // The order is part of what is tested: extents first, then the terms bend by bend with the
    // intervals after each bend's two lengths, then the sums, then the gaps. The values and notes
    // below are looked up by position in this list.
    const std::vector<std::string> names{"flat-long",
                                         "flat-short",
                                         "body-extent-x",
                                         "body-extent-y",
                                         "body-extent-z",
                                         "bend-contact-length-0",
                                         "flange-extent-along-bend-0",
                                         "bend-interval-0-0",
                                         "bend-interval-0-1",
                                         "bend-contact-length-1",
                                         "flange-extent-along-bend-1",
                                         "bend-contact-length-2",
                                         "flange-extent-along-bend-2",
                                         "bend-allowance-sum",
                                         "neutral-axis",
                                         "inside-arc",
                                         "outside-arc",
                                         "rigid-plus-allowance-check",
                                         "rigid-gap-bend-0",
                                         "rigid-gap-bend-1"};
    const std::vector<MvLengthTerm>& terms = b.flat.lengthTerms;
    ASSERT_EQ(terms.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(terms[i].name, names[i]) << i;

    const double A = kPi / 2;
    const double ba = kPi / 2 * 3;
    // The sums cover the two tree bends. The inside arc, 2*2*A = 6.283, plus the part beyond it,
    // 2*0.5*2*A = 3.142, equals the allowance sum 2*ba = 9.425. The check term is then 112.5 -
    // 9.425 = 103.075.
    const std::vector<double> values{112.5, 40, 10, 20, 30, 40, 41, 12.5, 25, 0, 0, 0, 0, 2 * ba,
                                     2 * 0.5 * 2 * A, 2 * 2 * A, 2 * 4 * A, 112.5 - 2 * ba, 0.25, -0.5};
    for (size_t i = 0; i < values.size(); ++i) EXPECT_NEAR(terms[i].millimeters, values[i], 1e-9) << names[i];

    EXPECT_EQ(terms[0].note, "FLAT_PATTERN_EXTENT bounding span of placed flange contours");
    EXPECT_EQ(terms[2].note, "BODY_EXTENT axis-aligned solid span");
    EXPECT_EQ(terms[5].note, "BEND_CONTACT_LENGTH source CYLINDRICAL_BEND_TOPOLOGY");
    EXPECT_EQ(terms[6].note, "FLANGE_EXTENT along the bend axis; not the bend contact length");
    EXPECT_EQ(terms[8].note, "COMMON_BOUNDARY interval 15.000000..40.000000");
    EXPECT_EQ(terms[13].note, "A*(insideRadius + k*thickness) on traversal bends");
    EXPECT_EQ(terms[14].note, "k*thickness*A, the allowance beyond the inside arc");
    EXPECT_EQ(terms[15].note, "insideRadius*A");
    EXPECT_EQ(terms[16].note, "outsideRadius*A");
    EXPECT_EQ(terms[17].note,
              "long span minus the allowance sum; equals rigid leg extent only when every allowance extends that "
              "axis");
    EXPECT_EQ(terms[18].note, "contour separation along the bend outward, after subtracting bend allowance");
}

TEST(LengthTerms, NoContourPointGivesZeroExtents) {
    FlatWork w;
    MvFlatBuild b;
    clean_build(w, b, 2, GEOMETRY);
    b.flat.contours = {{}, {}};
    // With no tree bend the sums have nothing to add, and the gap that clean_build stored for bend
    // 0 yields no term.
    for (MvGraphBend& bend : b.graph.bends) bend.traversalEdge = false;
    finish_flat_pattern(w, b);
    const std::vector<MvLengthTerm>& terms = b.flat.lengthTerms;
    ASSERT_EQ(terms.size(), 5u + 2u + 5u);  // extents, one bend's two terms, the sums; no gap terms
    EXPECT_EQ(terms[0].millimeters, 0.0);
    EXPECT_EQ(terms[1].millimeters, 0.0);
    // Terms 7 to 11 are the sums. The check among them is the long span less the allowances, here
    // 0 - 0.
    for (size_t i = 7; i < terms.size(); ++i) EXPECT_EQ(terms[i].millimeters, 0.0) << terms[i].name;
}

namespace {

// The outline is closed by repeating its first point, so a rectangle has five points.
Placed placed_rect(double x0, double x1, double height) {
    Placed p;
    p.placed = true;
    p.outline = {{x0, 0}, {x1, 0}, {x1, height}, {x0, height}, {x0, 0}};
    return p;
}

// A channel laid out along x: flanges 0..26, 30.712..82.712, 86.712..112.712
// with strips between them; bend lines across x.
void flat_channel(FlatWork& w, MvFlatBuild& b) {
    b.graph.connected = true;
    b.graph.components = 1;
    for (int f = 0; f < 3; ++f) {
        MvGraphFlange fl;
        fl.id = f;
        b.graph.flanges.push_back(fl);
    }
    for (int i = 0; i < 2; ++i) {
        MvGraphBend bend = tree_bend(i, i, i + 1, 0);
        // The setback is what turns flat widths into flange lengths: an end flange has one bend,
        // 26 + 4 = 30, and the middle one has two, 52 + 4 + 4 = 60.
        bend.setback = 4.0;
        b.graph.bends.push_back(bend);
    }
    w.placements = {placed_rect(0, 26, 40), placed_rect(30.712, 82.712, 40), placed_rect(86.712, 112.712, 40)};
    // Each strip shares its full 40 mm sides with the flanges next to it, which is what lets the
    // pieces join. The first is 30.712 - 26 = 4.712 wide, the allowance of tree_bend. The two
    // strips run round in opposite directions, so the join must accept either.
    w.allowanceStrips = {{{26, 0}, {26, 40}, {30.712, 40}, {30.712, 0}},
                         {{82.712, 40}, {82.712, 0}, {86.712, 0}, {86.712, 40}}};
    // Two consecutive points make one bend line, halfway across its strip: (26 + 30.712) / 2 =
    // 28.356. The second line runs the other way along y.
    b.flat.bendLines = {{28.356, 0}, {28.356, 40}, {84.712, 40}, {84.712, 0}};
}

}  // namespace

TEST(FlatContours, ChannelJoinsIntoOneBlankWithFlangeLengths) {
    FlatWork w;
    MvFlatBuild b;
    flat_channel(w, b);
    // A note set beforehand shows that the merge appends its own text after a separator and keeps
    // what was there.
    b.graph.graphNote = "graph";
    build_flat_contours(w, b);
    ASSERT_EQ(b.flat.contours.size(), 1u);
    // A merged contour belongs to no single flange and is marked -1.
    EXPECT_EQ(w.contourFlanges, std::vector<int>{-1});
    EXPECT_EQ(b.graph.graphNote, "graph; parallel open-profile allowance strips included in one closed blank contour");
    const std::vector<double> expected{30, 60, 30};  // widths plus the setbacks of their bends
    ASSERT_EQ(b.flat.flangeLengths.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(b.flat.flangeLengths[i], expected[i], 1e-9);
}

TEST(FlatContours, ConditionsOfTheMerge) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing; each edits its
        // own fresh channel.
        void (*change)(FlatWork&, MvFlatBuild&);
        size_t contours;
        size_t flangeLengths;
    };
    // Merging and flange lengths have separate conditions. Three contours mean that the flanges
    // stayed apart, one that they joined. Axes 5 degrees apart stop the merge but keep the
    // lengths, 30 degrees lose both, and clearing the bend lines loses the lengths while the blank
    // still joins.
    const Case cases[] = {
        {"axes 5 degrees apart",
         [](FlatWork&, MvFlatBuild& b) {
             // A unit vector tilted 5 degrees from z towards y.
             b.graph.bends[1].axis = {0, std::sin(5 * kPi / 180), std::cos(5 * kPi / 180)};
         },
         3, 3},
        {"axes 30 degrees apart",
         [](FlatWork&, MvFlatBuild& b) { b.graph.bends[1].axis = {0, 0.5, std::sqrt(0.75)}; }, 3, 0},
        {"extra bend closes a cycle",
         [](FlatWork&, MvFlatBuild& b) {
             // This bend joins flanges 0 and 2, so the chain 0-1-2 becomes a ring although the
             // traversal tree is unchanged.
             MvGraphBend extra = tree_bend(2, 0, 2, 0);
             extra.traversalEdge = false;
             b.graph.bends.push_back(extra);
         },
         3, 3},
        {"bend not in the tree", [](FlatWork&, MvFlatBuild& b) { b.graph.bends[1].traversalEdge = false; }, 3, 3},
        {"strip missing", [](FlatWork& w, MvFlatBuild&) { w.allowanceStrips[1].clear(); }, 3, 3},
        {"not connected", [](FlatWork&, MvFlatBuild& b) { b.graph.connected = false; }, 3, 3},
        {"flange outline of two points",
         [](FlatWork& w, MvFlatBuild&) { w.placements[2].outline.resize(2); }, 1, 2},
        // The remaining contours still join with the strips; the final status
        // reports the unplaced flange.
        {"flange unplaced", [](FlatWork& w, MvFlatBuild&) { w.placements[0].placed = false; }, 1, 2},
        {"strips that do not touch",
         [](FlatWork& w, MvFlatBuild&) { w.allowanceStrips[0] = {{26, 0}, {26, 30}, {30.712, 30}, {30.712, 0}}; }, 3,
         3},
        {"no bend line", [](FlatWork&, MvFlatBuild& b) { b.flat.bendLines.clear(); }, 1, 0},
    };
    for (const Case& c : cases) {
        FlatWork w;
        MvFlatBuild b;
        flat_channel(w, b);
        // The change has to fall between laying out the channel and building the contours, as the
        // contours are derived from the placements, strips and bends.
        c.change(w, b);
        build_flat_contours(w, b);
        EXPECT_EQ(b.flat.contours.size(), c.contours) << c.name;
        EXPECT_EQ(w.contourFlanges.size(), c.contours) << c.name;
        // Flanges left apart each keep their own contour, so the first must name a real flange and
        // the graph note must not speak of a joined blank.
        if (c.contours > 1) {
            EXPECT_NE(w.contourFlanges[0], -1) << c.name;
            EXPECT_EQ(b.graph.graphNote.find("closed blank"), std::string::npos) << c.name;
        }
        EXPECT_EQ(b.flat.flangeLengths.size(), c.flangeLengths) << c.name;
    }
}
