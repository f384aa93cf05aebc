// The cross-format resolution over small hand-built feature sets: material
// and thickness from every source, extents under their roles, PDF bend notes
// and dimensions, warnings in order, the confirmed share; and the report's
// "crossFormat" object written from a result.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "drawings/cross_format.h"
#include "report/json_text.h"
#include "report/report_cross.h"

using namespace morvane;

namespace {

// Sets just the format and the reader and leaves the other provenance fields at their defaults.
// The reader string matters to the tests, because a thickness conflict prints it in brackets after
// the value, as in "2 (A) vs 2.06 (B)".
MvProvenance src(MvSourceFormat f, const std::string& reader) {
    MvProvenance p;
    p.format = f;
    p.reader = reader;
    return p;
}

// Builds a number as one source gives it: state 1, level 1 and known go together, with a single
// provenance entry. A conflict instead ends at state 2, level 3 and not known, so the tests can
// tell whether the resolver left a number alone, confirmed it or rejected it.
MvNumber stated(double v, const MvProvenance& p, const char* unit = "mm") {
    MvNumber n;
    n.state = 1;
    n.level = 1;
    n.known = true;
    n.value = v;
    n.unit = unit;
    n.sources = {p};
    n.status = "eine Quelle";
    return n;
}

// An empty material or a negative thickness leaves that field at its default, which the resolver
// treats as no source; a thickness of 0 would count as stated. The reader letter follows the
// format: A for STEP, B for DXF, C for PDF.
MvFeatureSet set(MvSourceFormat f, const std::string& material = "", double thickness = -1) {
    MvFeatureSet s;
    s.format = f;
    s.source = f == MV_SOURCE_STEP ? "m.step" : f == MV_SOURCE_DXF ? "d.dxf" : "d.pdf";
    const MvProvenance p = src(f, f == MV_SOURCE_STEP ? "A" : f == MV_SOURCE_DXF ? "B" : "C");
    if (!material.empty()) {
        s.material.state = 1;
        s.material.level = 1;
        s.material.value = material;
        s.material.sources = {p};
        s.material.status = "eine Quelle";
    }
    if (thickness >= 0) s.thickness = stated(thickness, p);
    return s;
}

TEST(Resolution, MaterialFromEverySource) {
    struct Case {
        const char* name;
        std::vector<MvFeatureSet> sets;
        std::string value;
        std::string status;
        int state;
        size_t sources;
        std::string conflict;
    };
    // Equal strings confirm each other and keep both sources, while differing ones clear the value
    // and the source list. The comparison is exact, so "s235jr" against "S235JR" is a conflict. A
    // set without a material takes no part: STEP with "AlMg3" beside an empty DXF still counts as
    // one source.
    const std::vector<Case> cases = {
        {"model and pdf agree",
         {set(MV_SOURCE_STEP, "S235JR"), set(MV_SOURCE_PDF, "S235JR")},
         "S235JR",
         "CONFIRMED BY MULTIPLE SOURCES",
         1,
         2,
         ""},
        {"model and pdf differ",
         {set(MV_SOURCE_STEP, "S235JR"), set(MV_SOURCE_PDF, "DC01")},
         "",
         "MATERIAL_CONFLICT",
         2,
         0,
         "S235JR vs DC01"},
        {"letter case differs",
         {set(MV_SOURCE_STEP, "s235jr"), set(MV_SOURCE_PDF, "S235JR")},
         "",
         "MATERIAL_CONFLICT",
         2,
         0,
         "s235jr vs S235JR"},
        {"model alone",
         {set(MV_SOURCE_STEP, "AlMg3"), set(MV_SOURCE_DXF)},
         "AlMg3",
         "eine Quelle",
         1,
         1,
         ""},
        {"pdf alone",
         {set(MV_SOURCE_STEP), set(MV_SOURCE_PDF, "DC04")},
         "DC04",
         "eine Quelle",
         1,
         1,
         ""},
        {"nobody", {set(MV_SOURCE_STEP), set(MV_SOURCE_DXF)}, "", "keine Quelle", 0, 0, ""},
        {"empty list", {}, "", "keine Quelle", 0, 0, ""},
    };
    for (const Case& c : cases) {
        const MvAnalysisResult r = resolve_cross_format(c.sets);
        EXPECT_EQ(r.material.value, c.value) << c.name;
        EXPECT_EQ(r.material.status, c.status) << c.name;
        EXPECT_EQ(r.material.state, c.state) << c.name;
        EXPECT_EQ(r.material.sources.size(), c.sources) << c.name;
        // An empty conflict text marks the cases that must resolve without one; they skip the
        // checks further down, which index into conflicts, warnings and annotations.
        if (c.conflict.empty()) {
            EXPECT_TRUE(r.conflicts.empty()) << c.name;
            for (const std::string& w : r.warnings) EXPECT_NE(w, "MATERIAL_CONFLICT") << c.name;
            continue;
        }
        EXPECT_EQ(r.material.level, 3) << c.name;
        EXPECT_EQ(r.material.detail, c.conflict) << c.name;
        ASSERT_EQ(r.conflicts.size(), 1u) << c.name;
        EXPECT_EQ(r.conflicts[0].field, "material");
        EXPECT_EQ(r.conflicts[0].detail, c.conflict);
        // Both sources stay on the conflict record although material.sources is empty, so the
        // origin of each value can still be found there.
        EXPECT_EQ(r.conflicts[0].sources.size(), 2u);
        ASSERT_FALSE(r.warnings.empty());
        EXPECT_EQ(r.warnings[0], "MATERIAL_CONFLICT");
        ASSERT_FALSE(r.annotations.empty());
        EXPECT_EQ(r.annotations[0].id, "material-conflict");
        EXPECT_EQ(r.annotations[0].text, c.conflict);
        // The annotation speaks for two sources that disagree, so its provenance names neither
        // format.
        EXPECT_EQ(r.annotations[0].provenance.format, MV_SOURCE_UNSET);
    }
}

TEST(Resolution, ThicknessAgreement) {
    struct Case {
        double model, drawing;
        bool conflict;
    };
    // The limit is 0.05 mm to either side and includes the limit itself: 2.05 and 1.95 agree with
    // 2.0, 2.06 and 1.94 do not. In doubles 2.0 - 1.95 comes out slightly above 0.05, so a bare
    // "difference <= 0.05" would turn the third case into a conflict.
    for (const Case& c : {Case{2.0, 2.05, false}, Case{2.0, 2.06, true}, Case{2.0, 1.95, false},
                          Case{2.0, 1.94, true}}) {
        MvFeatureSet pdf = set(MV_SOURCE_PDF);
        // Replaces the reader "C" that set() would give a PDF, since the conflict text below
        // expects "(B)".
        pdf.thickness = stated(c.drawing, src(MV_SOURCE_PDF, "B"));
        const MvAnalysisResult r = resolve_cross_format({set(MV_SOURCE_STEP, "", c.model), pdf});
        if (!c.conflict) {
            // Agreement keeps the model's value and does not average: 2.0 with 2.05 stays 2.0.
            EXPECT_EQ(r.thickness.value, c.model);
            EXPECT_EQ(r.thickness.status, "CONFIRMED BY MULTIPLE SOURCES");
            EXPECT_EQ(r.thickness.level, 1);
            EXPECT_EQ(r.thickness.sources.size(), 2u);
            EXPECT_TRUE(r.conflicts.empty());
            continue;
        }
        EXPECT_EQ(r.thickness.state, 2);
        EXPECT_EQ(r.thickness.level, 3);
        EXPECT_FALSE(r.thickness.known);
        EXPECT_EQ(r.thickness.status, "CONFLICT");
        // The model's value comes first, and numbers are printed without trailing zeros, so 2.0
        // reads "2".
        EXPECT_EQ(r.thickness.detail,
                  "2 (A) vs " + std::string(c.drawing > 2 ? "2.06" : "1.94") + " (B)");
        ASSERT_EQ(r.conflicts.size(), 1u);
        EXPECT_EQ(r.conflicts[0].field, "thickness");
        EXPECT_TRUE(r.warnings.empty());  // a thickness conflict adds no warning
    }
    const MvAnalysisResult one = resolve_cross_format({set(MV_SOURCE_STEP, "", 1.5)});
    EXPECT_EQ(one.thickness.status, "eine Quelle");
    const MvAnalysisResult none = resolve_cross_format({set(MV_SOURCE_STEP), set(MV_SOURCE_DXF)});
    EXPECT_EQ(none.thickness.status, "keine Quelle");
    EXPECT_FALSE(none.thickness.known);
}

TEST(Resolution, ModelAloneKeepsItsExtentsApart) {
    MvFeatureSet step = set(MV_SOURCE_STEP, "", 2.0);
    const MvProvenance p = src(MV_SOURCE_STEP, "OCCT edge bounds");
    step.extent.x = stated(100, p);
    step.extent.y = stated(50, p);
    step.extent.z = stated(2, p);
    step.notes = {"FACETED"};
    MvHoleEvidence h;
    h.diameter = stated(5, p);
    // Two identical holes must both survive; the resolver does not merge duplicates within the
    // model's own list.
    step.holes = {h, h};

    const MvAnalysisResult r = resolve_cross_format({step});
    EXPECT_EQ(r.alignment, NONE);
    EXPECT_EQ(r.extent.note, "body extent, contour extent and drawing text stay separate");
    // The joint extent stays unaccepted, at level 2 and state 0, even though the model states 100
    // mm. The value is carried by the role measures instead, in the order X, Y, Z.
    EXPECT_EQ(r.extent.x.level, 2);
    EXPECT_EQ(r.extent.x.state, 0);
    ASSERT_EQ(r.roleMeasures.size(), 3u);
    EXPECT_EQ(r.roleMeasures[0].role, "3D body extent X");
    EXPECT_EQ(r.roleMeasures[2].role, "3D body extent Z");
    EXPECT_EQ(r.roleMeasures[1].measure.value, 50.0);
    EXPECT_EQ(r.roleMeasures[1].measure.level, 2);
    EXPECT_EQ(r.roleMeasures[1].measure.status, "not merged with another role");
    EXPECT_EQ(r.warnings, std::vector<std::string>{"FACETED"});
    EXPECT_EQ(r.holes.size(), 2u);
    // Thickness and both diameters accepted, nothing else counted.
    EXPECT_DOUBLE_EQ(r.confirmedFraction, 1.0);
}

TEST(Resolution, DrawingWithoutModelWarnsAboutItsCircles) {
    MvFeatureSet dxf = set(MV_SOURCE_DXF);
    // The candidates are default-constructed because the warning needs just their number.
    dxf.holeCandidates.resize(3);
    dxf.extent.x = stated(80, src(MV_SOURCE_DXF, "DXF entity bounds"));
    const MvAnalysisResult r = resolve_cross_format({dxf});
    EXPECT_EQ(r.warnings,
              std::vector<std::string>{"DXF_CIRCLE_UNVERIFIED: 3 circle(s) have no STEP "
                                       "topology for confirmation"});
    // Y and Z were never stated, so they produce no role measure.
    ASSERT_EQ(r.roleMeasures.size(), 1u);
    EXPECT_EQ(r.roleMeasures[0].role, "2D contour extent X");
    EXPECT_EQ(r.alignment, NONE);
}

// With hasValue false the value is meaningless and the dimension is kept for its label alone.
MvDimension dim(const std::string& label, double value, const std::string& unit,
                bool hasValue = true) {
    MvDimension d;
    d.label = label;
    d.value = value;
    d.hasValue = hasValue;
    d.unit = unit;
    d.provenance = src(MV_SOURCE_PDF, "PDF text");
    return d;
}

MvBendEvidence bend(double angle, MvSourceFormat f = MV_SOURCE_STEP) {
    MvBendEvidence b;
    b.angle = stated(angle, src(f, "OCCT B-Rep"), "deg");
    return b;
}

TEST(Resolution, PdfBendNotesAndDimensions) {
    MvFeatureSet step = set(MV_SOURCE_STEP);
    // One 90 degree note can confirm several bends: 89.5 and 90.6 are 0.5 and 0.6 away and both
    // match, while 90.7 and 45 do not. A confirmed bend takes over the note's label, an unmatched
    // one keeps its empty label.
    step.bends = {bend(89.5), bend(90.6), bend(90.7), bend(45)};
    MvFeatureSet pdf = set(MV_SOURCE_PDF);
    pdf.dimensions = {dim("NACH OBEN 90°", 90, "deg"), dim("120", 120, "mm"),
                      dim("R?", 0, "mm", false)};
    pdf.notes = {"PDF vectors stay in page space and are not read as millimetre features"};
    MvFeatureSet later = set(MV_SOURCE_PDF, "X5");
    later.notes = {"second drawing"};

    const MvAnalysisResult r = resolve_cross_format({step, pdf, later});
    EXPECT_EQ(r.material.status, "keine Quelle");  // only the first set of a format counts
    ASSERT_EQ(r.bends.size(), 4u);
    EXPECT_EQ(r.bends[0].angle.status, "CONFIRMED BY MULTIPLE SOURCES");
    EXPECT_EQ(r.bends[0].angle.sources.size(), 2u);
    EXPECT_EQ(r.bends[0].label, "NACH OBEN 90°");
    EXPECT_EQ(r.bends[1].angle.status, "CONFIRMED BY MULTIPLE SOURCES");
    EXPECT_EQ(r.bends[2].angle.status, "eine Quelle");
    EXPECT_EQ(r.bends[3].label, "");
    // All three dimensions are passed on, but just the 120 mm one becomes a role measure: the
    // angle is in degrees and "R?" has no value.
    EXPECT_EQ(r.dimensions.size(), 3u);
    ASSERT_EQ(r.roleMeasures.size(), 1u);
    EXPECT_EQ(r.roleMeasures[0].role, "drawing dimension");
    EXPECT_EQ(r.roleMeasures[0].measure.value, 120.0);
    // Notes are gathered from both PDF sets in input order, even though the second set's material
    // is ignored.
    EXPECT_EQ(r.warnings,
              (std::vector<std::string>{
                  "PDF vectors stay in page space and are not read as millimetre features",
                  "second drawing"}));

    // Without model bends a single bend note becomes the bend; two do not.
    MvFeatureSet pdfOne = set(MV_SOURCE_PDF);
    pdfOne.bends = {bend(90, MV_SOURCE_PDF)};
    EXPECT_EQ(resolve_cross_format({set(MV_SOURCE_STEP), pdfOne}).bends.size(), 1u);
    pdfOne.bends.push_back(bend(45, MV_SOURCE_PDF));
    EXPECT_TRUE(resolve_cross_format({set(MV_SOURCE_STEP), pdfOne}).bends.empty());
}

// The pdf argument is ready-made JSON that goes into the output unquoted, so "null" yields a JSON
// null and an object stays an object. The stream has to be set up before the block is written.
std::string written(const MvAnalysisResult& r, const std::string& pdf = "null") {
    std::ostringstream os;
    json_stream_setup(os);
    write_cross_format(os, r, pdf);
    return os.str();
}

TEST(CrossFormatBlock, MembersInOrder) {
    MvAnalysisResult r;
    EXPECT_EQ(written(r),
              "{\"alignment\":\"NONE\",\"alignmentConfidence\":0,\"matchedFeatures\":0,"
              "\"residualMm\":0,\"material\":\"\",\"materialStatus\":\"\","
              "\"warnings\":[],\"conflicts\":[],\"pdfCheck\":null}");

    // The quote inside the material checks escaping in the conflict detail. The conflict also
    // explains the empty "material" and the first warning in the expected text.
    r = resolve_cross_format({set(MV_SOURCE_STEP, "S235\"JR"), set(MV_SOURCE_PDF, "DC01")});
    // These sets hold no geometry to align, so the alignment figures are filled in by hand. One
    // third must come out as 0.333333, and 0.85 without padding.
    r.alignment = ALIGNED;
    r.alignmentConfidence = 0.85;
    r.matchedFeatures = 5;
    r.residualMm = 1.0 / 3.0;
    r.warnings.push_back("companion PDF not read");
    EXPECT_EQ(written(r, "{\"x\":1}"),
              "{\"alignment\":\"ALIGNED\",\"alignmentConfidence\":0.85,\"matchedFeatures\":5,"
              "\"residualMm\":0.333333,\"material\":\"\",\"materialStatus\":\"MATERIAL_CONFLICT\","
              "\"warnings\":[\"MATERIAL_CONFLICT\",\"companion PDF not read\"],"
              "\"conflicts\":[{\"field\":\"material\",\"detail\":\"S235\\\"JR vs DC01\"}],"
              "\"pdfCheck\":{\"x\":1}}");
}

TEST(CrossFormatBlock, StatusNames) {
    // The values 5 and -1 lie outside the named statuses and must fall back to "NONE", so the
    // report still carries a valid name.
    const std::pair<int, const char*> names[] = {{0, "NONE"},
                                                 {1, "ALIGNED"},
                                                 {2, "ALIGNMENT_AMBIGUOUS"},
                                                 {3, "ALIGNMENT_UNCERTAIN"},
                                                 {4, "UNIT_CONFLICT"},
                                                 {5, "NONE"},
                                                 {-1, "NONE"}};
    for (const auto& [v, name] : names) {
        MvAnalysisResult r;
        r.alignment = static_cast<MvAlignmentStatus>(v);
        // Searching backwards from position 0 makes rfind a prefix test, which also pins
        // "alignment" as the first member.
        EXPECT_EQ(written(r).rfind(std::string("{\"alignment\":\"") + name + "\",", 0), 0u) << v;
    }
}

}  // namespace
