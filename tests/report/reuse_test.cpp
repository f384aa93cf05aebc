// A report that prepares and reads its STEP file once says exactly what a
// report that reads it anew for every analysis and build says.
#include <gtest/gtest.h>

#include <sstream>

#include "fixtures/fixtures.h"
#include "report/report_records.h"
#include "support/test_data.h"

namespace {

std::string small_dxf() {
    std::ostringstream os;
    os << "0\nSECTION\n2\nENTITIES\n";
    const double pts[5][2] = {{0, 0}, {76.2, 0}, {76.2, 40}, {0, 40}, {0, 0}};
    for (int i = 0; i < 4; ++i)
        os << "0\nLINE\n8\n0\n10\n" << pts[i][0] << "\n20\n" << pts[i][1] << "\n11\n"
           << pts[i + 1][0] << "\n21\n" << pts[i + 1][1] << "\n";
    os << "0\nCIRCLE\n8\n0\n10\n20\n20\n20\n30\n0\n40\n3\n0\nENDSEC\n0\nEOF\n";
    return os.str();
}

std::string small_pdf() {
    const std::string content = "BT /F1 12 Tf 1 0 0 1 100 700 Tm (100) Tj ET\n";
    return "%PDF-1.4\n1 0 obj\n<< /Length " + std::to_string(content.size()) +
           " >>\nstream\n" + content + "endstream\nendobj\ntrailer\n<< >>\n%%EOF\n";
}

void expect_same_reports(const std::string& step, const std::string& companion) {
    const std::string shared = mv_plankor_json_string(step.c_str(), companion.c_str(), true);
    const std::string fresh = mv_plankor_json_string(step.c_str(), companion.c_str(), false);
    ASSERT_EQ(shared.size(), fresh.size()) << step << " + " << companion;
    EXPECT_TRUE(shared == fresh) << step << " + " << companion;
}

TEST(ReadReuse, GeneratedPartsWithAndWithoutCompanions) {
    fixtures::TempDir dir;
    const std::vector<std::string> parts = fixtures::write_all(dir.path);
    const std::string dxf = dir.file("blank.dxf");
    const std::string pdf = dir.file("drawing.pdf");
    ASSERT_TRUE(fixtures::write_text(dxf, small_dxf()));
    ASSERT_TRUE(fixtures::write_text(pdf, small_pdf()));
    for (const std::string& part : parts)
        for (const std::string& companion : {std::string(), dxf, pdf})
            expect_same_reports(part, companion);
}

// Damaged models: a mesher that throws, and one that leaves faces without a
// triangulation. A shared shape is meshed afresh after the first and not
// again after the second, and either way the report is the same.
TEST(ReadReuse, DamagedModels) {
    fixtures::TempDir dir;
    const std::string throwing = dir.file("face_without_bounds.step");
    const std::string unmeshable = dir.file("unmeshable_face.step");
    ASSERT_TRUE(fixtures::write_text(throwing, fixtures::step_face_without_bounds()));
    ASSERT_TRUE(fixtures::write_text(unmeshable, fixtures::step_unmeshable_face()));
    for (const std::string& part : {throwing, unmeshable}) expect_same_reports(part, "");
}

class ReadReuseOfRealPart : public ::testing::TestWithParam<std::string> {};

TEST_P(ReadReuseOfRealPart, WithItsDrawings) {
    TEST_DATA_FILE(step, "real/" + GetParam() + ".STEP");
    TEST_DATA_FILE(dxf, "real/" + GetParam() + ".DXF");
    TEST_DATA_FILE(pdf, "real/" + GetParam() + ".PDF");
    for (const std::string& companion : {std::string(), dxf, pdf})
        expect_same_reports(step, companion);
}

INSTANTIATE_TEST_SUITE_P(RealParts, ReadReuseOfRealPart,
                         ::testing::Values("MMP.03.00.00.003_Motor_bracket",
                                           "MMP.05.00.00.001_Support"),
                         test_data::CaseNameOfFile());

// A healed faceted model, generated and from the outside test data: its
// healed copy is written once and gone after.
class ReadReuseOfVertexLoopModel : public ::testing::TestWithParam<std::string> {};

TEST_P(ReadReuseOfVertexLoopModel, HealsOnce) {
    fixtures::TempDir dir;
    std::string missing;
    const std::string path = fixtures::vertex_loop_l_bracket(GetParam(), dir, missing);
    if (path.empty()) GTEST_SKIP() << missing;
    const int before = fixtures::healed_copies_in_tmp();
    expect_same_reports(path, "");
    EXPECT_EQ(fixtures::healed_copies_in_tmp(), before);
}

INSTANTIATE_TEST_SUITE_P(Faceted, ReadReuseOfVertexLoopModel,
                         ::testing::Values("Generated", "SharedData"),
                         [](const auto& info) { return info.param; });

}  // namespace
