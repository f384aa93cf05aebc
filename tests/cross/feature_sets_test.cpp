// Feature sets of the model (from a hand-built analysis), of DXF drawings
// (from hand-built geometry models and from drawings read by the DXF reader)
// and of PDF drawings (from hand-built geometry models).
#include "drawings/feature_sets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cross_support.h"

using namespace morvane;

namespace {

// Builds an arc or circle edge marked as coming from a DXF file. edge_round puts start at (cx + r,
// cy) and end at (cx - r, cy) whatever the sweep, so a case that varies the sweep changes nothing
// but sweepDeg. The end points are therefore not those of a real arc unless the sweep is 180
// degrees; tests that need true ends go through the DXF text and its reader.
MvEdge arc_edge(double cx, double cy, double r, double sweep, MvEdgeKind kind = MV_EDGE_ARC) {
    MvEdge e = cross_support::edge_round(kind, cx, cy, r, sweep);
    e.provenance.format = MV_SOURCE_DXF;
    e.provenance.file = "d.dxf";
    e.provenance.reader = "Morvane DXF entity reader";
    e.provenance.confidence = 0.9;
    e.provenance.detail = "ASCII entity";
    return e;
}

// Wraps bare edges as a drawing. The edge order is kept, which matters to the tests that look at
// point positions and at the order of slots.
MvGeometryModel dxf_model(const std::vector<MvEdge>& edges) {
    MvGeometryModel m;
    m.source.path = "d.dxf";
    m.source.format = MV_SOURCE_DXF;
    m.edges = edges;
    return m;
}

// Follows one analysis through features_from_step with every kind of record filled in, then reads
// the set back field by field. The plate gives outline, holes and slot; the lines below add what
// plate_analysis leaves out.
TEST(StepFeatures, PlateAnalysis) {
    fixtures::PlateSpec spec = fixtures::plate_with_features_spec();
    MvAnalysis a = cross_support::plate_analysis(spec);
    // Replaces the EXACT_ANALYTIC that plate_analysis sets. An exact representation leaves no note
    // (see the next test), while this one must appear as the first note.
    a.representation = "HEALED_ANALYTIC";
    a.importNotes = {"polygon loops rewritten"};
    // The order and the spelling of the kinds both matter. S235JR must win over DC04, which is
    // also descriptive but later and does not become a second source. Stahl has its kind in lower
    // case, so it must turn up neither as a material nor as an annotation.
    a.materials = {{"S235JR", "DescriptiveRepresentationItem", "item #12"},
                   {"Bracket", "Product.name", "product #3"},
                   {"DC04", "DescriptiveRepresentationItem", "item #14"},
                   {"Stahl", "descriptiverepresentationitem", "item #15"},
                   {"Part 7", "Product.name", "product #4"}};
    MvBendCandidate bend;
    bend.angle = 90;
    bend.radiused = 1;
    bend.innerRadius = 2;
    bend.outerRadius = 4;
    bend.confidence = 0.7;
    bend.evidence = "cylinder pair";
    a.bends.push_back(bend);
    // The second bend keeps the radii 2 and 4 in its record and differs in this flag alone. Its
    // inner radius must still come out with state 0, so the flag decides whether radii are taken
    // over, not whether the numbers are zero.
    bend.radiused = 0;
    a.bends.push_back(bend);
    // One default stepped hole is enough: its presence adds the last of the expected notes, and no
    // field of it is filled in.
    a.steppedHoles.resize(1);

    const MvFeatureSet s = features_from_step(a);
    EXPECT_EQ(s.format, MV_SOURCE_STEP);
    EXPECT_EQ(s.source, "plate.step");
    EXPECT_TRUE(s.hasSheetPlane);
    EXPECT_EQ(s.sheetNormal.z, 1.0);
    EXPECT_EQ(s.notes,
              (std::vector<std::string>{"HEALED_ANALYTIC", "polygon loops rewritten",
                                        "STEP stepped-hole candidates remain in the B-rep pass"}));
    // Two skins with four outline edges each, and both ends of each edge: 2 * 4 * 2 = 16. Corners
    // shared by neighbouring edges are counted again, not merged.
    EXPECT_EQ(s.points.size(), 16u);

    EXPECT_EQ(s.thickness.state, 1);
    EXPECT_EQ(s.thickness.level, 1);
    EXPECT_TRUE(s.thickness.known);
    // The value comes from the candidate that selectedThickness points at, index 0 in
    // plate_analysis; that candidate's evidence text becomes the locator of the source.
    EXPECT_EQ(s.thickness.value, 2.0);
    EXPECT_EQ(s.thickness.unit, "mm");
    EXPECT_EQ(s.thickness.status, "eine Quelle");
    ASSERT_EQ(s.thickness.sources.size(), 1u);
    EXPECT_EQ(s.thickness.sources[0].reader, "OCCT B-Rep");
    EXPECT_EQ(s.thickness.sources[0].locator, "two opposed plane faces");
    EXPECT_EQ(s.thickness.sources[0].detail, "opposing skin faces");
    EXPECT_DOUBLE_EQ(s.thickness.sources[0].confidence, 0.9);

    // The first descriptive item is the material; product names are kept
    // as annotations; kinds compare exactly.
    EXPECT_EQ(s.material.value, "S235JR");
    EXPECT_EQ(s.material.state, 1);
    EXPECT_EQ(s.material.status, "eine Quelle");
    ASSERT_EQ(s.material.sources.size(), 1u);
    EXPECT_EQ(s.material.sources[0].reader, "STEP DescriptiveRepresentationItem");
    EXPECT_EQ(s.material.sources[0].locator, "item #12");
    EXPECT_DOUBLE_EQ(s.material.sources[0].confidence, 0.95);
    EXPECT_EQ(s.material.sources[0].detail, "S235JR");
    ASSERT_EQ(s.annotations.size(), 2u);
    EXPECT_EQ(s.annotations[0].id, "step-product");
    EXPECT_EQ(s.annotations[1].text, "Part 7");
    EXPECT_EQ(s.annotations[0].provenance.detail, "product name, not a material grade");

    // The bounds come from the edges. z reaches 2 because plate_analysis draws the outline twice,
    // at z = 0 and at z = t; with one skin alone the extent in z would be 0.
    EXPECT_EQ(s.extent.x.value, 100.0);
    EXPECT_EQ(s.extent.y.value, 50.0);
    EXPECT_EQ(s.extent.z.value, 2.0);
    EXPECT_EQ(s.extent.note, "folded solid bounds, not a drawing dimension");
    EXPECT_EQ(s.extent.z.sources[0].reader, "OCCT edge bounds");

    ASSERT_EQ(s.holes.size(), 4u);
    // plate_analysis sets no text on its holes, so this locator is put together from the diameter,
    // printed with six decimals. A change of that format shows up here.
    EXPECT_EQ(s.holes[1].provenance.locator, "closed circular wire, diameter 6.500000");
    EXPECT_EQ(s.holes[1].diameter.value, 6.5);
    EXPECT_TRUE(s.holes[1].through);
    EXPECT_EQ(s.holes[1].diameter.sources[0].reader, "OCCT B-Rep inner wire");
    ASSERT_EQ(s.slots.size(), 1u);
    EXPECT_EQ(s.slots[0].width.value, 8.0);
    EXPECT_EQ(s.slots[0].length.value, 20.0);
    EXPECT_EQ(s.slots[0].endRadius.value, 4.0);
    EXPECT_EQ(s.slots[0].provenance.locator,
              "stadium wire, width from side lines, length from end arcs");

    ASSERT_EQ(s.bends.size(), 2u);
    EXPECT_EQ(s.bends[0].angle.unit, "deg");
    EXPECT_EQ(s.bends[0].innerRadius.value, 2.0);
    EXPECT_EQ(s.bends[0].outerRadius.state, 1);
    EXPECT_FALSE(s.bends[1].radiused);
    EXPECT_EQ(s.bends[1].innerRadius.state, 0);
    EXPECT_EQ(s.bends[1].provenance.locator, "cylinder pair");
}

// 400 edges offer 800 points, more than the set keeps. The first 600 are taken in edge order, so
// the last one is the end of edge 299, at (299, 1). No thickness, material or sheet normal is
// given, and each must stay unset instead of getting a default value.
TEST(StepFeatures, NothingSelectedAndPointCap) {
    MvAnalysis a;
    a.representation = "EXACT_ANALYTIC";
    for (int i = 0; i < 400; ++i)
        a.geometry.edges.push_back(cross_support::edge_line(i, 0, 0, i, 1, 0));
    const MvFeatureSet s = features_from_step(a);
    EXPECT_TRUE(s.notes.empty());
    EXPECT_EQ(s.thickness.state, 0);
    EXPECT_EQ(s.thickness.status, "");
    EXPECT_EQ(s.material.state, 0);
    ASSERT_EQ(s.points.size(), 600u);
    EXPECT_EQ(s.points[599].x, 299.0);
    EXPECT_EQ(s.points[599].y, 1.0);
    EXPECT_FALSE(s.hasSheetPlane);

    // Without edges there are no bounds, so the note that explains the extent must be missing too.
    const MvFeatureSet empty = features_from_step(MvAnalysis{});
    EXPECT_EQ(empty.extent.x.state, 0);
    EXPECT_EQ(empty.extent.note, "");
}

// Holes of a bent part carry two places: the centre in the folded solid and the one on the flat.
// Hole 1 lies 20 along the second leg. With r = 2, t = 2 and k = 0.5 that leg starts at 30 - 4 +
// 4.712 - 4 = 26.712 on the blank, so flatX is about 46.712, while its folded centre is (29, 20,
// 28).
TEST(StepFeatures, FlatCentresOfABentPart) {
    const cross_support::BentModel m =
        cross_support::bent_model(cross_support::channel_with_leg_holes(), 0.5);
    const MvFeatureSet s = features_from_step(m.analysis, m.flat);
    EXPECT_TRUE(s.flatAnchors);
    ASSERT_EQ(s.holes.size(), 4u);
    for (size_t i = 0; i < s.holes.size(); ++i) {
        EXPECT_TRUE(s.holes[i].onFlat) << i;
        EXPECT_EQ(s.holes[i].flatX, m.flat.holes[i].x) << i;
        EXPECT_EQ(s.holes[i].flatY, m.flat.holes[i].y) << i;
        // The solid's centre stays as the analysis gives it.
        EXPECT_EQ(s.holes[i].z, m.analysis.holes[i].center[2]) << i;
    }
    // The contour repeats its first corner to close the rectangle, and that repeat is kept: four
    // corners give five points.
    EXPECT_EQ(s.flatPoints.size(), 5u);
    EXPECT_EQ(s.flatPoints[2].x, m.flat.contours[0][2].x);
    // Everything else is the one-argument set.
    const MvFeatureSet plain = features_from_step(m.analysis);
    EXPECT_FALSE(plain.flatAnchors);
    EXPECT_FALSE(plain.holes[0].onFlat);
    EXPECT_EQ(s.points.size(), plain.points.size());
    EXPECT_EQ(s.holes[2].diameter.sources.size(), plain.holes[2].diameter.sources.size());
}

// A flat record belongs to the analysis hole whose index is its id minus 1, and it counts only if
// size and position fit as well. Each case spoils one thing in an otherwise matching flat and
// states which holes still get a flat place.
TEST(StepFeatures, FlatRecordsThatBelongToNoOpening) {
    const cross_support::BentModel base =
        cross_support::bent_model(cross_support::channel_with_leg_holes(), 0.5);
    struct Case {
        const char* name;
        void (*edit)(MvFlatPattern&);
        // One entry per hole of the analysis, not per flat record. In the case "left out" the
        // record with id 3 moves to position 1 and must still reach hole 2, so matching by
        // position would fail.
        std::vector<bool> onFlat;
        bool flatAnchors;
    };
    const Case cases[] = {
        {"left out",
         [](MvFlatPattern& f) { f.holes.erase(f.holes.begin() + 1); },
         {true, false, true, true},
         true},
        {"another size",
         [](MvFlatPattern& f) { f.holes[2].diameter += 0.5; },
         {true, true, false, true},
         true},
        {"id out of range",
         [](MvFlatPattern& f) {
             // Valid ids here run from 1 to 4. Zero and five are the nearest values outside, so
             // holes 0 and 3 lose their records while the other two keep theirs.
             f.holes[0].id = 0;
             f.holes[3].id = 5;
         },
         {false, true, true, false},
         true},
        {"id repeated",
         [](MvFlatPattern& f) { f.holes[1].id = 1; },
         {true, false, true, true},
         true},
        {"not finite",
         [](MvFlatPattern& f) { f.holes[3].x = std::nan(""); },
         {true, true, true, false},
         true},
        {"nothing placed",
         [](MvFlatPattern& f) { f.holes.clear(); },
         {false, false, false, false},
         false},
        // A planar blank (no unfolded bend) is compared as the solid lies.
        {"no unfolded bend",
         [](MvFlatPattern& f) { f.placedBendLines = 0; },
         {false, false, false, false},
         false},
    };
    for (const Case& c : cases) {
        // Each case edits its own copy; otherwise the changes of one case would carry over into
        // the next.
        MvFlatPattern flat = base.flat;
        c.edit(flat);
        const MvFeatureSet s = features_from_step(base.analysis, flat);
        EXPECT_EQ(s.flatAnchors, c.flatAnchors) << c.name;
        // Flat points and anchors come and go together. In "nothing placed" and "no unfolded bend"
        // the contour is still there with its five corners, yet none may be taken over when no
        // hole is anchored.
        EXPECT_EQ(s.flatPoints.empty(), !c.flatAnchors) << c.name;
        for (size_t i = 0; i < c.onFlat.size(); ++i)
            EXPECT_EQ(s.holes[i].onFlat, c.onFlat[i]) << c.name << " hole " << i;
    }

    // A flat with very many contour corners is sampled over all of them.
    MvFlatPattern many = base.flat;
    // Each corner's x is the number of its contour, so a sampled point tells where it came from.
    // Of the 1500 corners, indices 0, 3, ..., 1497 are kept, and 1497 is corner 497 of contour 2.
    // Taking just the first 500 would leave x = 0 at the end.
    many.contours.assign(3, std::vector<MvFlatPoint>(500));
    for (size_t c = 0; c < 3; ++c)
        for (size_t i = 0; i < 500; ++i) many.contours[c][i] = {double(c), double(i)};
    const MvFeatureSet s = features_from_step(base.analysis, many);
    ASSERT_EQ(s.flatPoints.size(), 500u);  // every third corner
    EXPECT_EQ(s.flatPoints.back().x, 2.0);
}

// A circle in a drawing may be something other than a hole, so it goes to holeCandidates with
// level 2 and holes stays empty. Two arcs of nearly half a turn, with like radii and centres far
// enough apart, make a slot; arcs left over are counted in a note.
TEST(DxfFeatures, CirclesAreCandidatesAndArcPairsAreSlots) {
    MvEdge circle = arc_edge(1, 2, 3, 360, MV_EDGE_CIRCLE);
    const MvFeatureSet one = features_from_dxf(dxf_model({circle}));
    EXPECT_EQ(one.format, MV_SOURCE_DXF);
    EXPECT_EQ(one.thickness.status, "2D vectors do not state a wall thickness");
    EXPECT_TRUE(one.holes.empty());
    ASSERT_EQ(one.holeCandidates.size(), 1u);
    const MvHoleEvidence& h = one.holeCandidates[0];
    EXPECT_EQ(h.diameter.value, 6.0);
    EXPECT_EQ(h.diameter.level, 2);
    EXPECT_EQ(h.diameter.state, 1);
    EXPECT_EQ(h.diameter.status,
              "DXF circle requires a STEP/topology match before it can be treated as a hole");
    EXPECT_EQ(h.provenance.reader, "DXF CIRCLE candidate");
    EXPECT_EQ(h.provenance.detail, "ASCII entity");
    EXPECT_TRUE(one.slots.empty());
    EXPECT_TRUE(one.notes.empty());
    EXPECT_EQ(one.extent.note, "drawing bounds in the DXF plane");
    EXPECT_EQ(one.extent.z.state, 0);

    struct Case {
        const char* name;
        std::vector<MvEdge> arcs;
        size_t slots;
        std::string note;
    };
    // Sweeps of 150 and 210 degrees still pair, 149 does not. An arc of 149 degrees is still
    // counted as unclassified, while arcs of 30 degrees are dropped without a note. Radii of 5 and
    // 5.4 are already too far apart to be the two ends of one slot.
    const std::vector<Case> cases = {
        {"half arcs 20 apart", {arc_edge(0, 0, 5, 180), arc_edge(20, 0, 5, 180)}, 1, ""},
        {"half arcs 1 apart",
         {arc_edge(0, 0, 5, 180), arc_edge(1, 0, 5, 180)},
         0,
         "2 DXF arcs were not classified as holes or slots"},
        {"sweeps at the bounds", {arc_edge(0, 0, 5, 150), arc_edge(20, 0, 5, 210)}, 1, ""},
        {"sweep too small",
         {arc_edge(0, 0, 5, 149), arc_edge(20, 0, 5, 180)},
         0,
         "2 DXF arcs were not classified as holes or slots"},
        {"radii too different",
         {arc_edge(0, 0, 5, 180), arc_edge(20, 0, 5.4, 180)},
         0,
         "2 DXF arcs were not classified as holes or slots"},
        {"short arcs not counted", {arc_edge(0, 0, 5, 30), arc_edge(20, 0, 5, 30)}, 0, ""},
    };
    for (const Case& c : cases) {
        const MvFeatureSet s = features_from_dxf(dxf_model(c.arcs));
        EXPECT_EQ(s.slots.size(), c.slots) << c.name;
        EXPECT_EQ(s.notes.empty() ? "" : s.notes[0], c.note) << c.name;
    }

    const MvFeatureSet s =
        features_from_dxf(dxf_model({arc_edge(0, 0, 5, 180), arc_edge(20, 0, 5, 180)}));
    ASSERT_EQ(s.slots.size(), 1u);
    EXPECT_EQ(s.slots[0].width.value, 10.0);
    // The length runs over both round ends: 20 between the centres plus a radius of 5 at each end
    // gives 30.
    EXPECT_EQ(s.slots[0].length.value, 30.0);
    EXPECT_EQ(s.slots[0].endRadius.value, 5.0);
    EXPECT_EQ(s.slots[0].center.x, 10.0);
    // The direction is the vector from one arc centre to the other and is not scaled to length 1,
    // unlike the unit direction that plate_analysis gives its slots.
    EXPECT_EQ(s.slots[0].direction.x, 20.0);
    EXPECT_EQ(s.slots[0].provenance.reader, "DXF arc pair");
    EXPECT_EQ(s.slots[0].width.status, "eine Quelle");
}

// Arcs written in pieces, read by the DXF reader.
TEST(DxfFeatures, ArcPiecesOfOneCircleAreJoined) {
    using cross_support::arc;
    using cross_support::split_arc;
    // The second placement mirrors, turns by 30 degrees and moves, but leaves the scale at 1, so
    // both placements share the same expected diameters, widths and lengths and differ in the
    // centres alone.
    const cross_support::Placement asIs, mirrored{30.0, 5.0, -7.0, true};
    struct Case {
        const char* name;
        std::string body;  // in plate coordinates
        size_t circles;
        size_t slots;
        std::string note;
    };
    // The cases are built anew for each placement because their text already holds placed
    // coordinates. The quarter arcs sweep 90 degrees, too little for a slot end by themselves, so
    // a slot proves that they were joined. The gap of 1 degree at radius 5 is about 0.087 wide and
    // must not be bridged. The two meeting circles touch at (0, 5) but have different centres, so
    // a shared end point is not enough.
    auto cases = [](const cross_support::Placement& p) {
        return std::vector<Case>{
            {"slot ends in two quarter arcs",
             split_arc(p, 60, 35, 5, -90, 90, 2) + split_arc(p, 30, 35, 5, 90, 270, 2), 0, 1, ""},
            {"slot ends in three pieces",
             split_arc(p, 60, 35, 5, -90, 90, 3) + split_arc(p, 30, 35, 5, 90, 270, 3), 0, 1, ""},
            {"circle in two halves", split_arc(p, 10, 10, 4, 0, 360, 2), 1, 0, ""},
            {"circle in four quarters", split_arc(p, 10, 10, 4, 30, 390, 4), 1, 0, ""},
            {"pieces with a gap",
             arc(p, 60, 35, 5, -90, 0) + arc(p, 60, 35, 5, 1, 90) + arc(p, 30, 35, 5, 90, 270), 0,
             0, "3 DXF arcs were not classified as holes or slots"},
            {"pieces of two circles meeting", arc(p, 0, 0, 5, 0, 90) + arc(p, 0, 10, 5, 270, 360),
             0, 0, "2 DXF arcs were not classified as holes or slots"},
            // Two pieces begin where one ends: which continues it is not
            // known, so none does.
            {"branching pieces",
             arc(p, 60, 35, 5, -90, 0) + arc(p, 60, 35, 5, 0, 90) + arc(p, 60, 35, 5, 0, 45) +
                 arc(p, 30, 35, 5, 90, 270),
             0, 0, "4 DXF arcs were not classified as holes or slots"},
        };
    };
    for (const cross_support::Placement& p : {asIs, mirrored}) {
        for (const Case& c : cases(p)) {
            const MvFeatureSet s =
                features_from_dxf(cross_support::read_dxf(cross_support::dxf_of(c.body)));
            const std::string name = std::string(c.name) + (p.mirror ? " mirrored" : "");
            EXPECT_EQ(s.holeCandidates.size(), c.circles) << name;
            EXPECT_EQ(s.slots.size(), c.slots) << name;
            EXPECT_EQ(s.notes.empty() ? "" : s.notes[0], c.note) << name;
            if (c.circles == 1) {
                EXPECT_NEAR(s.holeCandidates[0].diameter.value, 8.0, 1e-6) << name;
                double x, y;
                // The expected centre goes through the same placement as the drawing. Mirrored,
                // (10, 10) becomes (-10, 10), is turned to about (-13.660, 3.660) and moved to
                // (-8.660, -3.340). The coordinates are written with nine decimals, which is why
                // the comparison allows 1e-6.
                cross_support::place(p, 10, 10, x, y);
                EXPECT_NEAR(s.holeCandidates[0].x, x, 1e-6) << name;
                EXPECT_NEAR(s.holeCandidates[0].y, y, 1e-6) << name;
                EXPECT_EQ(s.holeCandidates[0].provenance.reader, "DXF CIRCLE candidate") << name;
            }
            if (c.slots == 1) {
                // The centre is midway between the end arcs' centres.
                double x, y;
                cross_support::place(p, 45, 35, x, y);
                EXPECT_NEAR(s.slots[0].center.x, x, 1e-6) << name;
                EXPECT_NEAR(s.slots[0].center.y, y, 1e-6) << name;
                EXPECT_NEAR(s.slots[0].width.value, 10.0, 1e-6) << name;
                EXPECT_NEAR(s.slots[0].length.value, 40.0, 1e-6) << name;
            }
        }
    }
}

// The pair around (106, 0) is written first and the pair around (0, 56) second, so the smaller
// centre x in front shows that the slots are sorted and not left in drawing order.
TEST(DxfFeatures, SlotsSortedByCentreAndPointCap) {
    std::vector<MvEdge> edges = {arc_edge(100, 0, 3, 180), arc_edge(112, 0, 3, 180),
                                 arc_edge(0, 50, 3, 180), arc_edge(0, 62, 3, 180)};
    for (int i = 0; i < 700; ++i) edges.push_back(cross_support::edge_line(i, 0, 0, i + 1, 0, 0));
    const MvFeatureSet s = features_from_dxf(dxf_model(edges));
    ASSERT_EQ(s.slots.size(), 2u);
    EXPECT_LT(s.slots[0].center.x, s.slots[1].center.x);
    ASSERT_EQ(s.points.size(), 600u);
    EXPECT_EQ(s.points[599].x, 595.0);
    // The bounds cover all edges, not just the capped points: they run from -3 to 700, the end of
    // the last line.
    EXPECT_EQ(s.extent.x.value, 703.0);  // arc ends at x = -3 count, their bulges do not
}

// Takes the plate the whole way: spec to DXF text, to a temporary file, through the reader and
// into features. The absence of notes means that both end arcs were used up by the slot; the
// straight outline and slot sides are not reported as leftovers.
TEST(DxfFeatures, BlankReadByTheDxfReader) {
    const fixtures::PlateSpec spec = fixtures::plate_with_features_spec();
    const MvGeometryModel m = cross_support::read_dxf(cross_support::blank_dxf(spec, {}));
    const MvFeatureSet s = features_from_dxf(m);
    EXPECT_EQ(s.holeCandidates.size(), 4u);
    ASSERT_EQ(s.slots.size(), 1u);
    EXPECT_NEAR(s.slots[0].width.value, 8.0, 1e-6);
    EXPECT_NEAR(s.slots[0].length.value, 20.0, 1e-6);
    EXPECT_NEAR(s.slots[0].center.x, 80.0, 1e-6);
    EXPECT_NEAR(s.extent.x.value, 100.0, 1e-6);
    EXPECT_NEAR(s.extent.y.value, 50.0, 1e-6);
    EXPECT_TRUE(s.notes.empty());

    // An unreadable drawing states nothing.
    const MvFeatureSet none = features_from_dxf(import_dxf("/nonexistent/blank.dxf"));
    // The format is stated even when nothing could be read, so an empty set can still be told
    // apart by its kind of source.
    EXPECT_EQ(none.format, MV_SOURCE_DXF);
    EXPECT_TRUE(none.holeCandidates.empty());
    EXPECT_EQ(none.extent.x.state, 0);
    EXPECT_TRUE(none.points.empty());
}

// Pieces of a curve (a SPLINE's, as the reader writes them) along a circle
// of radius r around (cx, cy), from one angle to the next (degrees).
void add_curve_pieces(std::vector<MvEdge>& edges, double cx, double cy, double r,
                      const std::vector<double>& angles) {
    // A run of n angles gives n - 1 pieces, and angles may fall as well as rise, which reverses
    // the pieces. Only the two ends are set, with no centre, radius or sweep, so the circle has to
    // be found from the end points.
    for (size_t i = 0; i + 1 < angles.size(); ++i) {
        const double a = angles[i] * M_PI / 180, b = angles[i + 1] * M_PI / 180;
        MvEdge e = cross_support::edge_line(cx + r * std::cos(a), cy + r * std::sin(a), 0,
                                            cx + r * std::cos(b), cy + r * std::sin(b), 0);
        e.kind = MV_EDGE_SPLINE;
        // The number counts all edges so far, not those of this run, so ids stay unique when
        // several runs are added to one list.
        e.id = "dxf-spline-" + std::to_string(edges.size() + 1);
        e.provenance.file = "d.dxf";
        e.provenance.locator = e.id;
        edges.push_back(e);
    }
}

// Returns n + 1 angles including both ends; n must be at least 1, as it divides. Multiplying
// before dividing makes the last angle land on `to`, so that runs meet: steps(240, 120, 30) goes
// down by 4 degrees and ends at 120.
std::vector<double> steps(double from, double to, int n) {
    std::vector<double> a;
    for (int i = 0; i <= n; ++i) a.push_back(from + (to - from) * i / n);
    return a;
}

// Closed loops of curve pieces are circles only when they go once round one
// circle; a loop that runs out and back along it, or goes round twice, is an
// unclassified closed curve. A piece shorter than the joining distance is a
// point of its loop.
TEST(DxfFeatures, CurveLoopsGoOnceRoundTheirCircle) {
    // The two bad loops have piece counts that keep their passes from sharing all corners: 40
    // pieces out and 37 back, and 173 pieces over two turns, where 360 degrees falls in the middle
    // of a piece. The tiny piece spans 0.0000127 degrees, at radius 2.25 about 0.0000005 long. The
    // open run stops 10 degrees short and, unlike a closed loop, is not even noted.
    struct Case {
        const char* name;
        std::vector<std::vector<double>> runs;  // angles of each run of pieces
        size_t holes;
        std::vector<std::string> notes;
    } cases[] = {
        {"once round", {steps(0, 360, 90)}, 1, {}},
        {"once round in three runs, one reversed",
         {steps(0, 120, 30), steps(240, 120, 30), steps(240, 360, 30)}, 1, {}},
        {"with a piece of half a micrometre",
         {steps(0, 100, 25), {100, 100.0000127}, steps(100.0000127, 360, 65)}, 1, {}},
        {"out and back", {steps(0, 180, 40), steps(180, 0, 37)}, 0,
         {"1 DXF arcs or closed curves were not classified as holes or slots"}},
        {"twice round", {steps(0, 720, 173)}, 0,
         {"1 DXF arcs or closed curves were not classified as holes or slots"}},
        {"open", {steps(0, 350, 90)}, 0, {}},
    };
    for (const Case& c : cases) {
        std::vector<MvEdge> edges;
        for (const std::vector<double>& run : c.runs) add_curve_pieces(edges, 40, 30, 2.25, run);
        const MvFeatureSet s = features_from_dxf(dxf_model(edges));
        ASSERT_EQ(s.holeCandidates.size(), c.holes) << c.name;
        if (c.holes) {
            EXPECT_NEAR(s.holeCandidates[0].x, 40, 1e-6) << c.name;
            EXPECT_NEAR(s.holeCandidates[0].y, 30, 1e-6) << c.name;
            // The chords' ends lie on the circle.
            EXPECT_NEAR(s.holeCandidates[0].diameter.value, 4.5, 1e-6) << c.name;
            EXPECT_EQ(s.holeCandidates[0].provenance.file, "d.dxf");
            EXPECT_EQ(s.holeCandidates[0].provenance.reader, "DXF CIRCLE candidate");
        }
        // The whole list is compared, so an extra note fails as well. A rejected loop counts as 1,
        // however many pieces it has.
        EXPECT_EQ(s.notes, c.notes) << c.name;
    }
}

// Builds a dimension as read from PDF text. The label serves as locator too, so a feature made
// from it can be traced back to the words on the page.
MvDimension dim(const std::string& label, double value, const std::string& unit,
                bool hasValue = true) {
    MvDimension d;
    d.id = "d" + label;
    d.label = label;
    d.value = value;
    d.hasValue = hasValue;
    d.unit = unit;
    d.provenance.format = MV_SOURCE_PDF;
    d.provenance.reader = "PDF text";
    d.provenance.locator = label;
    return d;
}

TEST(PdfFeatures, MaterialDimensionsBendNotesAndWeight) {
    MvGeometryModel m;
    m.source.path = "d.pdf";
    m.source.format = MV_SOURCE_PDF;
    morvane::MvMaterialNote note{"S235JR", {}};
    note.provenance.reader = "PDF material text";
    m.materialNotes = {note, morvane::MvMaterialNote{"DC01", {}}};
    // Two of these are angles, but just the one with words in front of the number becomes a bend;
    // the bare 45° stays a plain dimension. All three remain in the list of dimensions.
    m.dimensions = {dim("NACH OBEN 90°", 90, "deg"), dim("45°", 45, "deg"), dim("120", 120, "mm")};
    MvAnnotation w;
    w.text = "Gewicht 1,2";
    w.provenance.detail = "weight is not thickness";
    m.annotations = {w};

    const MvFeatureSet s = features_from_pdf(m);
    EXPECT_EQ(s.format, MV_SOURCE_PDF);
    EXPECT_EQ(s.source, "d.pdf");
    EXPECT_EQ(s.thickness.status, "no thickness text; a weight is not a thickness");
    // The first material note wins. DC01 is passed over without becoming a second source or
    // changing the status to a conflict.
    EXPECT_EQ(s.material.value, "S235JR");
    EXPECT_EQ(s.material.status, "eine Quelle");
    ASSERT_EQ(s.material.sources.size(), 1u);
    EXPECT_EQ(s.material.sources[0].reader, "PDF material text");
    EXPECT_EQ(s.dimensions.size(), 3u);
    EXPECT_EQ(s.annotations.size(), 1u);
    ASSERT_EQ(s.bends.size(), 1u);
    EXPECT_EQ(s.bends[0].angle.value, 90.0);
    EXPECT_EQ(s.bends[0].angle.unit, "deg");
    EXPECT_EQ(s.bends[0].label, "NACH OBEN 90°");
    EXPECT_FALSE(s.bends[0].radiused);
    EXPECT_EQ(s.notes,
              (std::vector<std::string>{
                  "PDF weight was kept as a note and was not used as thickness",
                  "PDF vectors stay in page space and are not read as millimetre features"}));

    // With no weight among the annotations the first note drops out, while the one about page
    // space is given for a PDF without any content too.
    MvGeometryModel plain;
    plain.source.path = "e.pdf";
    const MvFeatureSet e = features_from_pdf(plain);
    EXPECT_EQ(e.material.state, 0);
    EXPECT_EQ(e.notes,
              (std::vector<std::string>{
                  "PDF vectors stay in page space and are not read as millimetre features"}));
}

}  // namespace
