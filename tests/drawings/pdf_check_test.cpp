// The flat extents checked against a PDF drawing's millimetre dimensions,
// its scale denominators and bend notes, and the "pdfCheck" JSON value.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drawings/pdf_reader.h"
#include "report/json_text.h"
#include "report/pdf_check.h"
#include "support/test_data.h"

using namespace morvane;

namespace {

// Puts the flat lengths behind a 999 mm "body-extent-x" term. A check that took the first or the
// largest term would report distances from 999, and nearly every expected value below would break.
// The short term comes before the long one, so the order of the terms cannot give the right answer
// by chance.
MvFlatPattern flat_of(double longMm, double shortMm) {
    MvFlatPattern f;
    f.lengthTerms.push_back({"body-extent-x", 999.0, ""});
    f.lengthTerms.push_back({"flat-short", shortMm, ""});
    f.lengthTerms.push_back({"flat-long", longMm, ""});
    return f;
}

// The defaults make a dimension that counts: millimetres, with a value. The tests override one
// argument at a time to find out what excludes it. The label is only the printed number, e.g.
// "50.100000" for 50.1.
MvDimension dim(double value, const std::string& unit = "mm", bool hasValue = true) {
    MvDimension d;
    d.id = "pdf-dim";
    d.label = std::to_string(value);
    d.hasValue = hasValue;
    d.value = value;
    d.unit = unit;
    return d;
}

// Texts become annotations, the place where scales and bend notes are looked for; they add nothing
// to the dimensions. All annotations share one id, so a test can tell them apart only by text and
// order.
MvGeometryModel model_with(const std::vector<MvDimension>& dims,
                           const std::vector<std::string>& texts = {}) {
    MvGeometryModel m;
    m.dimensions = dims;
    for (const std::string& t : texts) {
        MvAnnotation a;
        a.id = "pdf-note";
        a.text = t;
        m.annotations.push_back(a);
    }
    return m;
}

std::string json_of(const PdfCheck& c) {
    std::ostringstream os;
    // Has to run before the write, as it prepares the stream that the numbers go through.
    json_stream_setup(os);
    write_pdf_check(os, c);
    return os.str();
}

}  // namespace

// Every case is measured against a long extent of 50. The count covers all the values, also far
// ones such as 10 and 200.
TEST(PdfCheck, NearestDimensionAndConfirmation) {
    struct Case {
        std::vector<double> values;
        double nearest;
        double deviation;
        bool confirms;
    };
    const std::vector<Case> cases = {
        {{49.5, 50.5}, 49.5, 0.5, false},  // equal distances: the first stays
        {{50.5, 49.5}, 50.5, 0.5, false},
        {{10, 50.1, 200}, 50.1, 0.1, true},
        {{50.15}, 50.15, 0.15, true},  // the tolerance includes its limit
        {{50.16}, 50.16, 0.16, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.values[0]);
        std::vector<MvDimension> dims;
        for (double v : c.values) dims.push_back(dim(v));
        const PdfCheck r = compute_pdf_check(model_with(dims), flat_of(50, 20));
        EXPECT_TRUE(r.hasDimensions);
        EXPECT_EQ(r.dimensionCount, static_cast<int32_t>(c.values.size()));
        // Compared exactly, because the result is the dimension's own value. The deviation comes
        // from a subtraction such as 50.1 - 50, which doubles do not give as exactly 0.1, so it
        // gets a margin.
        EXPECT_EQ(r.nearestToFlatLong, c.nearest);
        EXPECT_NEAR(r.deviationLongMm, c.deviation, 1e-9);
        EXPECT_EQ(r.confirmsFlatLong, c.confirms);
    }
}

// The two extents are matched independently: 80 meets the long one exactly, and 20.05 is 0.05 off
// the short one, within the tolerance.
TEST(PdfCheck, ShortExtentAndSwappedTerms) {
    // "flat-short" larger than "flat-long": the larger is still the long extent.
    const PdfCheck r = compute_pdf_check(model_with({dim(20.05), dim(80)}), flat_of(20, 80));
    EXPECT_EQ(r.nearestToFlatLong, 80.0);
    EXPECT_TRUE(r.confirmsFlatLong);
    EXPECT_EQ(r.nearestToFlatShort, 20.05);
    EXPECT_NEAR(r.deviationShortMm, 0.05, 1e-9);
    EXPECT_TRUE(r.confirmsFlatShort);
}

// A default flat pattern has no length terms, so there is nothing to compare with. The zeros then
// mean "no match", not a measured 0, and the JSON is still an object because dimensions exist.
TEST(PdfCheck, WithheldFlatPatternOnlyCounts) {
    const PdfCheck r = compute_pdf_check(model_with({dim(176), dim(90)}), MvFlatPattern());
    EXPECT_TRUE(r.hasDimensions);
    EXPECT_EQ(r.dimensionCount, 2);
    EXPECT_EQ(r.nearestToFlatLong, 0.0);
    EXPECT_EQ(r.nearestToFlatShort, 0.0);
    EXPECT_EQ(r.deviationLongMm, 0.0);
    EXPECT_EQ(r.deviationShortMm, 0.0);
    EXPECT_FALSE(r.confirmsFlatLong);
    EXPECT_FALSE(r.confirmsFlatShort);
    EXPECT_EQ(json_of(r),
              "{\"dimensionCount\":2,\"nearestToFlatLong\":0,\"nearestToFlatShort\":0,"
              "\"deviationLongMm\":0,\"deviationShortMm\":0,\"confirmsFlatLong\":false,"
              "\"confirmsFlatShort\":false,\"scaleDenominators\":[],\"bendNotes\":[],"
              "\"note\":\"drawing dimension text is a check value, not geometry; views use "
              "different scales\"}");
}

// Each dimension fails for one reason: zero, negative, a unit other than mm, "MM" in capitals, or
// no value. Both 50s would match the long extent exactly if they were let through.
TEST(PdfCheck, DimensionsThatDoNotCount) {
    const MvGeometryModel m = model_with({dim(0), dim(-5), dim(90, "deg"), dim(50, "MM"),
                                          dim(50, "mm", false)},
                                         {"NACH OBEN 90", "M 1:5"});
    const PdfCheck r = compute_pdf_check(m, flat_of(50, 20));
    EXPECT_FALSE(r.hasDimensions);
    EXPECT_EQ(r.dimensionCount, 0);
    EXPECT_EQ(json_of(r), "null");
    // Scales and bend notes are still collected; the driver prints null all
    // the same.
    EXPECT_EQ(r.scaleDenominators, (std::vector<int32_t>{5}));
    EXPECT_EQ(r.bendNotes, (std::vector<std::string>{"NACH OBEN 90"}));
    EXPECT_EQ(json_of(PdfCheck()), "null");
}

TEST(PdfCheck, ScaleDenominators) {
    struct Case {
        std::vector<std::string> texts;
        std::vector<int32_t> scales;
    };
    // Results are collected over all texts, ascending and without repeats: "M 1:10" and "1 : 5"
    // give 5, 10. Blanks and tabs around the colon are accepted and a zero denominator is dropped.
    // At most three digits are taken, so 1:1000 gives 100, and a digit before the 1 does not
    // prevent a match, so 21:4 gives 4.
    const std::vector<Case> cases = {
        {{"M 1:10", "1 : 5"}, {5, 10}},
        {{"Massstab 1:0"}, {}},
        {{"1:2", "Ansicht 1:2"}, {2}},
        {{"1:1000"}, {100}},
        {{"21:4"}, {4}},
        {{"1:5 und 1:20, 1:5"}, {5, 20}},
        {{"1 :\t25"}, {25}},
        {{"1:"}, {}},
    };
    for (const Case& c : cases) {
        // Needs at least one text in every case, even where no scale is expected.
        SCOPED_TRACE(c.texts[0]);
        const PdfCheck r = compute_pdf_check(model_with({dim(1)}, c.texts), flat_of(50, 20));
        EXPECT_EQ(r.scaleDenominators, c.scales);
    }
}

TEST(PdfCheck, BendNotes) {
    const PdfCheck r = compute_pdf_check(
        model_with({dim(1)}, {"NACH OBEN 90 / NACH UNTEN 90", "nach oben 90", "NACH UNTEN 45",
                              "NACH UNTEN 45", "NACHOBEN"}),
        flat_of(50, 20));
    // A note is kept as its whole text, so one naming both directions is one entry. Unlike scales,
    // notes keep their order and repeats. Lower case and "NACHOBEN" without the blank do not
    // match.
    EXPECT_EQ(r.bendNotes, (std::vector<std::string>{"NACH OBEN 90 / NACH UNTEN 90",
                                                     "NACH UNTEN 45", "NACH UNTEN 45"}));
}

TEST(PdfCheck, JsonObject) {
    const PdfCheck r = compute_pdf_check(
        model_with({dim(175.5), dim(90)}, {"M 1:2", "NACH OBEN 90", "Quote \"x\""}),
        flat_of(175.7858, 90));
    // Compared as one string, so member order and number format are fixed too. 175.7858 - 175.5 =
    // 0.2858 exceeds the tolerance of 0.15, while 90 matches exactly. The text with quotes is
    // neither scale nor bend note and leaves no trace.
    EXPECT_EQ(json_of(r),
              "{\"dimensionCount\":2,\"nearestToFlatLong\":175.5,\"nearestToFlatShort\":90,"
              "\"deviationLongMm\":0.2858,\"deviationShortMm\":0,\"confirmsFlatLong\":false,"
              "\"confirmsFlatShort\":true,\"scaleDenominators\":[2],"
              "\"bendNotes\":[\"NACH OBEN 90\"],"
              "\"note\":\"drawing dimension text is a check value, not geometry; views use "
              "different scales\"}");
}

// The motor bracket's drawing against its known blank, 175.7858 x 90: the
// drawn 176 is 0.21 off the flat length (beyond the 0.15 tolerance), the
// width 90 is confirmed, the title block gives the scale 1:1 and the English
// bend notes ("Up 90°") are no bend notes.
TEST(PdfCheck, MotorBracketDrawing) {
    TEST_DATA_FILE(path, "real/MMP.03.00.00.003_Motor_bracket.PDF");
    MvPdfPageKind kind;
    MvPdfTiming timing;
    const MvGeometryModel m = import_pdf(path, kind, timing);
    ASSERT_EQ(m.error, "");
    const PdfCheck r = compute_pdf_check(m, flat_of(175.7858, 90));
    EXPECT_TRUE(r.hasDimensions);
    // Only a lower bound, since the number of dimensions depends on how much of the drawing's text
    // the reader takes as dimensions.
    EXPECT_GE(r.dimensionCount, 10);
    EXPECT_EQ(r.nearestToFlatLong, 176.0);
    EXPECT_NEAR(r.deviationLongMm, 0.2142, 1e-9);
    EXPECT_FALSE(r.confirmsFlatLong);
    EXPECT_EQ(r.nearestToFlatShort, 90.0);
    EXPECT_TRUE(r.confirmsFlatShort);
    EXPECT_EQ(r.scaleDenominators, (std::vector<int32_t>{1}));
    EXPECT_TRUE(r.bendNotes.empty());
}
