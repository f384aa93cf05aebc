// PDF reader on hostile files found while fuzzing: a small file whose
// compressed content inflates to millions of path operators.
#include <gtest/gtest.h>

#include <string>

#include "drawings/pdf_reader.h"
#include "fixtures/fixtures.h"

namespace {

std::string flate_pdf(const std::string& content) {
    const std::string body = fixtures::deflated(content);
    return "%PDF-1.4\n1 0 obj\n<< /Length " + std::to_string(body.size()) +
           " /Filter /FlateDecode >>\nstream\n" + body + "\nendstream\nendobj\n%%EOF\n";
}

// Three million path segments in one stream: the segment cap is reached at
// once, and the text after them is still read.
TEST(PdfReaderHostile, MillionsOfPathOperatorsAfterTheSegmentCap) {
    std::string content;
    content.reserve(40u << 20);
    for (int i = 0; i < 3000000; ++i) content += "0 0 m 1 1 l\n";
    content += "10 20 m 30 40 l\n";
    content += "BT /F1 8 Tf 1 0 0 1 400 60 Tm (Material: S235JR) Tj ET\n";
    fixtures::TempDir dir;
    const std::string path = dir.file("segments.pdf");
    ASSERT_TRUE(fixtures::write_text(path, flate_pdf(content)));

    morvane::MvPdfPageKind kind{};
    morvane::MvPdfTiming timing{};
    const morvane::MvGeometryModel model = morvane::import_pdf(path, kind, timing);
    EXPECT_EQ(model.error, "");
    EXPECT_EQ(kind, morvane::MV_PDF_PAGE_VECTOR);
    ASSERT_EQ(model.edges.size(), size_t(morvane::kMvPdfMaxLineEdges));
    for (const morvane::MvEdge& e : model.edges) {
        EXPECT_EQ(e.start.x, 0.0);
        EXPECT_EQ(e.start.y, 0.0);
        EXPECT_EQ(e.end.x, 1.0);
        EXPECT_EQ(e.end.y, 1.0);
    }
    ASSERT_EQ(model.materialNotes.size(), 1u);
    EXPECT_EQ(model.materialNotes[0].value, "S235JR");
}

// Below the cap every segment is kept, the last one included.
TEST(PdfReaderHostile, SegmentsUpToTheCapAreAllKept) {
    std::string content;
    for (int i = 0; i < morvane::kMvPdfMaxLineEdges - 1; ++i) content += "0 0 m 1 1 l\n";
    content += "10 20 m 30 40 l\n5 5 l\n";
    fixtures::TempDir dir;
    const std::string path = dir.file("cap.pdf");
    ASSERT_TRUE(fixtures::write_text(path, flate_pdf(content)));

    morvane::MvPdfPageKind kind{};
    morvane::MvPdfTiming timing{};
    const morvane::MvGeometryModel model = morvane::import_pdf(path, kind, timing);
    ASSERT_EQ(model.edges.size(), size_t(morvane::kMvPdfMaxLineEdges));
    EXPECT_EQ(model.edges.back().start.x, 10.0);
    EXPECT_EQ(model.edges.back().start.y, 20.0);
    EXPECT_EQ(model.edges.back().end.x, 30.0);
    EXPECT_EQ(model.edges.back().end.y, 40.0);
}

}  // namespace
