// A report that prepares and reads its STEP file once says exactly what a
// report that reads it anew for every analysis and build says.
#include <gtest/gtest.h>

#include "fixtures/fixtures.h"
#include "report/report_records.h"
#include "support/test_data.h"

namespace {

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
    ASSERT_TRUE(fixtures::write_text(dxf, fixtures::small_blank_dxf()));
    ASSERT_TRUE(fixtures::write_text(pdf, fixtures::small_drawing_pdf()));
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
