// Alignment of a DXF blank to the model's plate and the confirmation of the
// model's holes and slots: placements of the blank, drawings at another
// scale, extra, moved and resized circles, symmetric and large hole patterns.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cross_support.h"
#include "drawings/cross_format.h"
#include "drawings/feature_sets.h"

using namespace morvane;
using cross_support::Placement;

namespace {

MvAnalysisResult align(const fixtures::PlateSpec& spec, const std::string& dxfText) {
    const MvGeometryModel dxf = cross_support::read_dxf(dxfText);
    EXPECT_TRUE(dxf.error.empty()) << dxf.error;
    return resolve_cross_format(
        {features_from_step(cross_support::plate_analysis(spec)), features_from_dxf(dxf)});
}

bool has_warning(const MvAnalysisResult& r, const std::string& w) {
    for (const std::string& s : r.warnings)
        if (s == w) return true;
    return false;
}

bool has_warning_prefix(const MvAnalysisResult& r, const std::string& w) {
    for (const std::string& s : r.warnings)
        if (s.rfind(w, 0) == 0) return true;
    return false;
}

std::string all_warnings(const MvAnalysisResult& r) {
    std::string s;
    for (const std::string& w : r.warnings) s += "[" + w + "] ";
    return s;
}

struct PlacementCase {
    const char* name;
    Placement placement;
};

class BlankPlacements : public testing::TestWithParam<PlacementCase> {};

TEST_P(BlankPlacements, AlignAndConfirmEveryFeature) {
    const fixtures::PlateSpec spec = fixtures::plate_with_features_spec();
    const Placement& p = GetParam().placement;
    const MvAnalysisResult r = align(spec, cross_support::blank_dxf(spec, p));

    ASSERT_EQ(r.alignment, ALIGNED) << r.alignmentDetail << " " << all_warnings(r);
    EXPECT_EQ(r.matchedFeatures, 5);
    EXPECT_LT(r.residualMm, 0.01);
    EXPECT_NEAR(r.alignmentConfidence, 0.95, 1e-12);
    EXPECT_EQ(r.alignmentDetail, "features matched=5 holes=4 slots=1");
    EXPECT_FALSE(has_warning_prefix(r, "DXF_CIRCLE_UNVERIFIED")) << all_warnings(r);
    EXPECT_FALSE(has_warning_prefix(r, "ALIGNMENT_SEARCH_LIMIT"));

    // The accepted map lays every model hole onto its placed drawing circle,
    // and mirrors exactly when the blank was mirrored.
    const double det = r.modelToDrawing[0][0] * r.modelToDrawing[1][1] -
                       r.modelToDrawing[0][1] * r.modelToDrawing[1][0];
    EXPECT_NEAR(std::fabs(det), 1.0, 1e-9);
    EXPECT_EQ(det < 0, p.mirror);
    ASSERT_EQ(r.holes.size(), spec.holes.size());
    for (size_t i = 0; i < r.holes.size(); ++i) {
        const MvHoleEvidence& h = r.holes[i];
        double ex, ey;
        cross_support::place(p, spec.holes[i].x, spec.holes[i].y, ex, ey);
        const double x = r.modelToDrawing[0][0] * h.x + r.modelToDrawing[0][1] * h.y +
                         r.modelToDrawing[0][2] * h.z + r.drawingOffset[0];
        const double y = r.modelToDrawing[1][0] * h.x + r.modelToDrawing[1][1] * h.y +
                         r.modelToDrawing[1][2] * h.z + r.drawingOffset[1];
        EXPECT_NEAR(x, ex, 0.01);
        EXPECT_NEAR(y, ey, 0.01);
        EXPECT_EQ(h.diameter.level, MV_LEVEL_ACCEPTED);
        EXPECT_EQ(h.diameter.status, "CONFIRMED BY MULTIPLE SOURCES");
        ASSERT_EQ(h.diameter.sources.size(), 2u);
        EXPECT_EQ(h.diameter.sources[1].reader, "DXF CIRCLE candidate");
    }
    ASSERT_EQ(r.slots.size(), 1u);
    for (const MvNumber* n : {&r.slots[0].width, &r.slots[0].length, &r.slots[0].endRadius}) {
        EXPECT_EQ(n->status, "CONFIRMED BY MULTIPLE SOURCES");
        EXPECT_EQ(n->level, MV_LEVEL_ACCEPTED);
        ASSERT_EQ(n->sources.size(), 2u);
        EXPECT_EQ(n->sources[1].reader, "DXF arc pair");
    }
    EXPECT_DOUBLE_EQ(r.confirmedFraction, 1.0);
}

INSTANTIATE_TEST_SUITE_P(
    Cross, BlankPlacements,
    testing::Values(PlacementCase{"as_drawn", {}},
                    PlacementCase{"turned_30_and_moved", {30.0, 250.0, -40.0}},
                    PlacementCase{"mirrored", {0.0, 0.0, 0.0, true}},
                    PlacementCase{"mirrored_turned_and_moved", {-75.0, -12.5, 300.0, true}}),
    [](const testing::TestParamInfo<PlacementCase>& i) { return std::string(i.param.name); });

// Rotates a point about a unit axis through the origin (Rodrigues).
::MvVec3 turn(const ::MvVec3& p, const double axis[3], double deg) {
    const double a = deg * M_PI / 180.0, c = std::cos(a), s = std::sin(a);
    const double k = axis[0] * p[0] + axis[1] * p[1] + axis[2] * p[2];
    const double cx = axis[1] * p[2] - axis[2] * p[1];
    const double cy = axis[2] * p[0] - axis[0] * p[2];
    const double cz = axis[0] * p[1] - axis[1] * p[0];
    return {p[0] * c + cx * s + axis[0] * k * (1 - c), p[1] * c + cy * s + axis[1] * k * (1 - c),
            p[2] * c + cz * s + axis[2] * k * (1 - c)};
}

TEST(Alignment, PlateLyingInAnyPlaneOfTheModel) {
    const double r = 1.0 / std::sqrt(3.0);
    const double axes[][3] = {{1, 0, 0}, {0, 1, 0}, {r, r, r}, {0, 0, 1}};
    const double degs[] = {90.0, -90.0, 37.0, 180.0};
    const fixtures::PlateSpec spec = fixtures::plate_with_features_spec();
    const MvGeometryModel dxf =
        cross_support::read_dxf(cross_support::blank_dxf(spec, {20.0, 5.0, 6.0}));
    for (size_t c = 0; c < 4; ++c) {
        MvAnalysis a = cross_support::plate_analysis(spec);
        a.sheetNormal = turn(a.sheetNormal, axes[c], degs[c]);
        for (MvHoleFeature& h : a.holes) h.center = turn(h.center, axes[c], degs[c]);
        for (MvSlotFeature& sl : a.slots) sl.center = turn(sl.center, axes[c], degs[c]);
        for (MvEdge& e : a.geometry.edges) {
            const ::MvVec3 s0 = turn({e.start.x, e.start.y, e.start.z}, axes[c], degs[c]);
            const ::MvVec3 s1 = turn({e.end.x, e.end.y, e.end.z}, axes[c], degs[c]);
            e.start = {s0[0], s0[1], s0[2]};
            e.end = {s1[0], s1[1], s1[2]};
        }
        const MvAnalysisResult res =
            resolve_cross_format({features_from_step(a), features_from_dxf(dxf)});
        ASSERT_EQ(res.alignment, ALIGNED) << c << " " << res.alignmentDetail;
        EXPECT_EQ(res.matchedFeatures, 5) << c;
        EXPECT_LT(res.residualMm, 0.01) << c;
        EXPECT_FALSE(has_warning_prefix(res, "DXF_CIRCLE_UNVERIFIED")) << c;
    }
}

TEST(Alignment, DistancesAtHalfScaleAreAUnitConflict) {
    // Hole and slot sizes as in the model, every distance halved.
    const fixtures::PlateSpec spec = fixtures::plate_with_features_spec();
    Placement half;
    half.scale = 0.5;
    half.sizeScale = 2.0;
    const MvAnalysisResult r = align(spec, cross_support::blank_dxf(spec, half));
    EXPECT_EQ(r.alignment, UNIT_CONFLICT) << r.alignmentDetail;
    EXPECT_EQ(r.alignmentDetail, "distance scale 0.500000");
    EXPECT_TRUE(has_warning(r, "UNIT_CONFLICT"));
    EXPECT_EQ(r.matchedFeatures, 0);
    EXPECT_EQ(r.alignmentConfidence, 0.0);
    EXPECT_EQ(r.holes[0].diameter.status, "eine Quelle");
}

TEST(Alignment, OnlyAClearlyOtherScaleIsAUnitConflict) {
    // Every distance scaled, hole and slot sizes as in the model.
    struct Case {
        double scale;
        MvAlignmentStatus status;
    };
    const Case cases[] = {{2.0, UNIT_CONFLICT},        {10.0, UNIT_CONFLICT},
                          {25.4, UNIT_CONFLICT},       {0.1, UNIT_CONFLICT},
                          {1.0 / 25.4, UNIT_CONFLICT}, {1.2, UNIT_CONFLICT},
                          {0.85, UNIT_CONFLICT},       {1.05, ALIGNMENT_UNCERTAIN},
                          {0.93, ALIGNMENT_UNCERTAIN}, {1.09, ALIGNMENT_UNCERTAIN}};
    const fixtures::PlateSpec spec = fixtures::plate_with_features_spec();
    for (const Case& c : cases) {
        Placement p{12.0, 3.0, -4.0};
        p.scale = c.scale;
        p.sizeScale = 1.0 / c.scale;
        const MvAnalysisResult r = align(spec, cross_support::blank_dxf(spec, p));
        EXPECT_EQ(r.alignment, c.status) << c.scale << " " << r.alignmentDetail;
        if (c.status == UNIT_CONFLICT)
            EXPECT_NEAR(std::stod(r.alignmentDetail.substr(15)), c.scale, 1e-5 * c.scale)
                << c.scale;
        else
            EXPECT_EQ(r.alignmentDetail, "no rigid match") << c.scale;
    }
}

TEST(Alignment, ScatteredDistanceRatiosAreNoUnitConflict) {
    // Four holes of distinct diameters; in the drawing two of them lie
    // elsewhere (as the holes of a bent flange lie in the flat blank): the
    // ratios scatter around a median 20 percent off.
    MvFeatureSet model, drawing;
    model.format = MV_SOURCE_STEP;
    model.hasSheetPlane = true;
    model.sheetNormal = {0, 0, 1};
    drawing.format = MV_SOURCE_DXF;
    const double modelAt[4][2] = {{0, 0}, {40, 0}, {0, 30}, {40, 30}};
    const double drawnAt[4][2] = {{0, 0}, {52, 0}, {0, 30}, {40, 45}};
    for (int i = 0; i < 4; ++i) {
        MvHoleEvidence h;
        h.diameter.known = true;
        h.diameter.value = 4.0 + i;
        h.x = modelAt[i][0];
        h.y = modelAt[i][1];
        model.holes.push_back(h);
        h.x = drawnAt[i][0];
        h.y = drawnAt[i][1];
        drawing.holeCandidates.push_back(h);
    }
    const MvAnalysisResult r = resolve_cross_format({model, drawing});
    EXPECT_EQ(r.alignment, ALIGNMENT_UNCERTAIN) << r.alignmentDetail;
    EXPECT_EQ(r.alignmentDetail, "no rigid match");
    EXPECT_FALSE(has_warning(r, "UNIT_CONFLICT"));
}

TEST(Alignment, DrawingScaledAsAWholeFindsNoCompatibleFeatures) {
    // No halved diameter equals another hole's diameter.
    fixtures::PlateSpec spec = fixtures::plate_with_features_spec();
    spec.holes = {{15.0, 15.0, 5.0}, {15.0, 35.0, 7.0}, {40.0, 25.0, 12.0}, {60.0, 12.0, 4.2}};
    Placement half;
    half.scale = 0.5;
    const MvAnalysisResult r = align(spec, cross_support::blank_dxf(spec, half));
    EXPECT_EQ(r.alignment, ALIGNMENT_UNCERTAIN) << r.alignmentDetail;
    EXPECT_EQ(r.alignmentDetail, "no rigid match");
    EXPECT_TRUE(has_warning(r, "ALIGNMENT_UNCERTAIN"));
    EXPECT_TRUE(has_warning(r,
                            "DXF_CIRCLE_UNVERIFIED: 4 circle(s) could not be matched because "
                            "STEP/DXF alignment is unresolved"));
}

TEST(Alignment, ExtraCircleIsReportedUnverified) {
    const fixtures::PlateSpec spec = fixtures::plate_with_features_spec();
    const MvAnalysisResult r =
        align(spec, cross_support::blank_dxf(spec, {30.0, 20.0, 5.0}, {{85.0, 10.0, 4.0}}));
    ASSERT_EQ(r.alignment, ALIGNED) << r.alignmentDetail;
    EXPECT_EQ(r.matchedFeatures, 5);
    EXPECT_LT(r.residualMm, 0.01);
    EXPECT_TRUE(
        has_warning(r,
                    "DXF_CIRCLE_UNVERIFIED: 1 circle(s) have no matching STEP opening and were not "
                    "counted as holes"))
        << all_warnings(r);
}

TEST(Alignment, OneDrawnHoleMovedAtTheSameScaleIsUncertainNotAUnitConflict) {
    fixtures::PlateSpec drawn = fixtures::plate_with_features_spec();
    drawn.holes[2].x += 1.6;
    const MvAnalysisResult r =
        align(fixtures::plate_with_features_spec(), cross_support::blank_dxf(drawn, {}));
    EXPECT_EQ(r.alignment, ALIGNMENT_UNCERTAIN) << r.alignmentDetail;
    EXPECT_EQ(r.alignmentDetail, "no rigid match");
    EXPECT_FALSE(has_warning(r, "UNIT_CONFLICT"));
    EXPECT_TRUE(has_warning(r, "ALIGNMENT_UNCERTAIN"));
}

TEST(Alignment, DrawnHoleWithinReachStillConfirms) {
    fixtures::PlateSpec drawn = fixtures::plate_with_features_spec();
    drawn.holes[2].x += 1.5;
    const MvAnalysisResult r =
        align(fixtures::plate_with_features_spec(), cross_support::blank_dxf(drawn, {}));
    ASSERT_EQ(r.alignment, ALIGNED) << r.alignmentDetail;
    EXPECT_EQ(r.matchedFeatures, 5);
    EXPECT_NEAR(r.residualMm, 1.5 / 5, 1e-6);
    EXPECT_NEAR(r.alignmentConfidence, 0.95, 1e-12);
    for (const MvHoleEvidence& h : r.holes) EXPECT_EQ(h.diameter.level, MV_LEVEL_ACCEPTED);
}

TEST(Alignment, CircleOfAnotherDiameterDoesNotConfirm) {
    // A circle drawn where the model has a hole, but 0.09 mm larger: the hole
    // is not confirmed, and the circle is named as the hole drawn at another
    // diameter rather than as a circle without any opening.
    fixtures::PlateSpec drawn = fixtures::plate_with_features_spec();
    drawn.holes[1].diameter += 0.09;
    const MvAnalysisResult r =
        align(fixtures::plate_with_features_spec(), cross_support::blank_dxf(drawn, {}));
    ASSERT_EQ(r.alignment, ALIGNED) << r.alignmentDetail;
    EXPECT_EQ(r.matchedFeatures, 4);
    EXPECT_EQ(r.holes[1].diameter.status, "DXF circle of another diameter");
    EXPECT_EQ(r.holes[1].diameter.level, MV_LEVEL_KEPT_APART);
    EXPECT_EQ(r.holes[1].diameter.detail, "6.5 vs 6.59");
    EXPECT_EQ(r.holes[1].diameter.sources.size(), 1u);
    EXPECT_EQ(r.holes[0].diameter.status, "CONFIRMED BY MULTIPLE SOURCES");
    EXPECT_TRUE(has_warning(r,
                            "HOLE_DIAMETER_CONFLICT: 1 STEP hole(s) are drawn in the DXF at "
                            "another diameter: 6.5 mm drawn as 6.59 mm (1)"))
        << all_warnings(r);
    EXPECT_FALSE(has_warning_prefix(r, "DXF_CIRCLE_UNVERIFIED")) << all_warnings(r);

    // The same circle moved out of reach is a circle without an opening.
    drawn.holes[1].x += 1.6;
    const MvAnalysisResult far =
        align(fixtures::plate_with_features_spec(), cross_support::blank_dxf(drawn, {}));
    ASSERT_EQ(far.alignment, ALIGNED) << far.alignmentDetail;
    EXPECT_EQ(far.holes[1].diameter.status, "eine Quelle");
    EXPECT_EQ(far.holes[1].diameter.level, MV_LEVEL_ACCEPTED);
    EXPECT_TRUE(
        has_warning(far,
                    "DXF_CIRCLE_UNVERIFIED: 1 circle(s) have no matching STEP opening and were not "
                    "counted as holes"));
    EXPECT_FALSE(has_warning_prefix(far, "HOLE_DIAMETER_CONFLICT")) << all_warnings(far);
}

TEST(Alignment, SlotOutOfPlaceIsMarked) {
    fixtures::PlateSpec drawn = fixtures::plate_with_features_spec();
    drawn.slots[0].y -= 10.0;
    const MvAnalysisResult r =
        align(fixtures::plate_with_features_spec(), cross_support::blank_dxf(drawn, {}));
    // The slot has a compatible drawn partner out of reach: no transform
    // covers it.
    EXPECT_EQ(r.alignment, ALIGNMENT_UNCERTAIN);

    // With a drawn slot of another length the holes align and the model's
    // slot stays unconfirmed.
    drawn = fixtures::plate_with_features_spec();
    drawn.slots[0].length += 1.0;
    const MvAnalysisResult r2 =
        align(fixtures::plate_with_features_spec(), cross_support::blank_dxf(drawn, {}));
    ASSERT_EQ(r2.alignment, ALIGNED);
    EXPECT_EQ(r2.matchedFeatures, 4);
    EXPECT_EQ(r2.slots[0].width.level, MV_LEVEL_KEPT_APART);
    EXPECT_EQ(r2.slots[0].width.status, "no DXF position match");
    EXPECT_EQ(r2.slots[0].length.status, "eine Quelle");
}

TEST(Alignment, ModelWithoutSheetPlane) {
    const fixtures::PlateSpec spec = fixtures::plate_with_features_spec();
    MvAnalysis a = cross_support::plate_analysis(spec);
    a.sheetNormalKnown = 0;
    const MvGeometryModel dxf = cross_support::read_dxf(cross_support::blank_dxf(spec, {}));
    const MvAnalysisResult r =
        resolve_cross_format({features_from_step(a), features_from_dxf(dxf)});
    EXPECT_EQ(r.alignment, ALIGNMENT_UNCERTAIN);
    EXPECT_EQ(r.alignmentDetail, "no sheet plane");
    ASSERT_GE(r.warnings.size(), 2u);
    EXPECT_EQ(r.warnings[0], "ALIGNMENT_UNCERTAIN");
    EXPECT_EQ(r.warnings[1],
              "DXF_CIRCLE_UNVERIFIED: 4 circle(s) could not be matched because STEP/DXF alignment "
              "is unresolved");
}

TEST(Alignment, TwoEqualHolesOnASymmetricBlankAreAmbiguous) {
    fixtures::PlateSpec spec;
    spec.length = 60;
    spec.width = 20;
    spec.holes = {{10, 10, 6}, {50, 10, 6}};
    const MvAnalysisResult r = align(spec, cross_support::blank_dxf(spec, {10.0, 3.0, 4.0}));
    EXPECT_EQ(r.alignment, ALIGNMENT_AMBIGUOUS) << r.alignmentDetail;
    EXPECT_TRUE(r.ambiguous);
    EXPECT_EQ(r.matchedFeatures, 2);
    EXPECT_DOUBLE_EQ(r.alignmentConfidence, 0.4);
    EXPECT_EQ(
        r.alignmentDetail.rfind("identical features do not select a transform; contour hits ", 0),
        0u);
    EXPECT_TRUE(has_warning(r, "ALIGNMENT_AMBIGUOUS"));
    // Either transform lays each hole on a drawn circle of its diameter: the
    // diameters are confirmed whichever is right.
    for (const MvHoleEvidence& h : r.holes) {
        EXPECT_EQ(h.diameter.status, "CONFIRMED BY MULTIPLE SOURCES");
        EXPECT_EQ(h.diameter.sources.size(), 2u);
    }
    EXPECT_FALSE(has_warning_prefix(r, "DXF_CIRCLE_UNVERIFIED")) << all_warnings(r);
}

TEST(Alignment, PlateWithSlotEndsDrawnInPieces) {
    // Some writers draw each end of a slot as two quarter arcs.
    const fixtures::PlateSpec spec = cross_support::slotted_plate();
    for (const Placement& p : {Placement{}, Placement{0.0, 0.0, 0.0, true}}) {
        const MvAnalysisResult r = align(spec, cross_support::blank_dxf(spec, p, {}, 2));
        ASSERT_EQ(r.alignment, ALIGNED) << r.alignmentDetail << " " << all_warnings(r);
        EXPECT_EQ(r.matchedFeatures, 4);
        EXPECT_LT(r.residualMm, 0.01);
        EXPECT_EQ(r.slots[0].width.status, "CONFIRMED BY MULTIPLE SOURCES");
        EXPECT_TRUE(r.warnings.empty()) << all_warnings(r);
    }
}

// The accepted map lays each flat hole of the model onto its circle of the
// placed blank.
void expect_flat_holes_on_circles(const MvAnalysisResult& r, const cross_support::BentModel& m,
                                  const fixtures::PlateSpec& blank, const Placement& p) {
    ASSERT_TRUE(r.flatFrame);
    for (size_t i = 0; i < blank.holes.size(); ++i) {
        double ex, ey;
        cross_support::place(p, blank.holes[i].x, blank.holes[i].y, ex, ey);
        const double fx = m.flat.holes[i].x, fy = m.flat.holes[i].y;
        EXPECT_NEAR(r.modelToDrawing[0][0] * fx + r.modelToDrawing[0][1] * fy + r.drawingOffset[0],
                    ex, 0.01)
            << i;
        EXPECT_NEAR(r.modelToDrawing[1][0] * fx + r.modelToDrawing[1][1] * fy + r.drawingOffset[1],
                    ey, 0.01)
            << i;
    }
}

// A bent part against its flat blank: the model's holes lie on three legs,
// the blank has them unfolded.
TEST(Alignment, BentPartAlignsThroughItsFlatPattern) {
    const fixtures::BentSpec spec = cross_support::channel_with_leg_holes();
    const cross_support::BentModel m = cross_support::bent_model(spec, 0.5);
    const fixtures::PlateSpec blank = cross_support::bent_blank(spec, 0.5);
    const Placement placements[] = {
        {}, {30.0, -80.0, 12.0}, {0.0, 5.0, 5.0, true}, {200.0, 1.0, 2.0, true}};
    for (const Placement& p : placements) {
        const MvGeometryModel dxf = cross_support::read_dxf(cross_support::blank_dxf(blank, p));
        // As the folded solid lies, the holes of the legs do not fit the blank.
        const MvAnalysisResult solid =
            resolve_cross_format({features_from_step(m.analysis), features_from_dxf(dxf)});
        EXPECT_EQ(solid.alignment, ALIGNMENT_UNCERTAIN) << solid.alignmentDetail;
        EXPECT_FALSE(solid.flatFrame);

        const MvAnalysisResult r =
            resolve_cross_format({features_from_step(m.analysis, m.flat), features_from_dxf(dxf)});
        ASSERT_EQ(r.alignment, ALIGNED) << r.alignmentDetail << " " << all_warnings(r);
        EXPECT_TRUE(r.flatFrame);
        EXPECT_EQ(r.matchedFeatures, 4);
        EXPECT_LT(r.residualMm, 0.01);
        EXPECT_EQ(r.alignmentDetail, "features matched=4 holes=4 slots=0 on the flat pattern");
        EXPECT_TRUE(r.warnings.empty()) << all_warnings(r);
        for (const MvHoleEvidence& h : r.holes)
            EXPECT_EQ(h.diameter.status, "CONFIRMED BY MULTIPLE SOURCES");
        // The map takes flat points onto the drawing, mirrored exactly when
        // the blank was drawn seen from the other side.
        const double det = r.modelToDrawing[0][0] * r.modelToDrawing[1][1] -
                           r.modelToDrawing[0][1] * r.modelToDrawing[1][0];
        EXPECT_EQ(det < 0, p.mirror);
        expect_flat_holes_on_circles(r, m, blank, p);
    }
}

TEST(Alignment, SymmetricHolesOfABentPartArePlacedByTheFlatOutline) {
    // Two equal holes, one on each wall of a channel, lie symmetrically on
    // the blank; a stepped notch in one corner of the blank tells the two
    // placements apart, when the flat's outline is compared with the blank's.
    fixtures::BentSpec spec = cross_support::channel_with_leg_holes();
    spec.holes = {{0, 15.0, 10.0, 6.0}, {2, 15.0, 10.0, 6.0}};
    cross_support::BentModel m = cross_support::bent_model(spec, 0.5);
    const fixtures::PlateSpec blank = cross_support::bent_blank(spec, 0.5);
    const double L = blank.length, W = blank.width;
    const std::vector<MvFlatPoint> outline = {{0, 0},       {L, 0},      {L, W},       {20, W},
                                              {20, W - 5},  {15, W - 5}, {15, W - 10}, {10, W - 10},
                                              {10, W - 15}, {5, W - 15}, {5, W - 20},  {0, W - 20}};
    m.flat.contours = {outline};
    m.flat.contours[0].push_back(outline[0]);
    for (const Placement& p : {Placement{}, Placement{0.0, 0.0, 0.0, true}, Placement{150, 3, 3}}) {
        std::string body;
        for (size_t i = 0; i < outline.size(); ++i) {
            const MvFlatPoint &a = outline[i], &b = outline[(i + 1) % outline.size()];
            body += cross_support::line(p, a.x, a.y, b.x, b.y);
        }
        for (const auto& h : blank.holes) body += cross_support::circle(p, h.x, h.y, h.diameter);
        const MvAnalysisResult r = resolve_cross_format(
            {features_from_step(m.analysis, m.flat),
             features_from_dxf(cross_support::read_dxf(cross_support::dxf_of(body)))});
        ASSERT_EQ(r.alignment, ALIGNED) << r.alignmentDetail << " " << all_warnings(r);
        EXPECT_EQ(r.alignmentDetail, "contour matched=2 holes=2 slots=0 on the flat pattern");
        // Each hole is laid on its own circle.
        expect_flat_holes_on_circles(r, m, blank, p);
    }
}

TEST(Alignment, BentPartWhoseFlatLeftOutOrMisplacedAHole) {
    const fixtures::BentSpec spec = cross_support::channel_with_leg_holes();
    const std::string dxf = cross_support::blank_dxf(cross_support::bent_blank(spec, 0.5), {});

    // A hole the flat left out is not compared, and the user is told.
    cross_support::BentModel m = cross_support::bent_model(spec, 0.5);
    m.flat.holes.erase(m.flat.holes.begin() + 2);
    const MvAnalysisResult r = resolve_cross_format(
        {features_from_step(m.analysis, m.flat), features_from_dxf(cross_support::read_dxf(dxf))});
    ASSERT_EQ(r.alignment, ALIGNED) << r.alignmentDetail << " " << all_warnings(r);
    EXPECT_EQ(r.matchedFeatures, 3);
    EXPECT_EQ(r.holes[2].diameter.status, "eine Quelle");
    EXPECT_EQ(r.holes[3].diameter.status, "CONFIRMED BY MULTIPLE SOURCES");
    EXPECT_EQ(r.warnings,
              (std::vector<std::string>{
                  "DXF_CIRCLE_UNVERIFIED: 1 circle(s) have no matching STEP opening and were not "
                  "counted as holes",
                  "STEP_OPENING_NOT_ON_FLAT: 1 model opening(s) have no place on the flat pattern "
                  "and were not compared with the DXF"}));

    // A flat that lays one leg 3 mm off is not rigidly the blank: nothing is
    // confirmed.
    m = cross_support::bent_model(spec, 0.5);
    m.flat.holes[3].x += 3.0;
    const MvAnalysisResult off = resolve_cross_format(
        {features_from_step(m.analysis, m.flat), features_from_dxf(cross_support::read_dxf(dxf))});
    EXPECT_EQ(off.alignment, ALIGNMENT_UNCERTAIN) << off.alignmentDetail;
    for (const MvHoleEvidence& h : off.holes) EXPECT_EQ(h.diameter.status, "eine Quelle");
}

// A perforated panel: a grid of equal holes and one slot that fixes the
// placement.
fixtures::PlateSpec panel(int cols, int rows) {
    fixtures::PlateSpec spec;
    spec.length = cols * 10.0 + 40.0;
    spec.width = rows * 10.0 + 20.0;
    for (int i = 0; i < cols; ++i)
        for (int j = 0; j < rows; ++j)
            spec.holes.push_back({15.0 + 10.0 * i, 15.0 + 10.0 * j, 4.0});
    spec.slots.push_back({cols * 10.0 + 25.0, 20.0, 16.0, 6.0, 90.0});
    return spec;
}

TEST(Alignment, PanelOfAFewDozenEqualHolesIsSearchedInFull) {
    const fixtures::PlateSpec spec = panel(6, 6);
    const MvAnalysisResult r = align(spec, cross_support::blank_dxf(spec, {-40.0, 7.0, 9.0}));
    ASSERT_EQ(r.alignment, ALIGNED) << r.alignmentDetail;
    EXPECT_EQ(r.matchedFeatures, 37);
    EXPECT_LT(r.residualMm, 0.01);
    EXPECT_FALSE(has_warning_prefix(r, "ALIGNMENT_SEARCH_LIMIT")) << all_warnings(r);
    EXPECT_FALSE(has_warning_prefix(r, "DXF_CIRCLE_UNVERIFIED")) << all_warnings(r);
}

TEST(Alignment, LargePanelEndsWithinItsWorkLimit) {
    const fixtures::PlateSpec spec = panel(20, 10);
    const MvAnalysisResult r = align(spec, cross_support::blank_dxf(spec, {120.0, 7.0, 9.0, true}));
    ASSERT_EQ(r.alignment, ALIGNED) << r.alignmentDetail << " " << all_warnings(r);
    EXPECT_EQ(r.matchedFeatures, 201);
    EXPECT_LT(r.residualMm, 0.01);
    for (const MvHoleEvidence& h : r.holes) EXPECT_EQ(h.diameter.level, MV_LEVEL_ACCEPTED);
}

TEST(Alignment, PanelWithoutDistinctFeatureIsAmbiguousOrSearchLimited) {
    fixtures::PlateSpec spec = panel(12, 9);
    spec.slots.clear();
    const MvAnalysisResult r = align(spec, cross_support::blank_dxf(spec, {15.0, 1.0, 2.0}));
    // A symmetric grid on a symmetric outline cannot select one transform;
    // what matters is that the search ends with an answer.
    EXPECT_NE(r.alignment, NONE);
    EXPECT_NE(r.alignment, UNIT_CONFLICT);
}

// A box blank symmetric in both axes, after a maker's 2 mm box with corner
// tabs: a cross-shaped outline 740.451 x 604.426 centred on the origin, a
// rectangular cutout in each quadrant, and 120 holes of diameters 4, 4.2,
// 5.3, 7.1, 11 and 16 in orbits of the blank's symmetry (four images of a
// hole off the axes, two of one on an axis), so that the blank laid as it is,
// mirrored in x, mirrored in y and turned half round puts every hole on a
// hole of its diameter.
struct BoxBlank {
    std::vector<std::vector<MvFlatPoint>> loops;  // the outline, then the cutouts; closed
    std::vector<fixtures::Hole> holes;            // as the model has them
    std::vector<double> drawn;                    // the diameter each is drawn at
};

enum class Redrawn {
    none,         // every hole drawn at its diameter
    sixteen,      // 16 of the 40 holes of 4.2 mm drawn at 1.5 mm
    whole_class,  // all 40 holes of 4.2 mm drawn at 1.5 mm
};

BoxBlank symmetric_box_blank(Redrawn redrawn) {
    const double X = 740.451 / 2, Y = 604.426 / 2, bx = 250.0, by = 190.0;
    BoxBlank b;
    b.loops.push_back({{-bx, -Y}, {bx, -Y}, {bx, -by}, {X, -by}, {X, by}, {bx, by}, {bx, Y},
                       {-bx, Y}, {-bx, by}, {-X, by}, {-X, -by}, {-bx, -by}, {-bx, -Y}});
    for (double sx : {1.0, -1.0})
        for (double sy : {1.0, -1.0}) {
            const double x0 = sx * 130, x1 = sx * 170, y0 = sy * 90, y1 = sy * 110;
            b.loops.push_back({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}});
        }
    struct Seed {
        double x, y, d;
        bool odd;  // one of the 16 drawn at 1.5 mm
    };
    const Seed quadrant[] = {
        {200, 150, 16, false},  {100, 50, 11, false},   {300, 100, 11, false},
        {50, 150, 7.1, false},  {180, 60, 7.1, false},  {330, 20, 5.3, false},
        {330, 160, 5.3, false}, {120, 270, 5.3, false}, {220, 270, 5.3, false},
        {20, 200, 4.2, false},  {60, 250, 4.2, false},  {230, 230, 4.2, false},
        {280, 40, 4.2, false},  {30, 30, 4.2, true},    {140, 180, 4.2, true},
        {350, 60, 4.2, true},   {210, 20, 4.2, true},   {10, 290, 4, false},
        {90, 290, 4, false},    {170, 290, 4, false},   {240, 110, 4, false},
        {290, 150, 4, false},   {360, 120, 4, false}};
    const Seed axis[] = {{0, 290, 4, false},   {0, 120, 4, false},   {360, 0, 4, false},
                         {300, 0, 4, false},   {60, 0, 4, false},    {0, 60, 5.3, false},
                         {200, 0, 5.3, false}, {0, 230, 4.2, false}, {330, 0, 4.2, false},
                         {100, 0, 4.2, false}, {0, 170, 4.2, false}, {150, 0, 7.1, false},
                         {0, 270, 11, false},  {0, 20, 16, false}};
    auto add = [&](const Seed& s, double x, double y) {
        b.holes.push_back({x, y, s.d});
        const bool odd = s.d == 4.2 && (redrawn == Redrawn::whole_class ||
                                        (redrawn == Redrawn::sixteen && s.odd));
        b.drawn.push_back(odd ? 1.5 : s.d);
    };
    for (const Seed& s : quadrant)
        for (double sx : {1.0, -1.0})
            for (double sy : {1.0, -1.0}) add(s, sx * s.x, sy * s.y);
    for (const Seed& s : axis) {
        add(s, s.x, s.y);
        add(s, -s.x, -s.y);
    }
    return b;
}

// The model of the bent box as the analysis and the flat build give it: its
// holes on the flat pattern (ids from 1), the blank's loops as the contours.
cross_support::BentModel box_model(const BoxBlank& b) {
    cross_support::BentModel m;
    MvAnalysis& a = m.analysis;
    a.ok = 1;
    a.geometry.source.path = "box.step";
    a.geometry.source.format = MV_SOURCE_STEP;
    a.sheetNormal = {0, 0, 1};
    a.sheetNormalKnown = 1;
    a.representation = "EXACT_ANALYTIC";
    for (size_t i = 0; i < b.holes.size(); ++i) {
        MvHoleFeature f;
        f.diameter = b.holes[i].diameter;
        // Somewhere on the folded box; only the flat centre is compared.
        f.center = {b.holes[i].y, 40.0, b.holes[i].x};
        f.axis = {0, 1, 0};
        f.through = 1;
        f.confidence = 0.9;
        a.holes.push_back(f);
        MvFlatFeature ff;
        ff.id = static_cast<int32_t>(i) + 1;
        ff.kind = "hole";
        ff.x = b.holes[i].x;
        ff.y = b.holes[i].y;
        ff.diameter = b.holes[i].diameter;
        m.flat.holes.push_back(ff);
    }
    m.flat.status = EXACT_GEOMETRY;
    m.flat.placedBendLines = 18;
    m.flat.placedFlanges = 19;
    m.flat.contours = b.loops;
    return m;
}

// The maker's drawing of the blank: a circle per hole at its drawn diameter,
// its centre moved by `shift` along x where that diameter is another, then
// the loops as lines (the drawing's first points are no corners of the
// blank, so its outline alone does not place it).
std::string box_dxf(const BoxBlank& b, const Placement& p, double shift = 0.0) {
    std::string body;
    for (size_t i = 0; i < b.holes.size(); ++i) {
        const bool odd = b.drawn[i] != b.holes[i].diameter;
        body += cross_support::circle(p, b.holes[i].x + (odd ? shift : 0.0), b.holes[i].y,
                                      b.drawn[i]);
    }
    for (const std::vector<MvFlatPoint>& loop : b.loops)
        for (size_t i = 0; i + 1 < loop.size(); ++i)
            body += cross_support::line(p, loop[i].x, loop[i].y, loop[i + 1].x, loop[i + 1].y);
    return cross_support::dxf_of(body);
}

MvAnalysisResult align_box(const BoxBlank& b, const std::string& dxfText) {
    const cross_support::BentModel m = box_model(b);
    const MvGeometryModel dxf = cross_support::read_dxf(dxfText);
    EXPECT_TRUE(dxf.error.empty()) << dxf.error;
    return resolve_cross_format({features_from_step(m.analysis, m.flat), features_from_dxf(dxf)});
}

struct SymmetricCase {
    const char* name;
    Redrawn redrawn;
    Placement placement;
    int32_t matched;
    const char* conflictWarning;  // empty: none
};

class SymmetricBoxBlank : public testing::TestWithParam<SymmetricCase> {};

TEST_P(SymmetricBoxBlank, AlignsAmbiguousWithItsHolesMatchedAndItsDiametersNamed) {
    const SymmetricCase& c = GetParam();
    const BoxBlank b = symmetric_box_blank(c.redrawn);
    ASSERT_EQ(b.holes.size(), 120u);
    const MvAnalysisResult r = align_box(b, box_dxf(b, c.placement));

    ASSERT_EQ(r.alignment, ALIGNMENT_AMBIGUOUS) << r.alignmentDetail << " " << all_warnings(r);
    EXPECT_TRUE(r.ambiguous);
    EXPECT_TRUE(r.flatFrame);
    EXPECT_EQ(r.matchedFeatures, c.matched);
    EXPECT_LT(r.residualMm, 0.01);
    EXPECT_DOUBLE_EQ(r.alignmentConfidence, 0.4);
    EXPECT_EQ(
        r.alignmentDetail.rfind("identical features do not select a transform; contour hits ", 0),
        0u)
        << r.alignmentDetail;
    std::vector<std::string> warnings{"ALIGNMENT_AMBIGUOUS"};
    if (*c.conflictWarning) warnings.push_back(c.conflictWarning);
    EXPECT_EQ(r.warnings, warnings) << all_warnings(r);

    // Whichever of the four placements is right, each hole lies on a circle
    // of its drawn diameter: confirmed where that is its own, named where it
    // is another.
    ASSERT_EQ(r.holes.size(), b.holes.size());
    int32_t confirmed = 0;
    for (size_t i = 0; i < r.holes.size(); ++i) {
        const MvNumber& d = r.holes[i].diameter;
        if (b.drawn[i] == b.holes[i].diameter) {
            ++confirmed;
            EXPECT_EQ(d.status, "CONFIRMED BY MULTIPLE SOURCES") << i;
            EXPECT_EQ(d.level, MV_LEVEL_ACCEPTED) << i;
            EXPECT_EQ(d.sources.size(), 2u) << i;
        } else {
            EXPECT_EQ(d.status, "DXF circle of another diameter") << i;
            EXPECT_EQ(d.level, MV_LEVEL_KEPT_APART) << i;
            EXPECT_EQ(d.detail, "4.2 vs 1.5") << i;
            EXPECT_EQ(d.sources.size(), 1u) << i;
        }
    }
    EXPECT_EQ(confirmed, c.matched);
}

INSTANTIATE_TEST_SUITE_P(
    Cross, SymmetricBoxBlank,
    testing::Values(
        SymmetricCase{"sixteen_of_a_class_drawn_smaller",
                      Redrawn::sixteen,
                      {0.0, 370.2255, 302.213},
                      104,
                      "HOLE_DIAMETER_CONFLICT: 16 STEP hole(s) are drawn in the DXF at another "
                      "diameter: 4.2 mm drawn as 1.5 mm (16)"},
        SymmetricCase{"sixteen_drawn_smaller_turned_and_mirrored",
                      Redrawn::sixteen,
                      {90.0, -20.0, 35.0, true},
                      104,
                      "HOLE_DIAMETER_CONFLICT: 16 STEP hole(s) are drawn in the DXF at another "
                      "diameter: 4.2 mm drawn as 1.5 mm (16)"},
        SymmetricCase{"whole_class_drawn_smaller",
                      Redrawn::whole_class,
                      {0.0, 370.2255, 302.213},
                      80,
                      "HOLE_DIAMETER_CONFLICT: 40 STEP hole(s) are drawn in the DXF at another "
                      "diameter: 4.2 mm drawn as 1.5 mm (40)"},
        SymmetricCase{"every_hole_at_its_diameter", Redrawn::none, {30.0, 5.0, 5.0}, 120, ""}),
    [](const testing::TestParamInfo<SymmetricCase>& i) { return std::string(i.param.name); });

TEST(Alignment, HolesDrawnAtAnotherDiameterOnAnAsymmetricBlank) {
    // One more hole, in one quadrant only, selects the placement; the holes
    // drawn smaller are named under it.
    BoxBlank b = symmetric_box_blank(Redrawn::sixteen);
    b.holes.push_back({120, -230, 9});
    b.drawn.push_back(9);
    const Placement p{-60.0, 100.0, 40.0, true};
    const MvAnalysisResult r = align_box(b, box_dxf(b, p));
    ASSERT_EQ(r.alignment, ALIGNED) << r.alignmentDetail << " " << all_warnings(r);
    EXPECT_EQ(r.matchedFeatures, 105);
    EXPECT_EQ(r.alignmentDetail, "features matched=105 holes=121 slots=0 on the flat pattern");
    EXPECT_EQ(r.warnings,
              (std::vector<std::string>{
                  "HOLE_DIAMETER_CONFLICT: 16 STEP hole(s) are drawn in the DXF at another "
                  "diameter: 4.2 mm drawn as 1.5 mm (16)"}))
        << all_warnings(r);
    fixtures::PlateSpec blank;
    blank.holes = b.holes;
    expect_flat_holes_on_circles(r, box_model(b), blank, p);
    for (size_t i = 0; i < b.holes.size(); ++i)
        EXPECT_EQ(r.holes[i].diameter.status, b.drawn[i] == b.holes[i].diameter
                                                  ? "CONFIRMED BY MULTIPLE SOURCES"
                                                  : "DXF circle of another diameter")
            << i;
}

TEST(Alignment, HolesDrawnAtAnotherDiameterOutOfReachLeaveTheBlankUnaligned) {
    // The 16 circles of 1.5 mm drawn 3 mm beside their holes: those holes
    // land on no drawn circle under any placement, and 24 circles of their
    // diameter lie elsewhere.
    const BoxBlank b = symmetric_box_blank(Redrawn::sixteen);
    const MvAnalysisResult r = align_box(b, box_dxf(b, {0.0, 370.2255, 302.213}, 3.0));
    EXPECT_EQ(r.alignment, ALIGNMENT_UNCERTAIN) << r.alignmentDetail << " " << all_warnings(r);
    EXPECT_EQ(r.matchedFeatures, 0);
    for (const MvHoleEvidence& h : r.holes) EXPECT_EQ(h.diameter.status, "eine Quelle");
    EXPECT_FALSE(has_warning_prefix(r, "HOLE_DIAMETER_CONFLICT")) << all_warnings(r);
}

TEST(Alignment, HolesDrawnAtAnotherDiameterMustNotOutnumberTheMatchedOnes) {
    // Six holes of 5 mm, none placed symmetrically; some are drawn at 3 mm.
    // A placement that lays more holes on circles of another diameter than
    // on circles of theirs is no match.
    fixtures::PlateSpec spec;
    spec.length = 120;
    spec.width = 80;
    spec.holes = {{12, 10, 5}, {40, 65, 5}, {75, 20, 5}, {100, 55, 5}, {25, 40, 5}, {62, 47, 5}};
    struct Case {
        size_t redrawn;
        MvAlignmentStatus status;
        int32_t matched;
    };
    const Case cases[] = {{2, ALIGNED, 4}, {3, ALIGNED, 3}, {4, ALIGNMENT_UNCERTAIN, 0}};
    for (const Case& c : cases) {
        fixtures::PlateSpec drawn = spec;
        for (size_t i = 0; i < c.redrawn; ++i) drawn.holes[i].diameter = 3;
        const MvAnalysisResult r = align(spec, cross_support::blank_dxf(drawn, {25.0, 4.0, 8.0}));
        EXPECT_EQ(r.alignment, c.status) << c.redrawn << " " << r.alignmentDetail;
        EXPECT_EQ(r.matchedFeatures, c.matched) << c.redrawn;
        if (c.status == ALIGNED)
            EXPECT_TRUE(has_warning(r, "HOLE_DIAMETER_CONFLICT: " + std::to_string(c.redrawn) +
                                           " STEP hole(s) are drawn in the DXF at another "
                                           "diameter: 5 mm drawn as 3 mm (" +
                                           std::to_string(c.redrawn) + ")"))
                << c.redrawn << " " << all_warnings(r);
        else
            EXPECT_FALSE(has_warning_prefix(r, "HOLE_DIAMETER_CONFLICT")) << all_warnings(r);
    }
}

TEST(Alignment, RareDiameterMostlyDrawnAtAnotherSizeDoesNotStartThePairs) {
    // 52 holes of 4.2 mm of which the drawing shows only the last two at
    // their size and the rest as 1.5 mm marks, so that 4.2 mm is the rarest
    // drawn diameter; ten holes each of six other diameters drawn as they
    // are.
    fixtures::PlateSpec spec;
    spec.length = 300;
    spec.width = 200;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 13; ++i) spec.holes.push_back({20.0 + 20 * i, 20.0 + 15 * j, 4.2});
    for (int c = 0; c < 6; ++c)
        for (int k = 0; k < 10; ++k)
            spec.holes.push_back({20.0 + 26 * k + 5 * c, 95.0 + 17 * c, 5.0 + c});
    fixtures::PlateSpec drawn = spec;
    for (size_t i = 0; i < 50; ++i) drawn.holes[i].diameter = 1.5;
    const MvAnalysisResult r = align(spec, cross_support::blank_dxf(drawn, {-15.0, 40.0, 10.0}));
    ASSERT_EQ(r.alignment, ALIGNED) << r.alignmentDetail << " " << all_warnings(r);
    EXPECT_EQ(r.matchedFeatures, 62);
    EXPECT_EQ(r.warnings, (std::vector<std::string>{
                              "HOLE_DIAMETER_CONFLICT: 50 STEP hole(s) are drawn in the DXF at "
                              "another diameter: 4.2 mm drawn as 1.5 mm (50)"}))
        << all_warnings(r);
}

TEST(Alignment, RingOfEqualHolesTooAmbiguousToConfirmSaysSo) {
    // 24 equal holes on a circle in a square plate: every turn by 15 degrees
    // and every mirror lays them alike, 48 transforms in all.
    fixtures::PlateSpec spec;
    spec.length = 200;
    spec.width = 200;
    for (int i = 0; i < 24; ++i) {
        const double a = i * M_PI / 12;
        spec.holes.push_back({100 + 70 * std::cos(a), 100 + 70 * std::sin(a), 6});
    }
    const MvAnalysisResult r = align(spec, cross_support::blank_dxf(spec, {10.0, 3.0, 4.0}));
    ASSERT_EQ(r.alignment, ALIGNMENT_AMBIGUOUS) << r.alignmentDetail << " " << all_warnings(r);
    EXPECT_EQ(r.matchedFeatures, 24);
    EXPECT_EQ(r.warnings, (std::vector<std::string>{
                              "ALIGNMENT_AMBIGUOUS",
                              "ALIGNMENT_CONFIRM_LIMIT: the alignment is ambiguous among more "
                              "transforms than the confirmation compares; no hole or slot was "
                              "confirmed"}));
    for (const MvHoleEvidence& h : r.holes) EXPECT_EQ(h.diameter.status, "eine Quelle");
}

TEST(Alignment, SingleCircleFallsBackOnTheOutline) {
    // An irregular outline without repeated points; one hole.
    const double outline[5][2] = {{0, 0}, {70, 0}, {80, 30}, {35, 55}, {0, 40}};
    const Placement p{-20.0, 15.0, 5.0};
    MvFeatureSet model, drawing;
    model.format = MV_SOURCE_STEP;
    model.hasSheetPlane = true;
    model.sheetNormal = {0, 0, 1};
    drawing.format = MV_SOURCE_DXF;
    for (const auto& q : outline) {
        model.points.push_back({q[0], q[1], 1.0});
        double x, y;
        cross_support::place(p, q[0], q[1], x, y);
        drawing.points.push_back({x, y, 0.0});
    }
    MvHoleEvidence hole;
    hole.x = 30;
    hole.y = 20;
    hole.diameter.known = true;
    hole.diameter.value = 8;
    hole.diameter.level = 1;
    hole.diameter.status = "eine Quelle";
    model.holes.push_back(hole);
    cross_support::place(p, 30, 20, hole.x, hole.y);
    hole.diameter.level = 2;
    drawing.holeCandidates.push_back(hole);

    const MvAnalysisResult r = resolve_cross_format({model, drawing});
    ASSERT_EQ(r.alignment, ALIGNED) << r.alignmentDetail;
    EXPECT_EQ(r.alignmentDetail, "contour matched=5 holes=1 slots=0");
    EXPECT_NEAR(r.alignmentConfidence, 0.95 * 0.7, 1e-12);
    const double x = r.modelToDrawing[0][0] * 80 + r.modelToDrawing[0][1] * 30 + r.drawingOffset[0];
    const double y = r.modelToDrawing[1][0] * 80 + r.modelToDrawing[1][1] * 30 + r.drawingOffset[1];
    EXPECT_NEAR(x, drawing.points[2].x, 1e-9);
    EXPECT_NEAR(y, drawing.points[2].y, 1e-9);
    EXPECT_EQ(r.holes[0].diameter.status, "CONFIRMED BY MULTIPLE SOURCES");
    EXPECT_TRUE(r.warnings.empty()) << all_warnings(r);
}

}  // namespace
