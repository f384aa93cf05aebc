// Text runs of a PDF drawing assembled into lines and sorted into weights,
// materials, bend notes, notes and dimension values.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drawings/pdf_text_lines.h"

using namespace morvane;

namespace {

// The default size of 10 goes into the gap rule tested below: a two-character run of this size
// gives a threshold of 20 units between run starts.
MvPdfRun run(double x, double y, const std::string& text, double fontSize = 10.0,
             bool rotated = false) {
    MvPdfRun r;
    r.x = x;
    r.y = y;
    r.text = text;
    r.fontSize = fontSize;
    r.rotated = rotated;
    return r;
}

// Each call fills a fresh model, so the ids the tests expect, such as pdf-note-1, begin at 1
// again. The runs are passed on in the caller's order, which lets the tests hand them over
// unsorted.
MvGeometryModel lines_of(const std::vector<MvPdfRun>& runs) {
    MvGeometryModel m;
    pdf_text_lines(runs, "drawing.pdf", m);
    return m;
}

// One line of text, classified.
MvGeometryModel one_line(const std::string& text, bool rotated = false) {
    return lines_of({run(100, 200, text, 10, rotated)});
}

// Lists annotations first, then dimensions, then materials, whatever the order of the lines on the
// page. A bend line such as "NACH OBEN 90" therefore shows its note before its bend value.
// Materials are listed without an id.
std::vector<std::string> ids(const MvGeometryModel& m) {
    std::vector<std::string> out;
    for (const MvAnnotation& a : m.annotations) out.push_back(a.id + ":" + a.text);
    for (const MvDimension& d : m.dimensions) out.push_back(d.id + ":" + d.label);
    for (const MvMaterialNote& n : m.materialNotes) out.push_back("material:" + n.value);
    return out;
}

}  // namespace

TEST(PdfTextLines, RunsJoinTheLastLineWithinOneAndAHalfUnits) {
    const MvGeometryModel m =
        lines_of({run(100, 100, "aa"), run(200, 101, "bb"), run(100, 102, "cc")});
    // Sorted from the top: the run at 102 starts a line; 101 is within 1.5 of
    // it and joins; 100 is 2 from its key and starts the next line.
    ASSERT_EQ(m.annotations.size(), 2u);
    // Within the line the runs go by x: cc at 100 comes before bb at 200, although bb was passed
    // first.
    EXPECT_EQ(m.annotations[0].text, "cc bb");
    EXPECT_EQ(m.annotations[0].provenance.locator, "y=102.000000");
    EXPECT_EQ(m.annotations[1].text, "aa");

    // Here 101 is 1.6 below 102.6, so it starts a second line, and 100 joins that one. The
    // distance counts from the run that opened the line; measured from the last joined run, the
    // first model would have come out as a single line.
    const MvGeometryModel n =
        lines_of({run(100, 100, "aa"), run(200, 101, "bb"), run(300, 102.6, "cc")});
    ASSERT_EQ(n.annotations.size(), 2u);
    EXPECT_EQ(n.annotations[0].text, "cc");
    EXPECT_EQ(n.annotations[1].text, "aa bb");
}

TEST(PdfTextLines, BlankBetweenRunsFollowsTheGap) {
    // threshold 0.75 * 10 * 2 + 0.5 * 10 = 20
    struct Case {
        double x2;
        const char* text;
    };
    // The starts lie 25, 15 and 20 units apart. Just the 25 exceeds the threshold of 20; the case
    // at exactly 20 pins the comparison as strict, so no blank is put in.
    for (const Case& c : {Case{125, "12 ab"}, Case{115, "12ab"}, Case{120, "12ab"}}) {
        SCOPED_TRACE(c.x2);
        // The right-hand run is passed first, so the gap can come out right only after sorting by
        // x.
        const MvGeometryModel m = lines_of({run(c.x2, 50, "ab"), run(100, 50, "12")});
        ASSERT_EQ(m.annotations.size(), 1u);
        EXPECT_EQ(m.annotations[0].text, c.text);
    }
}

TEST(PdfTextLines, UprightLinesFirstThenRotatedOnesWithTheirLocators) {
    // The rotated run is passed first and still comes last. Upright lines are located by y and
    // rotated ones by x, both printed with six decimals.
    const MvGeometryModel m = lines_of(
        {run(300.25, 10, "side", 10, true), run(10, 20, "low"), run(10, 700.5, "top")});
    ASSERT_EQ(m.annotations.size(), 3u);
    EXPECT_EQ(m.annotations[0].text, "top");
    EXPECT_EQ(m.annotations[0].provenance.locator, "y=700.500000");
    EXPECT_EQ(m.annotations[1].text, "low");
    EXPECT_EQ(m.annotations[2].text, "side");
    EXPECT_EQ(m.annotations[2].provenance.locator, "x=300.250000");
    const MvProvenance& p = m.annotations[0].provenance;
    EXPECT_EQ(p.format, MV_SOURCE_PDF);
    EXPECT_EQ(p.file, "drawing.pdf");
    EXPECT_EQ(p.reader, "PDF_TEXT");
    EXPECT_EQ(p.confidence, 0.9);
    EXPECT_EQ(p.detail, "top");
}

TEST(PdfTextLines, LinesOfMostlyControlBytesAreDropped) {
    EXPECT_TRUE(one_line("x").annotations.empty());
    // Four of the six bytes are printable here and the line stays; in the next case it is three of
    // six, and half is not enough. The literal is split because a hex escape takes in all hex
    // digits after it, so c and d would become part of the escape.
    EXPECT_EQ(one_line(std::string("ab\x01\x02" "cd")).annotations.size(), 1u);
    EXPECT_TRUE(one_line(std::string("ab\x01\x02\x03" "c")).annotations.empty());
}

// Each line's text and what it appends, in order.
TEST(PdfTextLines, Classification) {
    struct Case {
        const char* text;
        std::vector<std::string> items;
    };
    // The keyword is matched with its case: "MATERIAL DC01" is a plain note. "Material: stahl"
    // leaves no entry at all, not even a note. A skipped number uses up no id: 1234 yields
    // nothing, and the 40 after it is pdf-dim-2.
    const std::vector<Case> cases = {
        {"Material: DC01", {"material:DC01"}},
        {"Material 1.0114 verzinkt", {"material:1.0114"}},
        {"Material S235JR-C nach Norm", {"material:S235JR-C"}},
        {"Material: stahl", {}},
        {"MATERIAL DC01", {"pdf-note-1:MATERIAL DC01"}},
        {"Gewicht: 2,35 kg", {"pdf-weight-1:Gewicht: 2,35 kg"}},
        {"NACH OBEN 90", {"pdf-note-1:NACH OBEN 90", "pdf-bend-1:NACH OBEN 90"}},
        {"NACH UNTEN 45 R2", {"pdf-note-1:NACH UNTEN 45 R2", "pdf-bend-1:NACH UNTEN 45"}},
        {"NACH OBEN", {"pdf-note-1:NACH OBEN"}},
        {"NACHOBEN 90", {"pdf-note-1:NACHOBEN 90"}},
        {"M 1:10", {"pdf-note-1:M 1:10"}},
        {"Massstab 2:1", {"pdf-note-1:Massstab 2:1"}},
        {"12,5 1234 40", {"pdf-dim-1:12,5", "pdf-dim-2:40"}},
        {"9876 0123 1244 1111", {"pdf-dim-1:1244", "pdf-dim-2:1111"}},
        {"R10", {"pdf-note-1:R10"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ids(one_line(c.text)), c.items);
    }
}

TEST(PdfTextLines, DimensionValues) {
    struct Case {
        const char* token;
        double value;
    };
    // The comma is read as the decimal point and reading stops at a second one, so "1,2,3" gives
    // 1.2. Tokens without a digit still become a dimension, with hasValue set and the value 0.
    for (const Case& c : {Case{"12,5", 12.5}, Case{"1,2,3", 1.2}, Case{"40", 40.0},
                          Case{".", 0.0}, Case{",,", 0.0}, Case{"0,47", 0.47}}) {
        SCOPED_TRACE(c.token);
        // The two leading blanks must not reach the label or the locator. They also make "." a
        // line of three characters; the one-character line "x" above yields nothing.
        const MvGeometryModel m = one_line(std::string("  ") + c.token);
        ASSERT_EQ(m.dimensions.size(), 1u);
        const MvDimension& d = m.dimensions[0];
        EXPECT_EQ(d.label, c.token);
        EXPECT_TRUE(d.hasValue);
        EXPECT_DOUBLE_EQ(d.value, c.value);
        EXPECT_EQ(d.unit, "mm");
        EXPECT_EQ(d.provenance.locator, c.token);
    }
    // The suffix for rotated text goes into the locator alone; the detail keeps the bare token.
    const MvGeometryModel r = one_line("176", true);
    ASSERT_EQ(r.dimensions.size(), 1u);
    EXPECT_EQ(r.dimensions[0].provenance.locator, "176 (rotated text)");
    EXPECT_EQ(r.dimensions[0].provenance.detail, "176");
}

TEST(PdfTextLines, ProvenanceOfMaterialWeightAndBend) {
    const MvGeometryModel w = one_line("Gewicht: 2,35 kg");
    ASSERT_EQ(w.annotations.size(), 1u);
    EXPECT_EQ(w.annotations[0].provenance.locator, "2,35 kg");
    EXPECT_EQ(w.annotations[0].provenance.detail, "weight is not thickness");
    // With no amount in kg to quote, the locator falls back to the line's position, the y of 200
    // that one_line sets.
    const MvGeometryModel w2 = one_line("Gewicht: siehe Liste");
    ASSERT_EQ(w2.annotations.size(), 1u);
    EXPECT_EQ(w2.annotations[0].provenance.locator, "y=200.000000");

    const MvGeometryModel m = one_line("Material: DC01");
    ASSERT_EQ(m.materialNotes.size(), 1u);
    EXPECT_EQ(m.materialNotes[0].provenance.locator, "Material: DC01");
    EXPECT_EQ(m.materialNotes[0].provenance.reader, "PDF_TEXT");

    const MvGeometryModel b = one_line("NACHUNTEN 90");
    EXPECT_EQ(b.dimensions.size(), 0u);  // the bend words need their blank
    EXPECT_EQ(b.annotations.size(), 1u);
    // Two blanks before the angle are accepted, and the locator keeps them as they stand in the
    // drawing.
    const MvGeometryModel b2 = one_line("NACH UNTEN  135");
    ASSERT_EQ(b2.dimensions.size(), 1u);
    EXPECT_EQ(b2.dimensions[0].value, 135.0);
    EXPECT_EQ(b2.dimensions[0].unit, "deg");
    EXPECT_EQ(b2.dimensions[0].provenance.locator, "NACH UNTEN  135");
}

TEST(PdfTextLines, NoteAndDimensionCountersAreSharedAcrossLines) {
    // Weights and notes share one counter, bends and plain dimensions another: the first note
    // after the weight is number 2, and 25 is pdf-dim-2 after pdf-bend-1.
    const MvGeometryModel m = lines_of({run(10, 500, "Gewicht 1 kg"), run(10, 400, "M 1:10"),
                                        run(10, 300, "NACH OBEN 90"), run(10, 200, "25")});
    EXPECT_EQ(ids(m), (std::vector<std::string>{"pdf-weight-1:Gewicht 1 kg", "pdf-note-2:M 1:10",
                                                "pdf-note-3:NACH OBEN 90",
                                                "pdf-bend-1:NACH OBEN 90", "pdf-dim-2:25"}));
}

TEST(PdfParseDouble, StandardRule) {
    struct Case {
        const char* text;
        bool ok;
        double value;
    };
    // 400 nines exceed the range of a double and must fail, while a 1 after 400 zeros underflows
    // and is accepted as 0. Both strings have to outlive the table, which keeps pointers into
    // them.
    const std::string huge(400, '9');
    const std::string tiny = "0." + std::string(400, '0') + "1";
    const std::vector<Case> cases = {
        {"12.5", true, 12.5}, {"  -3", true, -3.0},  {"+.5", true, 0.5}, {"5.", true, 5.0},
        {"1.2.3", true, 1.2}, {"-", false, 0.0},     {"+", false, 0.0},  {".", false, 0.0},
        {"+-1", false, 0.0},  {"--1", false, 0.0},   {"", false, 0.0},
        {huge.c_str(), false, 0.0}, {tiny.c_str(), true, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string s = c.text;
        // No case expects -99, so a parser that reports success without writing a value is
        // noticed. After a failure the content of v is left unchecked.
        double v = -99.0;
        EXPECT_EQ(pdf_parse_double(s.data(), s.data() + s.size(), v), c.ok);
        if (c.ok) EXPECT_NEAR(v, c.value, 1e-12);
    }
}
