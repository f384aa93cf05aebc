// Text preparation of STEP files: healing of vertex polygon loops,
// representation words, notes and the temporary copy's lifetime.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "analysis/analysis_records.h"
#include "fixtures/fixtures.h"

namespace {

bool exists(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0;
}


std::string step_file(const std::string& data) {
    return "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nENDSEC;\nDATA;\n" + data +
           "ENDSEC;\nEND-ISO-10303-21;\n";
}

// Three distinct points, three vertices on them and the plane they lie on.
const char* kPoints =
    "#1=CARTESIAN_POINT('',(0.,0.,0.));\n"
    "#2=CARTESIAN_POINT('',(10.,0.,0.));\n"
    "#3=CARTESIAN_POINT('',(0.,10.,0.));\n"
    "#11=VERTEX_POINT('',#1);\n"
    "#12=VERTEX_POINT('',#2);\n"
    "#13=VERTEX_POINT('',#3);\n"
    "#20=PLANE('',#21);\n";

struct PrepCase {
    const char* name;
    std::string data;
    const char* status;
    const char* representation;
    const char* note;  // expected first note ("" for none; prefix match)
};

void PrintTo(const PrepCase& c, std::ostream* os) { *os << c.name; }

class PrepareTable : public ::testing::TestWithParam<PrepCase> {};

TEST_P(PrepareTable, StatusRepresentationAndNote) {
    const PrepCase& c = GetParam();
    fixtures::TempDir dir;
    const std::string path = dir.file("part.stp");
    ASSERT_TRUE(fixtures::write_text(path, step_file(c.data)));
    MvStepHeal heal = mv_prepare_step(path.c_str());
    EXPECT_EQ(heal.status, c.status);
    EXPECT_EQ(heal.representation, c.representation);
    if (std::string(c.note).empty()) {
        EXPECT_TRUE(heal.notes.empty()) << heal.notes.front();
    } else {
        ASSERT_FALSE(heal.notes.empty());
        EXPECT_EQ(heal.notes.front().rfind(c.note, 0), 0u) << heal.notes.front();
    }
    if (heal.status != "IMPORT_HEALED") {
        EXPECT_EQ(heal.path, path);
        EXPECT_FALSE(heal.ownsTemp);
    }
}

const char* kHealNote =
    "POLY_LOOP members that were VERTEX_POINT were rewritten to the CARTESIAN_POINT of that "
    "vertex (";

INSTANTIATE_TEST_SUITE_P(
    Cases, PrepareTable,
    ::testing::Values(
        PrepCase{"vertex_loop_healed",
                 std::string(kPoints) + "#30=POLY_LOOP('loop',(#11,#12,#13,#11));\n",
                 "IMPORT_HEALED", "HEALED_ANALYTIC",
                 "POLY_LOOP members that were VERTEX_POINT were rewritten to the CARTESIAN_POINT "
                 "of that vertex (4 references). The coordinates"},
        PrepCase{"cartesian_loops_untouched",
                 std::string(kPoints) + "#30=POLY_LOOP('loop',(#1,#2,#3,#1));\n", "IMPORT_OK",
                 "FACETED", "face boundaries are polygonal loops on the imported surfaces"},
        PrepCase{"all_members_one_point",
                 std::string(kPoints) + "#30=POLY_LOOP('',(#11,#11,#11));\n", "IMPORT_FAILED",
                 "FACETED",
                 "1 POLY_LOOP entities do not resolve to cartesian points; transfer was not "
                 "started"},
        PrepCase{"vertex_of_complex_point",
                 std::string(kPoints) +
                     "#4=(CARTESIAN_POINT('',(5.,5.,0.)));\n#14=VERTEX_POINT('',#4);\n"
                     "#30=POLY_LOOP('',(#11,#12,#14));\n",
                 "IMPORT_FAILED", "FACETED", "1 POLY_LOOP entities do not resolve"},
        PrepCase{"undefined_member", std::string(kPoints) + "#30=POLY_LOOP('',(#11,#12,#99));\n",
                 "IMPORT_FAILED", "FACETED", "1 POLY_LOOP entities do not resolve"},
        PrepCase{"coincident_point_dropped",
                 std::string(kPoints) +
                     "#5=CARTESIAN_POINT('',(10.0000001,0.,0.));\n#15=VERTEX_POINT('',#5);\n"
                     "#30=POLY_LOOP('',(#11,#12,#15,#13));\n",
                 "IMPORT_HEALED", "HEALED_ANALYTIC",
                 "POLY_LOOP members that were VERTEX_POINT were rewritten to the CARTESIAN_POINT "
                 "of that vertex (4 references, 1 coincident points dropped)."},
        PrepCase{"unparsed_point_still_resolves",
                 std::string(kPoints) +
                     "#6=CARTESIAN_POINT('',(5.,5.));\n#16=VERTEX_POINT('',#6);\n"
                     "#30=POLY_LOOP('',(#11,#12,#16));\n",
                 "IMPORT_HEALED", "HEALED_ANALYTIC", kHealNote},
        // A loop the loop pattern cannot read is passed on; when it names a
        // vertex the kernel would crash on it, so it does not resolve.
        PrepCase{"unreadable_loop_with_vertices",
                 std::string(kPoints) + "#30=POLY_LOOP('a,b',(#11,#12,#13));\n", "IMPORT_FAILED",
                 "FACETED", "1 POLY_LOOP entities do not resolve"},
        PrepCase{"unreadable_loop_with_points",
                 std::string(kPoints) + "#30=POLY_LOOP('a,b',(#1,#2,#3));\n", "IMPORT_OK",
                 "FACETED", "face boundaries"},
        PrepCase{"analytic_with_edge_loops",
                 "#20=PLANE('',#21);\n#40=EDGE_LOOP('',(#41,#42));\n", "IMPORT_OK",
                 "EXACT_ANALYTIC", ""},
        PrepCase{"bsplines_outnumber_planes",
                 "#1=PLANE('',#9);\n#2=PLANE('',#9);\n#3=B_SPLINE_SURFACE_WITH_KNOTS('',1);\n"
                 "#4=B_SPLINE_SURFACE_WITH_KNOTS('',1);\n#5=RATIONAL_B_SPLINE_SURFACE('',1);\n"
                 "#6=EDGE_LOOP('',(#7));\n",
                 "IMPORT_OK", "APPROXIMATED", ""},
        PrepCase{"bsplines_equal_planes",
                 "#1=PLANE('',#9);\n#2=PLANE('',#9);\n#3=B_SPLINE_SURFACE('',1);\n"
                 "#4=B_SPLINE_SURFACE('',1);\n#6=EDGE_LOOP('',(#7));\n",
                 "IMPORT_OK", "EXACT_ANALYTIC", ""},
        // Instance headers with every blank around "=", and a '#' run into
        // the next instance's id.
        PrepCase{"headers_with_blanks",
                 "#1#20 \t\v\f=\r\n PLANE('',#21);\n#40\n=EDGE_LOOP('',(#41));\n", "IMPORT_OK",
                 "EXACT_ANALYTIC", ""},
        // None of these is a plane instance: nothing analytic is counted (and
        // the last name is beyond what the kernel can hold).
        PrepCase{"headers_that_are_no_instances",
                 "# 20=PLANE('',#21);\n#21=plane('',#1);\n#22=(PLANE('',#1));\n"
                 "#23=PLANE_X('',#1);\n#99999999999999999999999=PLANE('',#1);\n#24=",
                 "IMPORT_FAILED", "FACETED",
                 "entity instance name #99999999999999999999999 is beyond 2147483647"},
        // A name defined twice (a complex instance counts too) is refused;
        // names inside strings and comments are none.
        PrepCase{"names_defined_twice",
                 std::string(kPoints) + "#3=CARTESIAN_POINT('',(1.,1.,0.));\n"
                                        "#2=(CARTESIAN_POINT('',(2.,0.,0.)));\n#3=PLANE('',#1);\n",
                 "IMPORT_FAILED", "EXACT_ANALYTIC",
                 "2 entity instance names are defined more than once (the first is #2); transfer "
                 "was not started"},
        // A string ends at a quote followed by ',' or ')', as the kernel reads it.
        PrepCase{"names_in_strings_and_comments",
                 "#20=PLANE('#20=',#21);\n/* #20=PLANE('',#21); */\n"
                 "#40=EDGE_LOOP('it''s #40 = #20=',(#41));\n"
                 "#41=EDGE_LOOP('a'b #40=\n#41=' ,(#41));\n#42=EDGE_LOOP('#99999999999',(#41));\n",
                 "IMPORT_OK", "EXACT_ANALYTIC", ""},
        // The kernel's lexer takes "#40" followed by a line break as a reference.
        PrepCase{"name_and_equals_on_two_lines",
                 "#20=PLANE('',#21);\n#40=EDGE_LOOP('',(#41));\n#40\n=EDGE_LOOP('',(#41));\n",
                 "IMPORT_OK", "EXACT_ANALYTIC", ""},
        // The kernel keeps names in an int; beyond it a name turns negative.
        PrepCase{"ids_up_to_the_kernels_range",
                 "#2147483647=CARTESIAN_POINT('',(0.,0.,0.));\n#20=PLANE('',#21);\n"
                 "#40=EDGE_LOOP('',(#41,#2147483647));\n",
                 "IMPORT_OK", "EXACT_ANALYTIC", ""},
        PrepCase{"ids_beyond_32_bits",
                 "#99999999999=CARTESIAN_POINT('',(0.,0.,0.));\n#20=PLANE('',#21);\n"
                 "#40=EDGE_LOOP('',(#41));\n",
                 "IMPORT_FAILED", "EXACT_ANALYTIC",
                 "entity instance name #99999999999 is beyond 2147483647; transfer was not "
                 "started"},
        // A number that is not finite, or beyond any part, is refused with
        // the entity it stands in; the kernel's healing loops on it.
        PrepCase{"numbers_not_finite",
                 "#20=PLANE('',#21);\n#40=EDGE_LOOP('',(#41));\n"
                 "#1=CARTESIAN_POINT('',(nan,0.,0.));\n#2=CARTESIAN_POINT('',(NaN,-inf,INF));\n"
                 "#3=CARTESIAN_POINT('',(1E99999,-1.E99999,1e308));\n"
                 "#4=DIRECTION('',(1.#INF,-1.#IND,0.));\n#5=VECTOR('',#4,Infinity);\n",
                 "IMPORT_FAILED", "EXACT_ANALYTIC",
                 "10 numbers are not finite or beyond 1e9 in magnitude (the first is nan in #1); "
                 "transfer was not started"},
        PrepCase{"number_beyond_any_part",
                 "#20=PLANE('',#21);\n#40=EDGE_LOOP('',(#41));\n"
                 "#1=CARTESIAN_POINT('',(1.E9,-1000000000.,0.));\n"
                 "#2=CARTESIAN_POINT('',(0.,-1.000001E9,0.));\n",
                 "IMPORT_FAILED", "EXACT_ANALYTIC",
                 "1 numbers are not finite or beyond 1e9 in magnitude (the first is -1.000001E9 in "
                 "#2); transfer was not started"},
        // Numbers inside strings, comments and binaries are none; nor are
        // keywords, enumerations or instance names that hold such words.
        PrepCase{"no_numbers_in_strings_comments_and_words",
                 "#20=PLANE('nan 1E99999 '' inf',#21);\n/* 1e308 nan #2=P(inf) */\n"
                 "#40=EDGE_LOOP('',(#41));\n#41=INFO_NAN(.INF.,\"1E99999\",NAN($),-0.,1.E-300,"
                 "X1E99999,1.E+09,1.E-99999,+5.);\n#42=INF('');\n",
                 "IMPORT_OK", "EXACT_ANALYTIC", ""},
        // A stray double quote is no binary literal: what follows it is read.
        PrepCase{"stray_double_quote",
                 "#20=PLANE('',#21);\n#21=DIRECTION('',(0.\"0.,1.));\n#40=EDGE_LOOP('',(#41));\n"
                 "#20=PLANE('',#21);\n#22=DIRECTION('',(0.,nan,1.));\n",
                 "IMPORT_FAILED", "EXACT_ANALYTIC",
                 "1 entity instance names are defined more than once (the first is #20)"},
        PrepCase{"very_long_name",
                 "#20=PLANE('',#21);\n#40=EDGE_LOOP('',(#41));\n#" + std::string(5000, '7') +
                     "=PLANE('',#21);\n",
                 "IMPORT_FAILED", "EXACT_ANALYTIC",
                 "entity instance name #777777777777777777777777... is beyond 2147483647"}),
    [](const ::testing::TestParamInfo<PrepCase>& info) { return std::string(info.param.name); });

TEST(PrepareStep, HealedTextRewritesLoopAndKeepsSemicolon) {
    fixtures::TempDir dir;
    const std::string path = dir.file("part.stp");
    ASSERT_TRUE(fixtures::write_text(
        path, step_file(std::string(kPoints) + "#30 = POLY_LOOP ( 'loop' , (#11,#12,#13,#11) ) ;\n")));
    std::string healedPath;
    {
        MvStepHeal heal = mv_prepare_step(path.c_str());
        ASSERT_EQ(heal.status, "IMPORT_HEALED");
        ASSERT_TRUE(heal.ownsTemp);
        healedPath = heal.path;
        EXPECT_EQ(healedPath.rfind("/tmp/morvane-step-", 0), 0u);
        EXPECT_EQ(healedPath.substr(healedPath.size() - 4), ".stp");
        const std::string text = fixtures::read_text(healedPath);
        EXPECT_NE(text.find("#30=POLY_LOOP('',(#1,#2,#3)) ;"), std::string::npos) << text;
        EXPECT_NE(text.find("#11=VERTEX_POINT('',#1);"), std::string::npos);

        // Moving hands the copy over; only the last owner removes it.
        MvStepHeal moved = std::move(heal);
        EXPECT_TRUE(exists(healedPath));
        EXPECT_TRUE(moved.ownsTemp);
        EXPECT_FALSE(heal.ownsTemp);
    }
    EXPECT_FALSE(exists(healedPath));
}

// A reference beyond the kernel's range of names names no instance: the
// copy the kernel reads writes each such reference as a name no instance of
// the file has (one per distinct reference), so that the reader finds it
// unresolved, as it is. A 32-bit reader would take #4294967297 for #1.
// Names inside strings and comments stay as they are.
TEST(PrepareStep, ReferencesBeyondTheKernelsRangeAreRenamed) {
    fixtures::TempDir dir;
    const std::string path = dir.file("part.stp");
    const std::string data = std::string(kPoints) +
                             "#40=EDGE_LOOP('#99999999999',(#41,#2147483648));\n"
                             "#41=PERSON_AND_ORGANIZATION(#18446744073709551615,#18446744073709551615);\n"
                             "#42=PERSON_AND_ORGANIZATION(#4294967297,#2147483648);\n"
                             "/* #99999999998 */\n";
    ASSERT_TRUE(fixtures::write_text(path, step_file(data)));
    MvStepHeal heal = mv_prepare_step(path.c_str());
    EXPECT_EQ(heal.status, "IMPORT_OK");
    EXPECT_TRUE(heal.notes.empty()) << heal.notes.front();
    ASSERT_TRUE(heal.ownsTemp);
    ASSERT_EQ(heal.renamedReferences.size(), 3u);
    const std::string text = fixtures::read_text(heal.path);
    std::vector<std::string> names;
    for (const auto& [name, written] : heal.renamedReferences) {
        // Beyond every name the file defines (the largest is #20).
        EXPECT_GT(name, 20) << written;
        names.push_back("#" + std::to_string(name));
    }
    EXPECT_EQ(heal.renamedReferences[0].second, "#2147483648");
    EXPECT_EQ(heal.renamedReferences[1].second, "#18446744073709551615");
    EXPECT_EQ(heal.renamedReferences[2].second, "#4294967297");
    EXPECT_NE(text.find("#40=EDGE_LOOP('#99999999999',(#41," + names[0] + "));"), std::string::npos)
        << text;
    EXPECT_NE(text.find("#41=PERSON_AND_ORGANIZATION(" + names[1] + "," + names[1] + ");"),
              std::string::npos);
    EXPECT_NE(text.find("#42=PERSON_AND_ORGANIZATION(" + names[2] + "," + names[0] + ");"),
              std::string::npos);
    EXPECT_NE(text.find("/* #99999999998 */"), std::string::npos);
    EXPECT_EQ(text.find("18446744073709551615"), std::string::npos);
}

// A byte-order mark before the file (a Windows editor's) is left out of the
// copy the kernel reads; nothing else changes, and nothing is said.
// The kernel's reader takes a measure value written "*" as 0 without a
// fail: the preparation lists each instance that holds one (bare or typed,
// simple or a member of a complex instance) with the type that holds the
// value, for the reader's judgement. A "*" elsewhere in a measure (its unit),
// in a name, a string or a comment, or in a derived attribute is none.
TEST(PrepareStep, MeasureValuesWrittenStarAreListed) {
    fixtures::TempDir dir;
    const std::string path = dir.file("part.stp");
    const std::string data =
        "#1=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n"
        "#2=LENGTH_MEASURE_WITH_UNIT(*,#1);\n"
        "#3=PLANE_ANGLE_MEASURE_WITH_UNIT(PLANE_ANGLE_MEASURE( * ),#1);\n"
        "#4=MEASURE_REPRESENTATION_ITEM('a, b (*)',AREA_MEASURE(*),#1);\n"
        "#5=(LENGTH_MEASURE_WITH_UNIT()MEASURE_REPRESENTATION_ITEM()\n"
        "MEASURE_WITH_UNIT(LENGTH_MEASURE(*),#1)REPRESENTATION_ITEM('x'));\n"
        "#6=UNCERTAINTY_MEASURE_WITH_UNIT(LENGTH_MEASURE(1.E-07),*,'*','*');\n"
        "#7=MEASURE_REPRESENTATION_ITEM(*,AREA_MEASURE(2.),#1);\n"
        "#8=MEASURE_WITH_UNIT(/* * */LENGTH_MEASURE(1.),#1);\n"
        "#9=ORIENTED_EDGE('',*,*,#1,.T.);\n"
        "#10=(CONVERSION_BASED_UNIT('DEGREE',#3)NAMED_UNIT(*)PLANE_ANGLE_UNIT());\n"
        "#11=(REPRESENTATION_ITEM('')MEASURE_WITH_UNIT(LENGTH_MEASURE(3.),*));\n";
    ASSERT_TRUE(fixtures::write_text(path, step_file(data)));
    MvStepHeal heal = mv_prepare_step(path.c_str());
    EXPECT_EQ(heal.status, "IMPORT_OK");
    const std::vector<std::pair<int32_t, std::string>> expected = {
        {2, "LENGTH_MEASURE_WITH_UNIT"},
        {3, "PLANE_ANGLE_MEASURE_WITH_UNIT"},
        {4, "MEASURE_REPRESENTATION_ITEM"},
        {5, "MEASURE_WITH_UNIT"}};
    EXPECT_EQ(heal.starredMeasures, expected);
}

TEST(PrepareStep, ByteOrderMarkIsLeftOut) {
    fixtures::TempDir dir;
    const std::string path = dir.file("part.stp");
    const std::string plain = step_file("#20=PLANE('',#21);\n#40=EDGE_LOOP('',(#41));\n");
    ASSERT_TRUE(fixtures::write_text(path, "\xEF\xBB\xBF" + plain));
    MvStepHeal heal = mv_prepare_step(path.c_str());
    EXPECT_EQ(heal.status, "IMPORT_OK");
    EXPECT_EQ(heal.representation, "EXACT_ANALYTIC");
    EXPECT_TRUE(heal.notes.empty()) << heal.notes.front();
    ASSERT_TRUE(heal.ownsTemp);
    EXPECT_EQ(fixtures::read_text(heal.path), plain);
}

// Bytes of text strings that are not UTF-8 (a legacy code page, a cut
// sequence) are written as \X\hh escapes in a copy that is read as the file
// itself; well-formed UTF-8, the standard's escapes and bytes outside strings
// stay as they are.
TEST(PrepareStep, StringBytesThatAreNotUtf8AreEscaped) {
    fixtures::TempDir dir;
    const std::string path = dir.file("names.stp");
    const std::string kept =
        "#1=PRODUCT('Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x98\x80',"
        "'\\X\\E9 \\X2\\0416\\X0\\ \\X4\\0001F600\\X0\\ \\S\\D','',(#9));\n"
        "/* \xFF comment */\n#20=PLANE('',#21);\n#40=EDGE_LOOP('',(#41));\n";
    ASSERT_TRUE(fixtures::write_text(
        path, step_file(kept + "#2=PRODUCT('\xC4\xE5\xF2\xE0\xEB\xFC','it''s \xD0',"
                               "'\xED\xA0\x80 \xC0\xAF \xF4\x90\x80\x80 \xE2\x82',(#9));\n")));
    std::string copy;
    {
        MvStepHeal heal = mv_prepare_step(path.c_str());
        EXPECT_EQ(heal.status, "IMPORT_OK");
        EXPECT_EQ(heal.representation, "EXACT_ANALYTIC");
        EXPECT_TRUE(heal.notes.empty()) << heal.notes.front();
        ASSERT_TRUE(heal.ownsTemp);
        copy = heal.path;
        EXPECT_EQ(fixtures::read_text(copy),
                  step_file(kept +
                            "#2=PRODUCT('\\X\\C4\\X\\E5\\X\\F2\\X\\E0\\X\\EB\\X\\FC','it''s \\X\\D0',"
                            "'\\X\\ED\\X\\A0\\X\\80 \\X\\C0\\X\\AF \\X\\F4\\X\\90\\X\\80\\X\\80 "
                            "\\X\\E2\\X\\82',(#9));\n"));
    }
    EXPECT_FALSE(exists(copy));

    // Only well-formed strings: the file itself is read.
    ASSERT_TRUE(fixtures::write_text(path, step_file(kept)));
    MvStepHeal sound = mv_prepare_step(path.c_str());
    EXPECT_EQ(sound.status, "IMPORT_OK");
    EXPECT_EQ(sound.path, path);
    EXPECT_FALSE(sound.ownsTemp);

    // Healed loops and escaped strings in one copy.
    ASSERT_TRUE(fixtures::write_text(
        path, step_file(std::string(kPoints) + "#30=POLY_LOOP('\xE9',(#11,#12,#13));\n")));
    MvStepHeal both = mv_prepare_step(path.c_str());
    EXPECT_EQ(both.status, "IMPORT_HEALED");
    EXPECT_NE(fixtures::read_text(both.path).find("#30=POLY_LOOP('',(#1,#2,#3));"),
              std::string::npos);
}

TEST(PrepareStep, PathProblems) {
    MvStepHeal nullPath = mv_prepare_step(nullptr);
    EXPECT_EQ(nullPath.status, "IMPORT_FAILED");
    EXPECT_EQ(nullPath.representation, "FACETED");
    ASSERT_EQ(nullPath.notes.size(), 1u);
    EXPECT_EQ(nullPath.notes[0], "empty path");
    EXPECT_TRUE(nullPath.path.empty());

    fixtures::TempDir dir;
    for (const std::string& p : {dir.file("missing.stp"), dir.path}) {
        MvStepHeal h = mv_prepare_step(p.c_str());
        EXPECT_EQ(h.status, "IMPORT_FAILED") << p;
        ASSERT_EQ(h.notes.size(), 1u);
        EXPECT_EQ(h.notes[0], "STEP file could not be opened");
        EXPECT_EQ(h.path, p);
    }

    const std::string empty = dir.file("empty.stp");
    ASSERT_TRUE(fixtures::write_text(empty, ""));
    MvStepHeal e = mv_prepare_step(empty.c_str());
    EXPECT_EQ(e.status, "IMPORT_OK");
    EXPECT_EQ(e.representation, "FACETED");
    ASSERT_EQ(e.notes.size(), 1u);
    EXPECT_EQ(e.notes[0], "face boundaries are polygonal loops on the imported surfaces");
}

TEST(PrepareStep, LongLoopsAndLinesDoNotExhaustTheStack) {
    // One polygon loop with tens of thousands of members on a single line.
    std::string data;
    const int n = 20000;
    for (int i = 0; i < n; ++i) {
        data += "#" + std::to_string(100000 + i) + "=CARTESIAN_POINT('',(" + std::to_string(i) +
                ".,0.,0.));";
        data += "#" + std::to_string(200000 + i) + "=VERTEX_POINT('',#" +
                std::to_string(100000 + i) + ");";
    }
    data += "#5=PLANE('',#6);#7=POLY_LOOP('',(";
    for (int i = 0; i < n; ++i) data += (i ? ",#" : "#") + std::to_string(200000 + i);
    data += "));\n";
    fixtures::TempDir dir;
    const std::string path = dir.file("long.stp");
    ASSERT_TRUE(fixtures::write_text(path, step_file(data)));
    MvStepHeal heal = mv_prepare_step(path.c_str());
    EXPECT_EQ(heal.status, "IMPORT_HEALED");
    ASSERT_FALSE(heal.notes.empty());
    EXPECT_NE(heal.notes[0].find("(20000 references)"), std::string::npos);
}

}  // namespace
