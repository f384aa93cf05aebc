// The PDF reader on small drawings written here (plain and FlateDecode
// streams, code maps, hexadecimal strings, hostile input) and on the real
// companion drawings of the shared test data.

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "drawings/feature_sets.h"
#include "drawings/pdf_reader.h"
#include "fixtures/fixtures.h"
#include "support/test_data.h"

using namespace morvane;

namespace {

using fixtures::pdf_of;

struct Read {
    MvGeometryModel model;
    MvPdfPageKind kind = MV_PDF_PAGE_NONE;
    MvPdfTiming timing;
};

Read read_bytes(const std::string& bytes) {
    fixtures::TempDir dir;
    const std::string path = dir.file("drawing.pdf");
    EXPECT_TRUE(fixtures::write_text(path, bytes));
    Read r;
    r.model = import_pdf(path, r.kind, r.timing);
    return r;
}

std::vector<std::string> annotation_texts(const MvGeometryModel& m) {
    std::vector<std::string> out;
    for (const MvAnnotation& a : m.annotations) out.push_back(a.text);
    return out;
}

const MvAnnotation* find_annotation(const MvGeometryModel& m, const std::string& text) {
    for (const MvAnnotation& a : m.annotations)
        if (a.text == text) return &a;
    return nullptr;
}

const char* kToUnicode =
    "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
    "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n"
    "1 beginbfrange\n<0041> <0042> <0061>\nendbfrange\n"
    "2 beginbfchar\n<0003> <0020>\n<00BD> <00B0>\nendbfchar\n"
    "endcmap CMapName currentdict /CMap defineresource pop end end\n";

}  // namespace

// Larger than the reader takes in (sparse, so nothing is written): as if it
// could not be opened.
TEST(PdfReader, OversizedFileIsNotRead) {
    fixtures::TempDir dir;
    const std::string path = dir.file("huge.pdf");
    ASSERT_TRUE(fixtures::write_text(path, pdf_of({"0 0 m 10 0 l"})));
    ASSERT_EQ(::truncate(path.c_str(), off_t(kMvPdfMaxFileBytes) + 1), 0);
    MvPdfPageKind kind{};
    MvPdfTiming timing;
    const MvGeometryModel m = import_pdf(path, kind, timing);
    EXPECT_EQ(m.error, "PDF could not be opened");
    EXPECT_TRUE(m.edges.empty());
}

TEST(PdfReader, MissingFileGivesErrorAndNothingElse) {
    MvPdfPageKind kind = MV_PDF_PAGE_MIXED;
    MvPdfTiming timing;
    timing.readMs = 5;
    timing.textMs = 7;
    const MvGeometryModel m = import_pdf("/nonexistent/dir/drawing.pdf", kind, timing);
    EXPECT_EQ(m.error, "PDF could not be opened");
    EXPECT_EQ(m.source.path, "/nonexistent/dir/drawing.pdf");
    EXPECT_EQ(m.source.format, MV_SOURCE_PDF);
    EXPECT_EQ(m.source.representation, "");
    EXPECT_EQ(m.source.provenance.reader, "");
    EXPECT_TRUE(m.edges.empty());
    EXPECT_TRUE(m.annotations.empty());
    EXPECT_EQ(kind, MV_PDF_PAGE_NONE);
    EXPECT_EQ(timing.readMs, 0.0);
    EXPECT_EQ(timing.textMs, 0.0);
}

TEST(PdfReader, FileWithoutStreamsIsAnEmptyRasterPage) {
    const Read r = read_bytes("%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\n%%EOF\n");
    EXPECT_EQ(r.model.error, "");
    EXPECT_EQ(r.kind, MV_PDF_PAGE_NONE);
    EXPECT_EQ(r.model.source.representation, "raster");
    EXPECT_EQ(r.model.source.provenance.locator, "vectors=0 jpegs=0 textOps=0");
    EXPECT_EQ(r.model.source.provenance.reader, "PDF_VECTOR");
    EXPECT_EQ(r.model.source.provenance.detail, "page was not rasterized");
    EXPECT_EQ(r.model.source.provenance.confidence, 1.0);
    EXPECT_TRUE(r.model.edges.empty());
    EXPECT_TRUE(r.model.annotations.empty());
    EXPECT_TRUE(r.model.dimensions.empty());
    EXPECT_EQ(r.timing.rasterMs, 0.0);
}

TEST(PdfReader, TextRunPositionFontAndRotation) {
    const Read up = read_bytes(pdf_of({"BT /F1 10 Tf 1 0 0 1 100 700 Tm (Hello world) Tj ET"}));
    const MvAnnotation* a = find_annotation(up.model, "Hello world");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->id, "pdf-note-1");
    EXPECT_EQ(a->provenance.reader, "PDF_TEXT");
    EXPECT_EQ(a->provenance.locator, "y=700.000000");
    EXPECT_EQ(a->provenance.confidence, 0.9);
    EXPECT_EQ(a->provenance.detail, "Hello world");
    EXPECT_EQ(up.model.source.provenance.locator, "vectors=0 jpegs=0 textOps=1");

    const Read rot = read_bytes(pdf_of({"BT /F1 10 Tf 0 1 -1 0 100 700 Tm (Hello world) Tj ET"}));
    a = find_annotation(rot.model, "Hello world");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->provenance.locator, "x=100.000000");
}

// One content line each; what the text operators make of it.
TEST(PdfReader, TextOperatorsOnOneLine) {
    struct Case {
        const char* content;
        std::vector<std::string> texts;
        const char* locator;  // of the first annotation
    };
    const std::vector<Case> cases = {
        // escapes: \\ gives one backslash, \( and \) give parentheses
        {"1 0 0 1 10 20 Tm (a\\\\b\\(c\\)) Tj", {"a\\b(c)"}, "y=20.000000"},
        // octal escapes, and \t \n \r
        {"1 0 0 1 10 20 Tm (\\101\\102\\0103) Tj", {"AB\b3"}, "y=20.000000"},
        // each operator takes its first match; Td runs before Tj
        {"1 0 0 1 10 20 Tm (AA) Tj 0 -12 Td (BB) Tj", {"AA"}, "y=8.000000"},
        // hexadecimal strings without a code map: two-digit codes
        {"1 0 0 1 10 20 Tm <00410042> Tj", {"AB"}, "y=20.000000"},
        {"1 0 0 1 10 20 Tm <4142>Tj", {"AB"}, "y=20.000000"},
        // an odd number of digits is no text at all
        {"1 0 0 1 10 20 Tm <41424> Tj", {}, ""},
        // a number that does not convert skips its operator, not the drawing
        {"1 0 0 1 10 20 Tm - 5 Td (XY) Tj", {"XY"}, "y=20.000000"},
        {"/F1 . Tf 1 0 0 1 10 20 Tm (XY) Tj", {"XY"}, "y=20.000000"},
        {"1 0 0 1 10 + Tm (XY) Tj", {"XY"}, "y=0.000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        const Read r = read_bytes(pdf_of({std::string("BT\n/F1 10 Tf\n") + c.content + "\nET"}));
        EXPECT_EQ(r.model.error, "");
        EXPECT_EQ(annotation_texts(r.model), c.texts);
        if (!c.texts.empty() && !r.model.annotations.empty())
            EXPECT_EQ(r.model.annotations[0].provenance.locator, c.locator);
    }
}

TEST(PdfReader, CrLfLinesAreReadAndCrOnlyBodyIsOneLine) {
    const Read crlf = read_bytes(pdf_of(
        {"BT\r\n/F1 10 Tf\r\n1 0 0 1 10 500 Tm\r\n(first) Tj\r\n1 0 0 1 10 400 Tm\r\n(second) "
         "Tj\r\nET\r\n"}));
    EXPECT_EQ(annotation_texts(crlf.model), (std::vector<std::string>{"first", "second"}));

    const Read cr = read_bytes(pdf_of(
        {"BT\r/F1 10 Tf\r1 0 0 1 10 500 Tm\r(first) Tj\r1 0 0 1 10 400 Tm\r(second) Tj\rET\r"}));
    EXPECT_EQ(annotation_texts(cr.model), (std::vector<std::string>{"first"}));
}

TEST(PdfReader, PathLinesBecomeEdges) {
    const Read r = read_bytes(pdf_of({"q\n50 50 l\n100 100 m 200 100 l 200 200 l\nS\nQ\n"}));
    ASSERT_EQ(r.model.edges.size(), 2u);
    const MvEdge& e1 = r.model.edges[0];
    EXPECT_EQ(e1.kind, MV_EDGE_LINE);
    EXPECT_EQ(e1.id, "pdf-line-1");
    EXPECT_EQ(e1.start.x, 100.0);
    EXPECT_EQ(e1.start.y, 100.0);
    EXPECT_EQ(e1.end.x, 200.0);
    EXPECT_EQ(e1.end.y, 100.0);
    EXPECT_EQ(e1.end.z, 0.0);
    EXPECT_FALSE(e1.hasCenter);
    EXPECT_FALSE(e1.hasSweep);
    EXPECT_EQ(e1.provenance.reader, "PDF_VECTOR");
    EXPECT_EQ(e1.provenance.locator, "path operator l");
    EXPECT_EQ(e1.provenance.detail, "PDF user space, not millimetres");
    const MvEdge& e2 = r.model.edges[1];
    EXPECT_EQ(e2.id, "pdf-line-2");
    EXPECT_EQ(e2.start.x, 200.0);
    EXPECT_EQ(e2.start.y, 100.0);
    EXPECT_EQ(e2.end.y, 200.0);
    EXPECT_EQ(r.kind, MV_PDF_PAGE_VECTOR);
    EXPECT_EQ(r.model.source.representation, "vector");
    EXPECT_EQ(r.model.source.provenance.locator, "vectors=1 jpegs=0 textOps=0");
}

TEST(PdfReader, PathSegmentsStopAtTheCapAndBadNumbersSkipOnePoint) {
    std::string body = "0 0 m\n";
    for (int i = 1; i <= kMvPdfMaxLineEdges + 100; ++i) body += std::to_string(i) + " 0 l\n";
    const Read many = read_bytes(pdf_of({body}));
    ASSERT_EQ(many.model.edges.size(), static_cast<size_t>(kMvPdfMaxLineEdges));
    EXPECT_EQ(many.model.edges.back().id, "pdf-line-4000");
    // Line work alone: the reader also says that it read no text.
    EXPECT_EQ(many.model.notes,
              (std::vector<std::string>{"PDF path segments beyond the first 4000 were not read",
                                        kMvPdfNoTextNote}));
    EXPECT_EQ(morvane::features_from_pdf(many.model).notes.front(), many.model.notes.front());

    const Read bad = read_bytes(pdf_of({"0 0 m\n. 5 l\n10 0 l\n"}));
    ASSERT_EQ(bad.model.edges.size(), 1u);
    EXPECT_EQ(bad.model.edges[0].start.x, 0.0);
    EXPECT_EQ(bad.model.edges[0].end.x, 10.0);
    EXPECT_EQ(bad.model.notes, std::vector<std::string>{kMvPdfNoTextNote});
}

TEST(PdfReader, JpegBodiesMakeRasterOrMixedPages) {
    const std::string jpeg = std::string("\xFF\xD8\xFF\xE0", 4) + "JFIF 0 0 m 1 1 l Tj";
    const Read raster = read_bytes(pdf_of({jpeg}));
    EXPECT_EQ(raster.kind, MV_PDF_PAGE_RASTER);
    EXPECT_EQ(raster.model.source.representation, "raster");
    EXPECT_TRUE(raster.model.edges.empty());  // a JPEG body is never read for operators
    ASSERT_EQ(raster.model.annotations.size(), 1u);
    const MvAnnotation& a = raster.model.annotations[0];
    EXPECT_EQ(a.id, "pdf-raster");
    EXPECT_EQ(a.text, "1 embedded images");
    EXPECT_EQ(a.provenance.reader, "PDF_RASTER");
    EXPECT_EQ(a.provenance.locator, "JPEG markers");
    EXPECT_EQ(a.provenance.confidence, 0.2);
    EXPECT_EQ(a.provenance.detail, "not decoded; vector text was read first");

    const Read mixed = read_bytes(pdf_of({jpeg, "0 0 m 10 0 l S"}));
    EXPECT_EQ(mixed.kind, MV_PDF_PAGE_MIXED);
    EXPECT_EQ(mixed.model.source.representation, "mixed");
    EXPECT_EQ(mixed.model.source.provenance.locator, "vectors=1 jpegs=1 textOps=1");
}

TEST(PdfReader, FlateStreamsWithCodeMapAndHexStrings) {
    const std::string content =
        "BT\n/F1 10 Tf\n1 0 0 1 100 700 Tm\n<004100030042>Tj\n"
        "1 0 0 1 100 650 Tm\n<0041004200BD> Tj\n"
        "1 0 0 1 100 600 Tm\n<4344> Tj\nET\n"
        "100 100 m 200 100 l S\n";
    const Read plain = read_bytes(pdf_of({kToUnicode, content}));
    const Read flate = read_bytes(pdf_of({fixtures::deflated(kToUnicode), fixtures::deflated(content)}));
    for (const Read* r : {&plain, &flate}) {
        // <0041> -> a by the range, <0003> -> blank and <00BD> -> degree sign
        // by single codes; <4344> holds no mapped four-digit code and reads as
        // the two-digit codes C and D.
        EXPECT_EQ(annotation_texts(r->model),
                  (std::vector<std::string>{"a b", "ab\xC2\xB0", "CD"}));
        EXPECT_EQ(r->model.edges.size(), 1u);
        EXPECT_EQ(r->kind, MV_PDF_PAGE_VECTOR);
    }
}

TEST(PdfReader, RangeCoversAtMost256Codes) {
    const std::string cmap = "1 beginbfrange\n<0000> <FFFF> <0020>\nendbfrange\n";
    // 00FF maps to U+011F and 0021 to A; 0100 lies beyond the range and is
    // no printable byte either, so it writes nothing.
    const Read r = read_bytes(pdf_of({cmap, "1 0 0 1 0 0 Tm <00FF01000021> Tj"}));
    EXPECT_EQ(annotation_texts(r.model), (std::vector<std::string>{"\xC4\x9F" "A"}));
}

// Code-map entries that do not fit 32 bits, surrogate pairs and ligatures are
// read or skipped one by one; the rest of the map and the drawing stay.
TEST(PdfReader, UnusualCodeMapEntriesDoNotDropTheDrawing) {
    const std::string cmap =
        "4 beginbfchar\n"
        "<0001> <D83DDE00>\n"            // surrogate pair: U+1F600
        "<0002> <00660069>\n"            // ligature: f i
        "<0123456789ABCDEF01> <0041>\n"  // a code beyond 64 bits: skipped
        "<0004> <0058>\n"
        "endbfchar\n"
        "2 beginbfrange\n"
        "<FFFFFFF0> <FFFFFFFF> <0041>\n"  // near the 32-bit limit
        "<100000000> <100000005> <0041>\n"  // beyond 32 bits: skipped
        "endbfrange\n";
    const Read r = read_bytes(
        pdf_of({cmap, "BT\n/F1 10 Tf\n1 0 0 1 10 20 Tm\n<000100020004> Tj\nET\n100 0 m 0 0 l\n"}));
    EXPECT_EQ(r.model.error, "");
    EXPECT_EQ(annotation_texts(r.model), (std::vector<std::string>{"\xF0\x9F\x98\x80" "fiX"}));
    EXPECT_EQ(r.model.edges.size(), 1u);
}

// A compressed stream whose last byte is a carriage return: the body must be
// inflated before the end-of-line in front of "endstream" is stripped.
TEST(PdfReader, CompressedStreamEndingInCarriageReturnIsInflated) {
    std::string compressed, content;
    // The last byte is the low byte of the Adler-32 sum of the content's
    // bytes; three varied comment bytes reach every value.
    for (int n = 0; n < 94 * 94 * 94; ++n) {
        const std::string pad = {char('!' + n % 94), char('!' + n / 94 % 94), char('!' + n / 8836)};
        content = "BT\n/F1 10 Tf\n1 0 0 1 100 700 Tm\n(Blech 2 mm) Tj\nET\n0 0 m 50 0 l S\n% " +
                  pad + "\n";
        compressed = fixtures::deflated(content);
        if (compressed.back() == '\r') break;
    }
    ASSERT_EQ(compressed.back(), '\r');
    const Read r = read_bytes(pdf_of({compressed}));
    EXPECT_EQ(annotation_texts(r.model), (std::vector<std::string>{"Blech 2 mm"}));
    EXPECT_EQ(r.model.edges.size(), 1u);

    // Without any end-of-line in front of "endstream" it reads the same.
    const std::string tight = "%PDF-1.4\n1 0 obj\n<< >>\nstream\n" + compressed + "endstream\n";
    const Read t = read_bytes(tight);
    EXPECT_EQ(annotation_texts(t.model), (std::vector<std::string>{"Blech 2 mm"}));
}

TEST(PdfReader, BrokenCompressedStreamFallsBackToRawBytes) {
    std::string compressed = fixtures::deflated("(not this) Tj\n");
    compressed.resize(compressed.size() / 2);
    const Read r = read_bytes(pdf_of({compressed, "1 0 0 1 5 5 Tm (raw text) Tj"}));
    EXPECT_EQ(r.model.error, "");
    EXPECT_EQ(annotation_texts(r.model), (std::vector<std::string>{"raw text"}));
}

TEST(PdfReader, InflationBeyondTheCapsIsRefused) {
    const std::string big = fixtures::deflated(std::string(kMvPdfMaxStreamInflate + 1024, '0'), 1);
    try {
        read_bytes(pdf_of({big}));
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("64 MiB"), std::string::npos) << e.what();
    }

    const std::string part = fixtures::deflated(std::string(size_t(60) << 20, ' '), 1);
    try {
        read_bytes(pdf_of({part, part, part, part, part}));
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("256 MiB"), std::string::npos) << e.what();
    }
}

// Inputs that would take unbounded memory or time are refused with a reason.
TEST(PdfReader, OversizedCodeMapsAndTextAreRefused) {
    std::string manyCodes = "1025 beginbfrange\n";
    for (int i = 0; i < 1025; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "<%08X> <%08X> <0041>\n", i * 256, i * 256 + 255);
        manyCodes += line;
    }
    manyCodes += "endbfrange\n";

    std::string manyEntries = "beginbfrange\n";
    for (int i = 0; i < 16400; ++i) manyEntries += "<0000><FFFF><0020>\n";
    manyEntries += "endbfrange\n";

    std::string manyNumbers = "BT 1 0 0 1 10 10 Tm (";
    for (int i = 0; i < 20000; ++i) manyNumbers += "1 ";
    manyNumbers += ") Tj ET\n";

    struct Case {
        std::string body;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {manyCodes, "262144 codes"},
        {fixtures::deflated(manyEntries), "4194304 entries"},
        {manyNumbers, "128 MiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        try {
            read_bytes(pdf_of({c.body}));
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }

    // A line of a thousand numbers is still read.
    std::string numbers = "BT 1 0 0 1 10 10 Tm (";
    for (int i = 0; i < 1000; ++i) numbers += "5 ";
    numbers += ") Tj ET\n";
    EXPECT_EQ(read_bytes(pdf_of({numbers})).model.dimensions.size(), 1000u);
}

TEST(PdfReader, HugeStringsAndDigitRunsDoNotCrash) {
    const std::string longText(30000, 'W');
    const std::string digits(40000, '7');
    const std::string content = "BT\n/F1 10 Tf\n1 0 0 1 10 500 Tm\n(" + longText +
                                ") Tj\n1 0 0 1 10 400 Tm\n(" + digits + ") Tj\n" + digits +
                                " 0 Td\n" + "<" + std::string(30000, 'A') + "> Tj\n" +
                                "1 0 0 1 10 300 Tm\n(" + std::string(20000, '(') + ") Tj\nET\n" +
                                digits + " 0 m 1 1 l\n";
    for (const std::string& body : {content, fixtures::deflated(content)}) {
        const Read r = read_bytes(pdf_of({body}));
        EXPECT_EQ(r.model.error, "");
        EXPECT_NE(find_annotation(r.model, longText), nullptr);
        // The digit run is one plain-number line: its token does not fit a
        // double and reads as 0 (it is kept as a label all the same).
        bool found = false;
        for (const MvDimension& d : r.model.dimensions)
            if (d.label == digits) {
                found = true;
                EXPECT_EQ(d.value, 0.0);
            }
        EXPECT_TRUE(found);
        EXPECT_TRUE(r.model.edges.empty());  // the move to an unconvertible point is skipped
    }
}

TEST(PdfReader, TruncatedAndBinaryFilesDoNotCrash) {
    const std::string full = pdf_of({fixtures::deflated(kToUnicode),
                                     fixtures::deflated("BT 1 0 0 1 1 1 Tm (Text here) Tj ET\n")});
    for (size_t cut : {size_t(0), size_t(10), full.size() / 3, full.size() / 2,
                       full.size() - 20}) {
        SCOPED_TRACE(cut);
        const Read r = read_bytes(full.substr(0, cut));
        EXPECT_EQ(r.model.error, "");
    }
    std::string noise;
    uint32_t s = 12345;
    for (int i = 0; i < 200000; ++i) {
        s = s * 1103515245u + 12345u;
        noise += static_cast<char>(s >> 24);
    }
    const Read r = read_bytes("stream\n" + noise + "\nendstream stream\r\n" + noise);
    EXPECT_EQ(r.model.error, "");
}

// Real companion drawings. Their text is shown in hexadecimal strings
// through ToUnicode maps (Identity-H fonts), with decimal commas and rotated
// dimension texts.
TEST(PdfReaderReal, MotorBracket) {
    TEST_DATA_FILE(path, "real/MMP.03.00.00.003_Motor_bracket.PDF");
    MvPdfPageKind kind;
    MvPdfTiming timing;
    const MvGeometryModel m = import_pdf(path, kind, timing);
    ASSERT_EQ(m.error, "");
    EXPECT_EQ(kind, MV_PDF_PAGE_VECTOR);
    EXPECT_EQ(m.source.representation, "vector");
    EXPECT_GT(m.edges.size(), 1000u);
    EXPECT_LE(m.edges.size(), static_cast<size_t>(kMvPdfMaxLineEdges));

    // The flat length 176 (blank 175.79 x 90) is a plain dimension text.
    auto has_mm = [&](double v, bool rotated) {
        for (const MvDimension& d : m.dimensions)
            if (d.unit == "mm" && d.value == v &&
                (d.provenance.locator.find("(rotated text)") != std::string::npos) == rotated)
                return true;
        return false;
    };
    EXPECT_TRUE(has_mm(176, false));
    EXPECT_TRUE(has_mm(90, false));
    EXPECT_TRUE(has_mm(90, true));
    EXPECT_TRUE(has_mm(10.5, false));  // written "10,5"

    // The steel is named in the title block ("Sheet 2.0 Steel EN 1.0114"),
    // not after the word "Material": it is a note, not a material note.
    bool steel = false;
    for (const MvAnnotation& a : m.annotations)
        if (a.text.find("Steel EN 1.0114") != std::string::npos) steel = true;
    EXPECT_TRUE(steel);
    EXPECT_TRUE(m.materialNotes.empty());
    EXPECT_NE(find_annotation(m, "R=2,4 K=0,47"), nullptr);
    // Bend notes are in English ("Up 90°", "Down 90°"): no bend dimensions.
    for (const MvDimension& d : m.dimensions) EXPECT_EQ(d.unit, "mm");
}

TEST(PdfReaderReal, Support) {
    TEST_DATA_FILE(path, "real/MMP.05.00.00.001_Support.PDF");
    MvPdfPageKind kind;
    MvPdfTiming timing;
    const MvGeometryModel m = import_pdf(path, kind, timing);
    ASSERT_EQ(m.error, "");
    EXPECT_EQ(kind, MV_PDF_PAGE_VECTOR);
    // The drawing has more path segments than are kept.
    EXPECT_EQ(m.edges.size(), static_cast<size_t>(kMvPdfMaxLineEdges));
    for (double v : {276.0, 104.0, 240.0}) {
        bool found = false;
        for (const MvDimension& d : m.dimensions)
            if (d.unit == "mm" && d.value == v) found = true;
        EXPECT_TRUE(found) << v;
    }
    bool scale = false;
    for (const MvAnnotation& a : m.annotations)
        if (a.text.find("1:2") != std::string::npos) scale = true;
    EXPECT_TRUE(scale);
}
