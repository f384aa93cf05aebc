// String escaping, the non-finite post-pass and the number forms of the report.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <sstream>

#include "report/json_text.h"
#include "report/report_records.h"

namespace {

// One row of the escape table: `in` holds raw bytes and `out` the exact text json_escape must
// return for them. A row with control or NUL bytes is built with an explicit length, because a
// plain literal would end at the NUL and test an empty string instead.
struct EscapeCase {
    std::string in;
    std::string out;
};

// gtest calls this to show a failing parameter. It escapes the input first, so control bytes and
// broken UTF-8 do not reach the log raw.
void PrintTo(const EscapeCase& c, std::ostream* os) { *os << json_escape(c.in); }

class Escape : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(Escape, Table) { EXPECT_EQ(json_escape(GetParam().in), GetParam().out); }

INSTANTIATE_TEST_SUITE_P(
    Cases, Escape,
    ::testing::Values(EscapeCase{"plain / text", "plain / text"},
                      EscapeCase{"\b\t\n\f\r", "\\b\\t\\n\\f\\r"},
                      EscapeCase{"\"q\" \\", "\\\"q\\\" \\\\"},
                      EscapeCase{std::string("\x01\x1f\x7f", 3), "\\u0001\\u001f\\u007f"},
                      EscapeCase{std::string("\0", 1), "\\u0000"},
                      EscapeCase{"\xC3\xA9", "\\u00e9"},
                      EscapeCase{"\xE2\x82\xAC", "\\u20ac"},
                      EscapeCase{"\xF0\x9F\x98\x80", "\\ud83d\\ude00"},
                      EscapeCase{"\xFF", "\\u00ff"},
                      EscapeCase{"a\xC3", "a\\u00c3"},
                      EscapeCase{"\xC0\x80", "\\u00c0\\u0080"},
                      EscapeCase{"\xED\xA0\x80", "\\u00ed\\u00a0\\u0080"},  // surrogate
                      EscapeCase{"\xF4\x90\x80\x80", "\\u00f4\\u0090\\u0080\\u0080"},  // > 10FFFF
                      EscapeCase{"\xE2\x82", "\\u00e2\\u0082"},  // cut short
                      EscapeCase{"\xC3(", "\\u00c3("}));

struct NullCase {
    std::string in;
    std::string out;
};

void PrintTo(const NullCase& c, std::ostream* os) { *os << c.in; }

class NonFinite : public ::testing::TestWithParam<NullCase> {};

TEST_P(NonFinite, Table) { EXPECT_EQ(json_null_nonfinite(GetParam().in), GetParam().out); }

// A minus directly before the word and a bracketed payload after it vanish with the word; an
// unclosed payload runs to the end of the text. Text inside quotes stays, and an escaped quote
// does not end the string. An incomplete "-in" is kept, and "--inf" loses just the inner minus.
INSTANTIATE_TEST_SUITE_P(
    Cases, NonFinite,
    ::testing::Values(NullCase{"{\"a\":inf}", "{\"a\":null}"},
                      NullCase{"{\"a\":-inf,\"b\":nan}", "{\"a\":null,\"b\":null}"},
                      NullCase{"[-nan(0x8000),1]", "[null,1]"},
                      NullCase{"[NaN(abc", "[null"},
                      NullCase{"[Infinity,-INF]", "[null,null]"},
                      NullCase{"{\"e\":\"inf NaN\"}", "{\"e\":\"inf NaN\"}"},
                      NullCase{"{\"e\":\"a\\\"inf\",\"x\":inf}", "{\"e\":\"a\\\"inf\",\"x\":null}"},
                      NullCase{"[true,false,null,-1.5e-07]", "[true,false,null,-1.5e-07]"},
                      NullCase{"[-in", "[-in"},
                      NullCase{"[--inf]", "[-null]"}));

TEST(NumberForms, DefaultStreamForm) {
    std::ostringstream os;
    // The setup must leave six significant digits: 1234567 rounds to 1.23457e+06, and 2.5e6 turns
    // to exponent form because its exponent reaches 6. The words inf and nan come out as they are,
    // which is not JSON and why json_null_nonfinite exists.
    json_stream_setup(os);
    os << 2.0 << ' ' << -0.0 << ' ' << 0.85 << ' ' << 2.5e6 << ' ' << 1.0 / 3.0 << ' ' << 1e-5
       << ' ' << 1234567.0 << ' ' << std::numeric_limits<double>::infinity() << ' '
       << std::nan("");
    EXPECT_EQ(os.str(), "2 -0 0.85 2.5e+06 0.333333 1e-05 1.23457e+06 inf nan");
}

// A number as a classic-locale stream writes it in fixed form, 3 decimals.
std::string stream_fixed3(double v) {
    std::ostringstream os;
    // A global locale with a decimal comma or digit grouping would otherwise change the reference
    // text.
    os.imbue(std::locale::classic());
    os.setf(std::ios::fixed, std::ios::floatfield);
    os.precision(3);
    os << v;
    return os.str();
}

TEST(NumberForms, PreviewMeshFormIsTheFixedStreamForm) {
    const double inf = std::numeric_limits<double>::infinity();
    // Picked for rounding and sign: 0.0625 is an exact binary tie at the third decimal, -0.0004
    // rounds to zero but keeps its minus, values just below 1e9 sit at a carry into a new digit,
    // and the largest double has 309 digits before the point.
    const double values[] = {0.0625,  -0.0625, 2.5e-4,  999999999.9995, 1e9 - 0.0005,
                             2.0,     12.5,    -0.0,    0.0,      -0.0004, 0.0005,  0.0015,
                             2.0005,  -2.0005, 1.9999,  1e-300,   -1e-300, 123456789.0125,
                             1e300,   -1e300,  inf,     -inf,     std::nan(""),
                             -std::nan(""), std::numeric_limits<double>::denorm_min(),
                             std::numeric_limits<double>::max()};
    for (const double v : values) {
        std::string ours;
        append_fixed3(ours, v);
        EXPECT_EQ(ours, stream_fixed3(v)) << v;
    }
    // Many values of every size, and exact halves of the third decimal.
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-6, 12);
    // Every fourth value lies on or next to a half of the third decimal, for example 123.456 +
    // 0.0005; the others spread over magnitudes up to 1e12. The fixed seed makes a failure
    // repeatable.
    for (int i = 0; i < 200000; ++i) {
        const double v = i % 4 == 0 ? std::round(unit(rng) * 1e6) / 1000.0 + 0.0005
                                    : unit(rng) * std::pow(10.0, exponent(rng));
        std::string ours;
        append_fixed3(ours, v);
        // ASSERT stops at the first mismatch, so a broken rounding does not print thousands of
        // failures.
        ASSERT_EQ(ours, stream_fixed3(v)) << v;
    }
    // The text must be appended to what is there: "x", then "-0.000", then "2.000".
    std::string s = "x";
    append_fixed3(s, -0.0);
    append_fixed3(s, 2.0);
    EXPECT_EQ(s, "x-0.0002.000");
}

TEST(Helpers, EndsWithAndStringArray) {
    EXPECT_TRUE(ends_with("part.dxf", ".dxf"));
    EXPECT_FALSE(ends_with("part.DXF", ".dxf"));
    // A suffix longer than the text must give false, not an index before its start.
    EXPECT_FALSE(ends_with("dxf", ".dxf"));
    EXPECT_TRUE(ends_with("", ""));
    std::ostringstream os;
    emit_string_array(os, {});
    emit_string_array(os, {"a", "b\"c"});
    EXPECT_EQ(os.str(), "[][\"a\",\"b\\\"c\"]");
}

TEST(FlatExtent, FirstExactTermsOrdered) {
    using morvane::MvLengthTerm;
    EXPECT_EQ(flat_extent({}), std::make_pair(0.0, 0.0));
    std::vector<MvLengthTerm> terms = {{"flat-longer", 99, ""}, {"FLAT-LONG", 98, ""},
                                       {"flat-short", 40, ""},  {"flat-long", 30, ""},
                                       {"flat-long", 77, ""},   {"flat-short", 1, ""}};
    // Names match exactly and in case, the first term of a name wins, and the larger value comes
    // first whatever its name: flat-short 40 and flat-long 30 give (40, 30).
    EXPECT_EQ(flat_extent(terms), std::make_pair(40.0, 30.0));
    EXPECT_EQ(flat_extent({{"flat-long", 76.7, ""}}), std::make_pair(76.7, 0.0));
}

TEST(FlatObject, WithheldPatternPrintsEveryMember) {
    morvane::MvFlatPattern flat;
    flat.status = static_cast<morvane::MvFlatStatus>(9);
    // Points are taken two by two as line ends, so the fifth has no partner and must not be
    // printed.
    flat.bendLines = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 4}};
    // The short term is larger on purpose: write_flat prints the extents by name, 30 as long and
    // 40 as short, without the reordering flat_extent does.
    flat.lengthTerms = {{"flat-short", 40, ""}, {"flat-long", 30, ""}};
    KCalibration cal;
    DxfBlankSpan span;
    span.valid = true;
    span.longMm = 10;
    span.shortMm = 5;
    std::ostringstream os;
    json_stream_setup(os);
    write_flat(os, flat, cal, span, "PART.DXF");
    const std::string s = os.str();
    // rfind with position 0 can match at the start alone, so this checks the prefix.
    EXPECT_EQ(s.rfind("{\"status\":\"INVALID_GEOMETRY\",\"kFactor\":0,\"kSource\":\"DEFAULT_ESTIMATE\","
                      "\"longExtent\":30,\"shortExtent\":40,",
                      0),
              0u)
        << s;
    EXPECT_NE(s.find("\"measuredSource\":\"PART.DXF\""), std::string::npos);
    EXPECT_NE(s.find("\"bendLines\":[[[0,0],[1,0]],[[2,0],[3,0]]],\"flatBendLines\":[]"),
              std::string::npos)
        << s;
    EXPECT_NE(s.find("\"conflicts\":[],\"lengthTerms\":[{\"name\":\"flat-short\""),
              std::string::npos);
}

TEST(BendsArray, RawIdsAndIntervals) {
    morvane::MvSheetGraph g;
    morvane::MvGraphBend b;
    b.type = "RADIUSED_BEND";
    b.sourceRawBendIds = {3, 7};
    b.lengthResult.intervals.push_back({0, 40, 40, 1, {"CYL"}});
    g.bends.push_back(b);
    // A bend left at its defaults must still print its members, with an empty id array and -1 for
    // both flanges.
    morvane::MvGraphBend c;
    g.bends.push_back(c);
    std::ostringstream os;
    json_stream_setup(os);
    write_bends(os, g);
    const std::string s = os.str();
    EXPECT_NE(s.find("\"sourceRawBendIds\":[\"RB3\",\"RB7\"]"), std::string::npos) << s;
    EXPECT_NE(s.find("\"intervals\":[{\"start\":0,\"end\":40,\"length\":40,\"confidence\":1,"
                     "\"sourceTopology\":[\"CYL\"]}]}"),
              std::string::npos)
        << s;
    EXPECT_NE(s.find("\"sourceRawBendIds\":[],"), std::string::npos);
    EXPECT_NE(s.find("\"flangeA\":-1,\"flangeB\":-1"), std::string::npos);
}

}  // namespace
