// STEP text preparation on hostile texts found by fuzzing: the work stays
// linear in the size of the file.
#include <gtest/gtest.h>

#include <string>

#include "analysis/analysis_records.h"
#include "fixtures/fixtures.h"

namespace {

std::string repeated(const std::string& piece, size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// A million polygon-loop instances that the loop pattern cannot read and no
// ';' after any of them: each instance's text runs to the end of the file.
// Searching each one's end and references separately took hours.
TEST(StepPrepareHostile, ManyUnterminatedPolyLoopsWithoutVertices) {
    fixtures::TempDir dir;
    const std::string path = dir.file("unterminated.stp");
    std::string text;
    for (int i = 1; i <= 1000000; ++i) text += "#" + std::to_string(i) + "=POLY_LOOP ";
    ASSERT_TRUE(fixtures::write_text(path, text));
    MvStepHeal heal = mv_prepare_step(path.c_str());
    EXPECT_EQ(heal.status, "IMPORT_OK");
    EXPECT_EQ(heal.path, path);
    EXPECT_FALSE(heal.ownsTemp);
}

TEST(StepPrepareHostile, ManyUnterminatedPolyLoopsNamingAVertex) {
    fixtures::TempDir dir;
    const std::string path = dir.file("unterminated-vertex.stp");
    ASSERT_TRUE(fixtures::write_text(
        path, "#1=VERTEX_POINT('',#2);\n#2=CARTESIAN_POINT('',(0.,0.,0.));\n" +
                  repeated("#3=POLY_LOOP #1 ", 1000000)));
    MvStepHeal heal = mv_prepare_step(path.c_str());
    EXPECT_EQ(heal.status, "IMPORT_FAILED");
    ASSERT_FALSE(heal.notes.empty());
    EXPECT_EQ(heal.notes[0],
              "1000000 POLY_LOOP entities do not resolve to cartesian points; transfer was not "
              "started");
}

// The unreadable loops of separate statements are judged each on its own text.
TEST(StepPrepareHostile, UnreadableLoopsEndAtTheirSemicolons) {
    fixtures::TempDir dir;
    const std::string path = dir.file("statements.stp");
    ASSERT_TRUE(fixtures::write_text(
        path,
        "#1=VERTEX_POINT('',#2);\n#2=CARTESIAN_POINT('',(0.,0.,0.));\n"
        "#3=POLY_LOOP #2;\n#4=POLY_LOOP #1;\n#5=POLY_LOOP #2 #7;\n#6=POLY_LOOP #2;#1\n"
        "#8=POLY_LOOP #2 #1 #1\n#9=POLY_LOOP #1;\n"));
    MvStepHeal heal = mv_prepare_step(path.c_str());
    EXPECT_EQ(heal.status, "IMPORT_FAILED");
    ASSERT_FALSE(heal.notes.empty());
    // #4, #8 and #9 name the vertex inside their own statement.
    EXPECT_EQ(heal.notes[0],
              "3 POLY_LOOP entities do not resolve to cartesian points; transfer was not "
              "started");
}

// Many references that resolve nowhere beside one name defined twice: the
// kernel's reader looked each reference up by scanning the whole file (a
// damaged copy of a large part stalled for minutes). The file is refused
// before the kernel reads it.
TEST(StepPrepareHostile, NameDefinedTwiceBesideManyUnresolvedReferences) {
    fixtures::TempDir dir;
    const std::string path = dir.file("twice.stp");
    const int n = 20000;
    std::string text =
        "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\n"
        "FILE_NAME('','',(''),(''),'','','');\nFILE_SCHEMA(('AUTOMOTIVE_DESIGN'));\nENDSEC;\n"
        "DATA;\n";
    for (int k = 1; k <= n; ++k)
        text += "#" + std::to_string(k) + "=CARTESIAN_POINT('',(0.,0.," + std::to_string(k) +
                ".));\n";
    for (int k = 1; k <= n; ++k)
        text += "#" + std::to_string(n + k) + "=VERTEX_POINT('',#" + std::to_string(10 * n + k) +
                ");\n";
    text += "#1=CARTESIAN_POINT('',(1.,0.,0.));\nENDSEC;\nEND-ISO-10303-21;\n";
    ASSERT_TRUE(fixtures::write_text(path, text));

    const std::string note =
        "1 entity instance names are defined more than once (the first is #1); transfer was not "
        "started";
    MvStepHeal heal = mv_prepare_step(path.c_str());
    EXPECT_EQ(heal.status, "IMPORT_FAILED");
    ASSERT_FALSE(heal.notes.empty());
    EXPECT_EQ(heal.notes[0], note);

    MvAnalysis a = mv_analyze_step(path.c_str());
    EXPECT_EQ(a.importStatus, "IMPORT_FAILED");
    EXPECT_EQ(a.error, note);
}

// A file written twice over, as broken transfers leave them: the kernel
// reads up to the first "END-ISO" line, so its names are defined once.
TEST(StepPrepareHostile, TextAfterTheEndLineIsNotRead) {
    fixtures::TempDir dir;
    const std::string path = dir.file("twice-over.stp");
    ASSERT_TRUE(fixtures::write_step(fixtures::l_bracket_with_holes(), path));
    std::string text = fixtures::read_text(path);
    ASSERT_NE(text.find("END-ISO-10303-21;"), std::string::npos);
    ASSERT_TRUE(fixtures::write_text(path, text + text));
    MvStepHeal heal = mv_prepare_step(path.c_str());
    EXPECT_EQ(heal.status, "IMPORT_OK");
    MvAnalysis a = mv_analyze_step_without_mesh(path.c_str());
    EXPECT_EQ(a.error, "");
    EXPECT_EQ(a.holes.size(), 2u);
}

}  // namespace
