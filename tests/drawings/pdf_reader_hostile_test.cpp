// PDF reader on hostile files found while fuzzing: a small file whose
// compressed content inflates to millions of path operators.
#include <gtest/gtest.h>

#include <string>

#include "drawings/pdf_reader.h"
#include "fixtures/fixtures.h"

namespace {

// Reads a PDF whose one stream is `content`, deflated.
morvane::MvGeometryModel read_deflated(const std::string& content, morvane::MvPdfPageKind& kind) {
    fixtures::TempDir dir;
    const std::string path = dir.file("drawing.pdf");
    EXPECT_TRUE(fixtures::write_text(path, fixtures::pdf_of({fixtures::deflated(content)})));
    morvane::MvPdfTiming timing{};
    return morvane::import_pdf(path, kind, timing);
}

// Three million path segments in one stream: the segment cap is reached at
// once, and the text after them is still read.
TEST(PdfReaderHostile, MillionsOfPathOperatorsAfterTheSegmentCap) {
    std::string content;
    content.reserve(40u << 20);
    for (int i = 0; i < 3000000; ++i) content += "0 0 m 1 1 l\n";
    content += "10 20 m 30 40 l\n";
    content += "BT /F1 8 Tf 1 0 0 1 400 60 Tm (Material: S235JR) Tj ET\n";
    morvane::MvPdfPageKind kind{};
    const morvane::MvGeometryModel model = read_deflated(content, kind);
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
    morvane::MvPdfPageKind kind{};
    const morvane::MvGeometryModel model = read_deflated(content, kind);
    ASSERT_EQ(model.edges.size(), size_t(morvane::kMvPdfMaxLineEdges));
    EXPECT_EQ(model.edges.back().start.x, 10.0);
    EXPECT_EQ(model.edges.back().start.y, 20.0);
    EXPECT_EQ(model.edges.back().end.x, 30.0);
    EXPECT_EQ(model.edges.back().end.y, 40.0);
}

}  // namespace
