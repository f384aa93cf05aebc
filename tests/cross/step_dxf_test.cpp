// The model's feature set from a real analysis of a plate written as STEP
// (with material metadata added to its data section) against its DXF blank
// read by the DXF reader; and the report's "crossFormat" object for
// companions of each kind.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/analysis_records.h"
#include "cross_support.h"
#include "drawings/cross_format.h"
#include "drawings/feature_sets.h"
#include "flat/flat_records.h"
#include "plankor.h"
#include "support/test_data.h"

using namespace morvane;

namespace {

// The plate with its holes and slot as STEP, with a descriptive material
// item when `material` is not empty.
std::string plate_step(const fixtures::TempDir& dir, const std::string& material) {
    // The fixture's STEP file is read back as text so that a record can be added to it. With an
    // empty material, plate.step holds the same text as plain.step.
    const std::string plain = dir.file("plain.step");
    EXPECT_TRUE(fixtures::write_step(fixtures::plate_with_features(), plain));
    std::ifstream in(plain);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    if (!material.empty()) {
        // A STEP file closes its header with ENDSEC too, so the search runs from the end: the last
        // one closes the data section, and an entity inserted just before it still belongs to the
        // data.
        const size_t end = text.rfind("ENDSEC;");
        EXPECT_NE(end, std::string::npos);
        // The number 90001 must stay above the ids the fixture writes, since an entity id may
        // occur once in a data section.
        text.insert(end,
                    "#90001 = DESCRIPTIVE_REPRESENTATION_ITEM('Material','" + material + "');\n");
    }
    const std::string path = dir.file("plate.step");
    EXPECT_TRUE(fixtures::write_text(path, text));
    return path;
}

std::string report(const std::string& step, const std::string& companion) {
    // An empty companion name is passed as a null pointer, which asks for the report of the model
    // alone.
    char* r = mv_plankor_json(step.c_str(), companion.empty() ? nullptr : companion.c_str());
    EXPECT_NE(r, nullptr);
    std::string s = r ? r : "";
    // The text has been copied into s by now, so the buffer can go back to the library that
    // allocated it.
    mv_plankor_free(r);
    return s;
}

std::string cross_block(const std::string& report) {
    // The key with its quotes and colon is 14 characters long, and the count of size - at - 15
    // also drops the report's last character, its closing brace. In {"crossFormat":null} the size
    // is 20 and at is 1, which leaves 4 characters, "null". This needs crossFormat to be the last
    // member of the report, with nothing after the closing brace.
    const size_t at = report.find("\"crossFormat\":");
    return at == std::string::npos ? "" : report.substr(at + 14, report.size() - at - 15);
}

TEST(StepAgainstDxf, AnalysedPlateAlignsWithItsTurnedBlank) {
    fixtures::TempDir dir;
    const MvAnalysis a = mv_analyze_step(plate_step(dir, "S235JR").c_str());
    ASSERT_EQ(a.ok, 1) << a.error;
    const MvFeatureSet step = features_from_step(a);
    // These four holes and the one slot are the five features that the alignment must match below.
    ASSERT_EQ(step.holes.size(), 4u);
    ASSERT_EQ(step.slots.size(), 1u);
    EXPECT_EQ(step.material.value, "S235JR");

    const fixtures::PlateSpec spec = fixtures::plate_with_features_spec();
    // The blank is drawn turned by 30 degrees and shifted, so features agree in position only once
    // the alignment has found that placement.
    const MvGeometryModel dxf =
        cross_support::read_dxf(cross_support::blank_dxf(spec, {30.0, -80.0, 12.0}));
    const MvAnalysisResult r = resolve_cross_format({step, features_from_dxf(dxf)});
    ASSERT_EQ(r.alignment, ALIGNED) << r.alignmentDetail;
    EXPECT_EQ(r.matchedFeatures, 5);
    EXPECT_LT(r.residualMm, 0.01);
    // Both sources give a diameter for each hole, so a status naming a single source here would
    // mean that a hole was left unpaired.
    for (const MvHoleEvidence& h : r.holes)
        EXPECT_EQ(h.diameter.status, "CONFIRMED BY MULTIPLE SOURCES");
    EXPECT_EQ(r.slots[0].width.status, "CONFIRMED BY MULTIPLE SOURCES");
    EXPECT_EQ(r.material.value, "S235JR");
    // "eine Quelle" means one source: the material and the thickness come from the STEP side
    // alone, so they keep their values but count as unconfirmed.
    EXPECT_EQ(r.material.status, "eine Quelle");
    EXPECT_EQ(r.thickness.status, "eine Quelle");
    EXPECT_NEAR(r.thickness.value, 2.0, 1e-6);
    ASSERT_EQ(r.roleMeasures.size(), 5u);
    // The measures are read by position, so this check of the role guards the index used next. A
    // 100 x 50 plate turned by 30 degrees spans 100 * 0.8660 + 50 * 0.5 = 111.60 mm in X, not its
    // own length of 100.
    EXPECT_EQ(r.roleMeasures[3].role, "2D contour extent X");
    // The turned blank's bounds in the drawing plane.
    EXPECT_NEAR(r.roleMeasures[3].measure.value, 100 * std::cos(M_PI / 6) + 50 * 0.5, 1e-6);
}

TEST(StepAgainstDxf, CrossFormatObjectForEachCompanion) {
    fixtures::TempDir dir;
    const std::string step = plate_step(dir, "S235JR");
    const fixtures::PlateSpec spec = fixtures::plate_with_features_spec();
    // The upper-case extension is deliberate: the companion must be taken for a DXF in any letter
    // case.
    const std::string dxf = dir.file("PLATE.DXF");
    ASSERT_TRUE(fixtures::write_text(dxf, cross_support::blank_dxf(spec, {0.0, 0.0, 0.0, true})));
    const std::string txt = dir.file("plate.txt");
    ASSERT_TRUE(fixtures::write_text(txt, "not a drawing"));

    const std::string withDxf = cross_block(report(step, dxf));
    // Searching backwards from position 0 can match only at the start, so a result of 0 means that
    // the block begins with this text. The residual's digits are left open, as they depend on
    // rounding.
    EXPECT_EQ(withDxf.rfind("{\"alignment\":\"ALIGNED\",\"alignmentConfidence\":0.95,"
                            "\"matchedFeatures\":5,\"residualMm\":",
                            0),
              0u)
        << withDxf;
    EXPECT_NE(withDxf.find(",\"material\":\"S235JR\",\"materialStatus\":\"eine Quelle\","
                           "\"warnings\":[],\"conflicts\":[],\"pdfCheck\":null}"),
              std::string::npos)
        << withDxf;

    // Another extension: nothing is read, the model is compared with itself,
    // and the warning says why the companion was not read.
    EXPECT_EQ(cross_block(report(step, txt)),
              "{\"alignment\":\"NONE\",\"alignmentConfidence\":0,\"matchedFeatures\":0,"
              "\"residualMm\":0,\"material\":\"S235JR\",\"materialStatus\":\"eine Quelle\","
              "\"warnings\":[\"companion not read: only a name ending in .dxf or .pdf (in any "
              "letter case) is read as a drawing; the comparison holds the model alone\"],"
              "\"conflicts\":[],\"pdfCheck\":null}");
    // Without a companion the member is a plain null, unlike the unread text file above, which
    // still gives a full object with a warning.
    EXPECT_EQ(cross_block(report(step, "")), "null");
}

TEST(StepAgainstDxf, ModelWithoutMaterialAndBlankAtHalfDistances) {
    fixtures::TempDir dir;
    // No material item is added here, which is why the report below shows an empty material with
    // "keine Quelle", no source.
    const std::string step = plate_step(dir, "");
    const fixtures::PlateSpec spec = fixtures::plate_with_features_spec();
    cross_support::Placement half;
    // The blank's distances and sizes get different factors, so no single change of unit explains
    // the drawing. The result must be a conflict with no matched features, not an alignment at
    // half scale.
    half.scale = 0.5;
    half.sizeScale = 2.0;
    const std::string dxf = dir.file("plate.dxf");
    ASSERT_TRUE(fixtures::write_text(dxf, cross_support::blank_dxf(spec, half)));
    EXPECT_EQ(cross_block(report(step, dxf)),
              "{\"alignment\":\"UNIT_CONFLICT\",\"alignmentConfidence\":0,\"matchedFeatures\":0,"
              "\"residualMm\":0,\"material\":\"\",\"materialStatus\":\"keine Quelle\","
              "\"warnings\":[\"UNIT_CONFLICT\"],\"conflicts\":[],\"pdfCheck\":null}");
}

TEST(StepAgainstDxf, BentPartAgainstItsFlatBlankIsNoUnitConflict) {
    // The holes of the bent flanges lie elsewhere in the flat blank; both
    // are drawn in millimetres.
    TEST_DATA_FILE(step, "real/MMP.03.00.00.003_Motor_bracket.STEP");
    TEST_DATA_FILE(blank, "real/MMP.03.00.00.003_Motor_bracket.DXF");
    const MvAnalysis a = mv_analyze_step(step.c_str());
    ASSERT_EQ(a.ok, 1) << a.error;
    const MvGeometryModel dxf = import_dxf(blank);
    ASSERT_TRUE(dxf.error.empty()) << dxf.error;
    // No flat pattern is passed, so the model's holes are compared where they lie on the folded
    // part. That is why the alignment stays uncertain here, while the channel test below passes
    // one and aligns.
    const MvAnalysisResult r =
        resolve_cross_format({features_from_step(a), features_from_dxf(dxf)});
    EXPECT_EQ(r.alignment, ALIGNMENT_UNCERTAIN) << r.alignmentDetail;
    EXPECT_FALSE(r.warnings.empty());
    // The alignment's state must come first in the list, ahead of any other warnings.
    EXPECT_EQ(r.warnings.front(), "ALIGNMENT_UNCERTAIN");
}

TEST(StepAgainstDxf, BentChannelAlignsWithItsBlankThroughTheFlatPattern) {
    // The holes of all three legs, against the blank unfolded with the
    // default k-factor, as drawn and seen from the other side.
    fixtures::TempDir dir;
    const fixtures::BentSpec spec = cross_support::channel_with_leg_holes();
    const std::string step = dir.file("channel.step");
    ASSERT_TRUE(fixtures::write_step(fixtures::make_bent(spec), step));
    const MvAnalysis a = mv_analyze_step(step.c_str());
    ASSERT_EQ(a.ok, 1) << a.error;
    ASSERT_EQ(a.holes.size(), 4u);
    // The negative k-factor stands for the default one. The blank below is unfolded with 0.5, and
    // the two must agree: another factor changes the length of each bend and shifts the holes of
    // the outer legs against each other.
    const MvFlatBuild build = mv_make_flat_pattern(step.c_str(), -1.0, DEFAULT_ESTIMATE);
    ASSERT_TRUE(build.error.empty()) << build.error;
    const fixtures::PlateSpec blank = cross_support::bent_blank(spec, 0.5);
    // The second placement turns the blank by 90 degrees, shifts it and mirrors it.
    for (const cross_support::Placement& p :
         {cross_support::Placement{}, cross_support::Placement{90.0, 10.0, -20.0, true}}) {
        const MvGeometryModel dxf = cross_support::read_dxf(cross_support::blank_dxf(blank, p));
        const MvAnalysisResult r =
            resolve_cross_format({features_from_step(a, build.flat), features_from_dxf(dxf)});
        ASSERT_EQ(r.alignment, ALIGNED) << r.alignmentDetail;
        EXPECT_EQ(r.matchedFeatures, 4);
        EXPECT_LT(r.residualMm, 0.01);
        for (const MvHoleEvidence& h : r.holes)
            EXPECT_EQ(h.diameter.status, "CONFIRMED BY MULTIPLE SOURCES") << h.diameter.value;
        // The streamed message is evaluated only when the check fails, so front() is not called on
        // an empty list.
        EXPECT_TRUE(r.warnings.empty()) << r.warnings.front();
    }

    // The whole report, whose calibration finds the blank's k-factor.
    const std::string dxf = dir.file("channel.dxf");
    // This blank is unfolded with 0.42 instead of 0.5, so the default flat pattern would not fit
    // it within the same tolerance. The report has to find the factor from the drawing before the
    // holes can match.
    ASSERT_TRUE(fixtures::write_text(
        dxf, cross_support::blank_dxf(cross_support::bent_blank(spec, 0.42), {20.0, 5.0, 5.0})));
    const std::string block = cross_block(report(step, dxf));
    EXPECT_EQ(block.rfind("{\"alignment\":\"ALIGNED\",\"alignmentConfidence\":0.95,"
                          "\"matchedFeatures\":4,",
                          0),
              0u)
        << block;
    EXPECT_NE(block.find("\"warnings\":[]"), std::string::npos) << block;
}

TEST(StepAgainstDxf, PlateWithSlotAgainstItsBlankDrawnAsIsAndMirrored) {
    // The slot's centre is the midpoint of its end arcs' centres in the
    // model and in the drawing, whose slot ends are drawn in two pieces.
    fixtures::TempDir dir;
    const fixtures::PlateSpec spec = cross_support::slotted_plate();
    const std::string step = dir.file("plate.step");
    ASSERT_TRUE(fixtures::write_step(fixtures::make_plate(spec), step));
    const MvAnalysis a = mv_analyze_step(step.c_str());
    ASSERT_EQ(a.ok, 1) << a.error;
    // Mirroring is tried without any turn or shift, so a failure in the second pass alone points
    // to the handling of the mirrored side.
    for (const cross_support::Placement& p :
         {cross_support::Placement{}, cross_support::Placement{0.0, 0.0, 0.0, true}}) {
        // The final argument draws each slot end as two arcs, which the reader's side must join
        // into one end before the slot's centre can agree with the model's.
        const MvGeometryModel dxf =
            cross_support::read_dxf(cross_support::blank_dxf(spec, p, {}, 2));
        const MvAnalysisResult r =
            resolve_cross_format({features_from_step(a), features_from_dxf(dxf)});
        ASSERT_EQ(r.alignment, ALIGNED) << r.alignmentDetail;
        EXPECT_EQ(r.matchedFeatures, 4);
        EXPECT_LT(r.residualMm, 0.01);
    }
}

TEST(StepAgainstDxf, SymmetricPlateWithHolesDrawnAtAnotherDiameter) {
    // A plate symmetric in both axes; 8 of its 14 holes of 4.2 mm are drawn
    // at 1.5 mm (whole orbits of the symmetry), the others at their size.
    fixtures::TempDir dir;
    fixtures::PlateSpec spec;
    spec.length = 240.0;
    spec.width = 160.0;
    spec.t = 2.0;
    // The copy is taken before any hole is added, so both plates share their outline while their
    // hole lists are filled separately.
    fixtures::PlateSpec drawn = spec;
    // dx and dy are offsets from the plate's centre, and odd marks the holes that the drawing
    // shows at 1.5 mm.
    struct Seed {
        double dx, dy, d;
        bool odd;
    };
    // Each seed is mirrored into all four quadrants about the centre (120, 80), giving 20 holes.
    // The seed {100, 20} lands at (220, 100), (220, 60), (20, 100) and (20, 60). The two odd seeds
    // make the 8 holes with a changed diameter.
    const Seed quadrant[] = {{90, 60, 11, false},
                             {40, 50, 5.3, false},
                             {100, 20, 4.2, true},
                             {60, 25, 4.2, false},
                             {20, 65, 4.2, true}};
    for (const Seed& s : quadrant)
        for (double sx : {1.0, -1.0})
            for (double sy : {1.0, -1.0}) {
                spec.holes.push_back({120 + sx * s.dx, 80 + sy * s.dy, s.d});
                drawn.holes.push_back({120 + sx * s.dx, 80 + sy * s.dy, s.odd ? 1.5 : s.d});
            }
    // These seeds lie on an axis, so one sign is enough: four sign pairs would place every hole
    // twice. They add 4 holes, for 24 in all, and the 4.2 mm ones come to 3 * 4 + 2 = 14.
    for (const Seed& s : {Seed{0, 45, 7.1, false}, Seed{75, 0, 4.2, false}})
        for (double sg : {1.0, -1.0}) {
            spec.holes.push_back({120 + sg * s.dx, 80 + sg * s.dy, s.d});
            drawn.holes.push_back({120 + sg * s.dx, 80 + sg * s.dy, s.d});
        }
    const std::string step = dir.file("plate.step");
    ASSERT_TRUE(fixtures::write_step(fixtures::make_plate(spec), step));
    const std::string dxf = dir.file("plate.dxf");
    ASSERT_TRUE(fixtures::write_text(
        dxf, cross_support::blank_dxf(drawn, cross_support::Placement{90.0, 300.0, 10.0})));
    const std::string block = cross_block(report(step, dxf));
    // Of the 24 holes, the 8 with another diameter do not count as matched, which leaves 16.
    EXPECT_NE(block.find("\"matchedFeatures\":16,"), std::string::npos) << block;
    EXPECT_NE(block.find("\"warnings\":[\"ALIGNMENT_AMBIGUOUS\",\"HOLE_DIAMETER_CONFLICT: 8 STEP "
                         "hole(s) are drawn in the DXF at another diameter: 4.2 mm drawn as 1.5 "
                         "mm (8)\"]"),
              std::string::npos)
        << block;
    // The plate maps onto itself under a half turn and under mirroring, and the changed holes keep
    // that symmetry. Several placements therefore fit equally well, and the confidence stays at
    // 0.4 instead of 0.95.
    EXPECT_EQ(block.rfind("{\"alignment\":\"ALIGNMENT_AMBIGUOUS\",\"alignmentConfidence\":0.4,", 0),
              0u)
        << block;
}

// A one-page PDF whose only text is `text`.
std::string pdf_with_text(const std::string& text) {
    // The text stands unescaped between parentheses, so it must hold no backslash or unbalanced
    // parenthesis.
    const std::string body = "BT /F1 10 Tf 100 200 Td (" + text + ") Tj ET";
    // The stream's length is computed from the body, so it stays right for a text of any length.
    return "%PDF-1.4\n1 0 obj\n<< /Length " + std::to_string(body.size()) + " >>\nstream\n" + body +
           "\nendstream\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n";
}

TEST(StepAgainstPdf, MaterialOfModelAndDrawing) {
    fixtures::TempDir dir;
    const std::string step = plate_step(dir, "S235JR");
    // The expected values are pasted into the JSON searched for below: conflicts is a complete
    // array, the other strings are written without their quotes.
    struct Case {
        const char* text;
        const char* material;
        const char* status;
        const char* conflicts;
        const char* firstWarning;
    };
    // When both sources name S235JR the material is confirmed. When they differ, the material is
    // left empty instead of one source being preferred, and the conflict's warning comes first.
    const Case cases[] = {
        {"Material: S235JR", "S235JR", "CONFIRMED BY MULTIPLE SOURCES", "[]",
         "PDF vectors stay in page space and are not read as millimetre features"},
        {"Material: DC01", "", "MATERIAL_CONFLICT",
         "[{\"field\":\"material\",\"detail\":\"S235JR vs DC01\"}]", "MATERIAL_CONFLICT"},
    };
    for (const Case& c : cases) {
        const std::string pdf = dir.file("plate.pdf");
        ASSERT_TRUE(fixtures::write_text(pdf, pdf_with_text(c.text)));
        const std::string block = cross_block(report(step, pdf));
        // The match stops after the first warning, so further warnings may follow it.
        EXPECT_NE(
            block.find(std::string("\"material\":\"") + c.material + "\",\"materialStatus\":\"" +
                       c.status + "\",\"warnings\":[\"" + c.firstWarning + "\""),
            std::string::npos)
            << block;
        EXPECT_NE(block.find(std::string("\"conflicts\":") + c.conflicts + ",\"pdfCheck\":"),
                  std::string::npos)
            << block;
        // A PDF gives no features in millimetres, so there is nothing to align in either case,
        // even when the materials agree.
        EXPECT_EQ(block.rfind("{\"alignment\":\"NONE\",", 0), 0u) << block;
    }
}

}  // namespace
