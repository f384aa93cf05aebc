// The makers' real parts against the blanks their CAD system made for them:
// unfolded with the makers' k-factor the flat equals the blank, and the
// calibration against the blank finds that k-factor again, wherever the part
// lies in space.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "analysis/step_read.h"
#include "drawings/dxf_reader.h"
#include "fixtures/fixtures.h"
#include "plankor.h"
#include "report/report_records.h"
#include "support/test_data.h"

using namespace morvane;

namespace {

constexpr double kMakersK = 0.47;

struct RealPart {
    const char* label;
    const char* name;
    double longMm;  // the maker's blank, as the shared data's README gives it
    double shortMm;
};

double term(const MvFlatBuild& b, const char* name) {
    for (const MvLengthTerm& t : b.flat.lengthTerms)
        if (t.name == name) return t.millimeters;
    return std::nan("");
}

void PrintTo(const RealPart& p, std::ostream* os) { *os << p.name; }

class RealParts : public ::testing::TestWithParam<RealPart> {};

TEST_P(RealParts, FlatEqualsTheMakersBlankAndCalibratesToTheirKFactor) {
    const RealPart& p = GetParam();
    const MvStepReadScope reads;  // one read of the part for all its builds
    TEST_DATA_FILE(step, std::string("real/") + p.name + ".STEP");
    TEST_DATA_FILE(dxf, std::string("real/") + p.name + ".DXF");

    const DxfBlankSpan span = measure_blank_span(import_dxf(dxf));
    ASSERT_TRUE(span.valid);
    EXPECT_NEAR(span.longMm, p.longMm, 1e-3);
    EXPECT_NEAR(span.shortMm, p.shortMm, 1e-3);

    const MvFlatBuild at47 = mv_make_flat_pattern(step.c_str(), kMakersK, GEOMETRY);
    ASSERT_EQ(at47.error, "");
    EXPECT_NEAR(term(at47, "flat-long"), p.longMm, 0.05);
    EXPECT_NEAR(term(at47, "flat-short"), p.shortMm, 0.05);
    EXPECT_EQ(at47.flat.status, EXACT_GEOMETRY) << at47.flat.note;
    EXPECT_EQ(at47.flat.geometryConfidence, HIGH) << at47.graph.graphNote;
    EXPECT_TRUE(at47.flat.conflicts.empty());
    EXPECT_TRUE(at47.graph.rejectedBends.empty());

    const MvFlatBuild first = mv_make_flat_pattern(step.c_str(), -1.0, DEFAULT_ESTIMATE);
    ASSERT_EQ(first.error, "");
    const KCalibration cal = calibrate_k_factor(step.c_str(), first, span);
    EXPECT_TRUE(cal.calibrated) << cal.calibrationNote;
    EXPECT_NEAR(cal.calibratedK, kMakersK, 0.005);
}

INSTANTIATE_TEST_SUITE_P(
    Makers, RealParts,
    ::testing::Values(RealPart{"MotorBracket", "MMP.03.00.00.003_Motor_bracket", 175.7858, 90.0},
                      RealPart{"Support", "MMP.05.00.00.001_Support", 275.6842, 104.35},
                      RealPart{"WheelBracketOuter", "MMP.03.00.00.001_Wheel_bracket_outer", 284.0, 215.0929},
                      RealPart{"Base", "MMP.02.00.00.001_Base", 808.8929, 612.8929},
                      RealPart{"SidePanel", "MMP.00.00.00.003_Side_panel", 925.73, 199.9512},
                      RealPart{"Cover", "MMP.01.00.00.001_Cover", 661.2512, 642.1458}),
    [](const ::testing::TestParamInfo<RealPart>& i) { return std::string(i.param.label); });

// The motor bracket as it would come out of an assembly, turned about a
// tilted axis and moved: its blank still calibrates to the makers' k-factor.
TEST(RealPartsTurned, MotorBracketCalibratesLikeTheUprightOne) {
    TEST_DATA_FILE(step, "real/MMP.03.00.00.003_Motor_bracket.STEP");
    TEST_DATA_FILE(dxf, "real/MMP.03.00.00.003_Motor_bracket.DXF");
    const MvStepRead read = mv_read_step(step.c_str());
    ASSERT_EQ(read.result, MvStepReadResult::Ok);
    fixtures::TempDir dir;
    const std::string turned = dir.file("motor_bracket_turned.step");
    ASSERT_TRUE(fixtures::write_step(fixtures::moved(read.shape, fixtures::tilted_motion()), turned));

    const MvStepReadScope reads;
    const DxfBlankSpan span = measure_blank_span(import_dxf(dxf));
    const MvFlatBuild first = mv_make_flat_pattern(turned.c_str(), -1.0, DEFAULT_ESTIMATE);
    ASSERT_EQ(first.error, "");
    const KCalibration cal = calibrate_k_factor(turned.c_str(), first, span);
    EXPECT_TRUE(cal.calibrated) << cal.calibrationNote;
    EXPECT_NEAR(cal.calibratedK, kMakersK, 0.005);
    const MvFlatBuild at47 = mv_make_flat_pattern(turned.c_str(), kMakersK, GEOMETRY);
    EXPECT_NEAR(term(at47, "flat-long"), 175.7858, 0.05);
    EXPECT_NEAR(term(at47, "flat-short"), 90.0, 0.05);
}

// ---- the makers' blanks as other writers draw them -----------------------

using Pairs = std::vector<std::pair<int, std::string>>;

std::string num(double v) {
    char b[64];
    std::snprintf(b, sizeof b, "%.17g", v);
    return b;
}

std::string text_of(const Pairs& pairs) {
    std::string s;
    for (const auto& p : pairs) s += std::to_string(p.first) + "\n" + p.second + "\n";
    return s;
}

// The blank's text with every LINE and ARC of its ENTITIES section (and
// every CIRCLE, when `circles`) replaced by what `rewrite` makes of the
// record's first value of each coordinate, radius and angle code (10 to 51);
// everything else as it was.
std::string rewritten(const std::string& path, bool circles,
                      const std::function<Pairs(const std::string&, std::map<int, double>&,
                                                const Pairs&)>& rewrite) {
    const std::string text = fixtures::read_text(path);
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) nl = text.size();
        std::string l = text.substr(pos, nl - pos);
        while (!l.empty() && (l.back() == '\r' || l.back() == ' ')) l.pop_back();
        const size_t b = l.find_first_not_of(' ');
        lines.push_back(b == std::string::npos ? "" : l.substr(b));
        pos = nl + 1;
    }
    std::vector<Pairs> records;
    for (size_t i = 0; i + 1 < lines.size(); i += 2) {
        const int code = std::stoi(lines[i]);
        if (code == 0 || records.empty()) records.emplace_back();
        records.back().push_back({code, lines[i + 1]});
    }
    std::string out, section;
    for (const Pairs& r : records) {
        const std::string& type = r.front().second;
        if (type == "SECTION" && r.size() > 1) section = r[1].second;
        if (section == "ENTITIES" && (type == "LINE" || type == "ARC" || (circles && type == "CIRCLE"))) {
            std::map<int, double> v;
            for (const auto& p : r)
                if (p.first >= 10 && p.first <= 51 && !v.count(p.first)) v[p.first] = std::stod(p.second);
            out += text_of(rewrite(type, v, r));
        } else {
            out += text_of(r);
        }
    }
    return out;
}

// A LINE as a clamped cubic spline (control points at its thirds) or, when
// it runs along y, as a spline through two fit points; an ARC as a rational
// quadratic spline of arcs of at most 90 degrees.
Pairs as_spline(const std::string& type, std::map<int, double>& v, const Pairs& original) {
    if (type == "LINE") {
        Pairs s = {{0, "SPLINE"}, {8, "0"}, {210, "0"}, {220, "0"}, {230, "1"}, {70, "8"}, {71, "3"}};
        if (v[10] == v[11]) {
            s.insert(s.end(), {{74, "2"}, {11, num(v[10])}, {21, num(v[20])}, {11, num(v[11])}, {21, num(v[21])}});
            return s;
        }
        for (const char* k : {"0", "0", "0", "0", "1", "1", "1", "1"}) s.push_back({40, k});
        for (int i = 0; i < 4; ++i) {
            s.push_back({10, num(v[10] + (v[11] - v[10]) * i / 3)});
            s.push_back({20, num(v[20] + (v[21] - v[20]) * i / 3)});
        }
        return s;
    }
    if (type != "ARC") return original;
    double sweep = std::fmod(v[51] - v[50], 360.0);
    if (sweep <= 0) sweep += 360;
    const int n = int(std::ceil(sweep / 90 - 1e-9));
    const double step = sweep / n * M_PI / 180, a = v[50] * M_PI / 180, w = std::cos(step / 2);
    Pairs s = {{0, "SPLINE"}, {8, "0"}, {70, "12"}, {71, "2"}};
    s.push_back({40, "0"});
    s.push_back({40, "0"});
    s.push_back({40, "0"});
    for (int i = 1; i < n; ++i) {
        s.push_back({40, std::to_string(i)});
        s.push_back({40, std::to_string(i)});
    }
    for (int i = 0; i < 3; ++i) s.push_back({40, std::to_string(n)});
    auto point = [&](double t, double r, double weight) {
        s.insert(s.end(), {{10, num(v[10] + r * std::cos(t))}, {20, num(v[20] + r * std::sin(t))},
                           {41, num(weight)}});
    };
    point(a, v[40], 1);
    for (int i = 0; i < n; ++i) {
        point(a + step * (i + 0.5), v[40] / w, w);
        point(a + step * (i + 1), v[40], 1);
    }
    return s;
}

// Mirrored in x as a drafting program mirrors: a LINE's points are the
// drawing's and are mirrored; an ARC or CIRCLE keeps its numbers in its own
// coordinate system, now seen from below.
Pairs mirrored(const std::string& type, std::map<int, double>&, const Pairs& original) {
    Pairs out;
    for (const auto& p : original) {
        if (p.first >= 210 && p.first <= 230) continue;
        if (type == "LINE" && (p.first == 10 || p.first == 11))
            out.push_back({p.first, num(-std::stod(p.second))});
        else
            out.push_back(p);
    }
    if (type != "LINE") out.insert(out.end(), {{210, "0"}, {220, "0"}, {230, "-1"}});
    return out;
}

std::string report_of(const std::string& step, const std::string& companion) {
    char* r = mv_plankor_json(step.c_str(), companion.c_str());
    std::string s = r ? r : "";
    mv_plankor_free(r);
    return s;
}

// The report's "flat" object without the name of the blank's file.
std::string flat_object(const std::string& report, const std::string& companion) {
    const size_t from = report.find("\"flat\":{"), to = report.find(",\"previewMesh\":");
    EXPECT_TRUE(from != std::string::npos && to != std::string::npos);
    std::string flat = report.substr(from, to - from);
    const std::string source = "\"measuredSource\":\"" + companion + "\"";
    const size_t at = flat.find(source);
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos) flat.erase(at, source.size());
    return flat;
}

struct Redrawn {
    const char* label;
    const char* name;
    bool circles;
    Pairs (*rewrite)(const std::string&, std::map<int, double>&, const Pairs&);
    double longMm, shortMm;
};

void PrintTo(const Redrawn& r, std::ostream* os) { *os << r.label; }

class RedrawnBlank : public ::testing::TestWithParam<Redrawn> {};

// Redrawn, the maker's blank measures and calibrates as drawn by the maker,
// and the report's flat pattern is the same.
TEST_P(RedrawnBlank, MeasuresAndCalibratesAsTheMakersOwn) {
    const Redrawn& c = GetParam();
    TEST_DATA_FILE(step, std::string("real/") + c.name + ".STEP");
    TEST_DATA_FILE(dxf, std::string("real/") + c.name + ".DXF");
    fixtures::TempDir dir;
    const std::string redrawn = dir.file("redrawn.dxf");
    ASSERT_TRUE(fixtures::write_text(redrawn, rewritten(dxf, c.circles, c.rewrite)));

    const MvGeometryModel model = import_dxf(redrawn);
    EXPECT_TRUE(model.notes.empty());
    const DxfBlankSpan original = measure_blank_span(import_dxf(dxf));
    const DxfBlankSpan span = measure_blank_span(model);
    ASSERT_TRUE(span.valid);
    EXPECT_NEAR(span.longMm, c.longMm, 1e-3);
    EXPECT_NEAR(span.shortMm, c.shortMm, 1e-3);
    EXPECT_NEAR(span.longMm, original.longMm, 1e-9);
    EXPECT_NEAR(span.shortMm, original.shortMm, 1e-9);

    const MvStepReadScope reads;
    const MvFlatBuild first = mv_make_flat_pattern(step.c_str(), -1.0, DEFAULT_ESTIMATE);
    ASSERT_EQ(first.error, "");
    const KCalibration cal = calibrate_k_factor(step.c_str(), first, span);
    EXPECT_TRUE(cal.calibrated) << cal.calibrationNote;
    EXPECT_NEAR(cal.calibratedK, kMakersK, 0.005);
    EXPECT_NEAR(cal.calibratedK, calibrate_k_factor(step.c_str(), first, original).calibratedK, 1e-9);

    EXPECT_EQ(flat_object(report_of(step, redrawn), redrawn), flat_object(report_of(step, dxf), dxf));
}

INSTANTIATE_TEST_SUITE_P(
    Makers, RedrawnBlank,
    ::testing::Values(
        Redrawn{"MotorBracketAsSplines", "MMP.03.00.00.003_Motor_bracket", false, as_spline, 175.7858, 90.0},
        Redrawn{"SupportMirrored", "MMP.05.00.00.001_Support", true, mirrored, 275.6842, 104.35}),
    [](const ::testing::TestParamInfo<Redrawn>& i) { return std::string(i.param.label); });

}  // namespace
