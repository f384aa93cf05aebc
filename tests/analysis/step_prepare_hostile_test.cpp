// STEP text preparation on hostile texts found by fuzzing: the work stays
// linear in the size of the file. Values outside their type are refused
// before the kernel reads them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// The text with one instance added before the end of the data section.
std::string with_instance(std::string text, const std::string& instance) {
    const size_t end = text.rfind("ENDSEC;");
    text.insert(end, instance + "\n");
    return text;
}

// The text with its millimetre unit replaced by `unit` (an SI_UNIT's prefix
// and name).
std::string in_unit(std::string text, const std::string& unit) {
    const size_t at = text.find("SI_UNIT(.MILLI.,.METRE.)");
    if (at != std::string::npos) text.replace(at, 24, "SI_UNIT(" + unit + ")");
    return text;
}

// Values their type does not allow (a direction of no length, a radius that
// is no positive length, a negative magnitude) are refused, naming the first;
// odd but valid values are read. A small positive radius is judged in the
// file's length unit: 1e-9 is below the kernel's confusion distance of 1e-7
// mm in a file in millimetres, and 1e-6 mm in a file in metres.
TEST(StepPrepareHostile, ValuesOutsideTheirType) {
    fixtures::TempDir dir;
    const std::string path = dir.file("values.stp");
    ASSERT_TRUE(fixtures::write_step(fixtures::l_bracket_with_holes(), path));
    const std::string part = fixtures::read_text(path);
    ASSERT_NE(part.find("SI_UNIT(.MILLI.,.METRE.)"), std::string::npos);
    const std::string inches = dir.file("inches.stp");
    ASSERT_TRUE(fixtures::write_step_in_inches(fixtures::l_bracket_with_holes(), inches));
    const std::string partInches = fixtures::read_text(inches);
    ASSERT_NE(partInches.find("'INCH'"), std::string::npos);

    struct Case {
        std::string what;
        std::string text;
        std::string first;  // the value the note names first; empty when read
    };
    const std::vector<Case> cases = {
        {"zero direction", with_instance(part, "#900001=DIRECTION('',(0.,0.,0.));"),
         "the direction ratios (0.,0.,0.) of DIRECTION #900001"},
        {"zero direction, signs and exponents",
         with_instance(part, "#900001=DIRECTION('',(-0.E+00,0.0,+0.E-3));"),
         "the direction ratios (-0.E+00,0.0,+0.E-3) of DIRECTION #900001"},
        {"zero direction of two", with_instance(part, "#900001 = DIRECTION ( 'd' , ( 0. , 0. ) ) ;"),
         "the direction ratios ( 0. , 0. ) of DIRECTION #900001"},
        {"circle radius 0", with_instance(part, "#900001=CIRCLE('',#5,0.);"),
         "the radius 0. of CIRCLE #900001"},
        {"circle radius -5", with_instance(part, "#900001=CIRCLE('c,1',#5,-5.);"),
         "the radius -5. of CIRCLE #900001"},
        {"circle radius 1e-300", with_instance(part, "#900001=CIRCLE('',#5,1.E-300);"),
         "the radius 1.E-300 of CIRCLE #900001"},
        {"circle radius 1e-9 in mm", with_instance(part, "#900001=CIRCLE('',#5,1.E-9);"),
         "the radius 1.E-9 of CIRCLE #900001"},
        {"circle behind a comment", with_instance(part, "#900001=CIRCLE/* c */('',#5,-5.);"),
         "the radius -5. of CIRCLE #900001"},
        {"ellipse second semi-axis", with_instance(part, "#900001=ELLIPSE('',#5,4.,-1.);"),
         "the second semi-axis -1. of ELLIPSE #900001"},
        {"cylinder radius 0", with_instance(part, "#900001=CYLINDRICAL_SURFACE('',#5,0.);"),
         "the radius 0. of CYLINDRICAL_SURFACE #900001"},
        {"sphere radius -5", with_instance(part, "#900001=SPHERICAL_SURFACE('',#5,-5.);"),
         "the radius -5. of SPHERICAL_SURFACE #900001"},
        {"torus minor radius 0", with_instance(part, "#900001=TOROIDAL_SURFACE('',#5,10.,0.);"),
         "the minor radius 0. of TOROIDAL_SURFACE #900001"},
        {"cone radius -5", with_instance(part, "#900001=CONICAL_SURFACE('',#5,-5.,0.5);"),
         "the radius -5. of CONICAL_SURFACE #900001"},
        {"negative vector magnitude", with_instance(part, "#900001=VECTOR('',#6,-5.);"),
         "the magnitude -5. of VECTOR #900001"},
        {"circle radius 3e-9 in inches", with_instance(partInches, "#900001=CIRCLE('',#5,3.E-9);"),
         "the radius 3.E-9 of CIRCLE #900001"},
        // Odd but valid.
        {"direction not of unit length", with_instance(part, "#900001=DIRECTION('',(0.,0.,2.));"),
         ""},
        {"direction with a tiny ratio", with_instance(part, "#900001=DIRECTION('',(0.,1.E-30,0.));"),
         ""},
        {"circle radius 1e-6 in mm", with_instance(part, "#900001=CIRCLE('',#5,1.E-6);"), ""},
        {"circle radius 1e-9 in metres",
         with_instance(in_unit(part, "$,.METRE."), "#900001=CIRCLE('',#5,1.E-9);"), ""},
        {"circle radius 5e-9 in inches", with_instance(partInches, "#900001=CIRCLE('',#5,5.E-9);"),
         ""},
        {"cone radius 0 at its apex", with_instance(part, "#900001=CONICAL_SURFACE('',#5,0.,0.5);"),
         ""},
        {"torus crossing its axis", with_instance(part, "#900001=TOROIDAL_SURFACE('',#5,-2.,5.);"),
         ""},
        {"vector magnitude 0", with_instance(part, "#900001=VECTOR('',#6,0.);"), ""},
        {"radius as a name", with_instance(part, "#900001=CIRCLE('-5.',#5,2.);"), ""},
        {"radius in a complex instance",
         with_instance(part, "#900001=(CIRCLE(-5.) CONIC(#5) CURVE());"), ""},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(fixtures::write_text(path, c.text));
        MvStepHeal heal = mv_prepare_step(path.c_str());
        if (c.first.empty()) {
            EXPECT_NE(heal.status, "IMPORT_FAILED") << c.what;
            for (const std::string& note : heal.notes) ADD_FAILURE() << c.what << ": " << note;
            continue;
        }
        EXPECT_EQ(heal.status, "IMPORT_FAILED") << c.what;
        ASSERT_EQ(heal.notes.size(), 1u) << c.what;
        EXPECT_EQ(heal.notes[0],
                  "1 values are outside their type: zero directions, radii not above the kernel's "
                  "confusion distance of 1e-7 mm, negative magnitudes (the first is " +
                      c.first + "); transfer was not started")
            << c.what;
    }
}

// Several values outside their type: the count is of all of them, the first
// is the first in the file, whether refused at once or judged in the unit.
TEST(StepPrepareHostile, ValuesOutsideTheirTypeCountedInFileOrder) {
    fixtures::TempDir dir;
    const std::string path = dir.file("values.stp");
    ASSERT_TRUE(fixtures::write_step(fixtures::plate_with_features(), path));
    std::string text = fixtures::read_text(path);
    const size_t data = text.find("DATA;");
    ASSERT_NE(data, std::string::npos);
    text.insert(data + 5, "\n#900001=CIRCLE('',#5,1.E-12);\n#900002=VECTOR('',#6,-1.);");
    text = with_instance(text, "#900003=DIRECTION('',(0.,0.,0.));");
    ASSERT_TRUE(fixtures::write_text(path, text));
    MvStepHeal heal = mv_prepare_step(path.c_str());
    EXPECT_EQ(heal.status, "IMPORT_FAILED");
    ASSERT_EQ(heal.notes.size(), 1u);
    EXPECT_EQ(heal.notes[0],
              "3 values are outside their type: zero directions, radii not above the kernel's "
              "confusion distance of 1e-7 mm, negative magnitudes (the first is the radius "
              "1.E-12 of CIRCLE #900001); transfer was not started");
}

}  // namespace
