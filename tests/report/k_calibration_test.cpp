// The DXF blank span (the box along the drawing's own straight edges) and
// the k-factor calibration with stand-in flat builds, plus both on the real
// blanks of the shared test data.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drawings/dxf_reader.h"
#include "fixtures/fixtures.h"
#include "report/report_records.h"
#include "support/test_data.h"

using namespace morvane;

namespace {

// Sets no centre, so turned() moves just the two end points.
MvEdge line(double x1, double y1, double x2, double y2) {
    MvEdge e;
    e.kind = MV_EDGE_LINE;
    e.start = {x1, y1, 0};
    e.end = {x2, y2, 0};
    return e;
}

// Angles are in degrees, counterclockwise from the x axis, and the end points are derived from
// them. For example arc(114, 6, 6, 270, 90) runs from (114, 0) to (120, 6), up to the rounding of
// sine and cosine.
MvEdge arc(double cx, double cy, double r, double startDeg, double sweepDeg) {
    MvEdge e;
    e.kind = MV_EDGE_ARC;
    e.center = {cx, cy, 0};
    e.radius = r;
    e.hasCenter = e.hasSweep = true;
    e.sweepDeg = sweepDeg;
    const double a = startDeg * M_PI / 180, b = (startDeg + sweepDeg) * M_PI / 180;
    e.start = {cx + r * std::cos(a), cy + r * std::sin(a), 0};
    e.end = {cx + r * std::cos(b), cy + r * std::sin(b), 0};
    return e;
}

// The full sweep puts start and end at the same point, (cx + r, cy), up to rounding.
MvEdge circle(double cx, double cy, double r) {
    MvEdge e = arc(cx, cy, r, 0, 360);
    e.kind = MV_EDGE_CIRCLE;
    return e;
}

MvGeometryModel model_of(const std::vector<MvEdge>& edges) {
    MvGeometryModel m;
    m.edges = edges;
    return m;
}

// Rotates every edge by `deg` about the origin and shifts it.
std::vector<MvEdge> turned(std::vector<MvEdge> edges, double deg, double dx, double dy) {
    const double c = std::cos(deg * M_PI / 180), s = std::sin(deg * M_PI / 180);
    // The new point is built completely before it is assigned, so the y term still reads the old
    // p.x.
    auto move = [&](MvPoint3& p) { p = {dx + p.x * c - p.y * s, dy + p.x * s + p.y * c, 0}; };
    for (MvEdge& e : edges) {
        move(e.start);
        move(e.end);
        // Radius and sweep need no change, because a rotation with a shift keeps both.
        if (e.hasCenter) move(e.center);
    }
    return edges;
}

// A 120 x 50 blank with corner radius 6, lower-left corner at the origin.
std::vector<MvEdge> rounded_blank() {
    // The outline runs counterclockwise, each corner arc joining the straight edges beside it. The
    // circle lies well inside and must not affect the span.
    const double L = 120, W = 50, r = 6;
    return {line(r, 0, L - r, 0),     arc(L - r, r, r, 270, 90),   line(L, r, L, W - r),
            arc(L - r, W - r, r, 0, 90), line(L - r, W, r, W),     arc(r, W - r, r, 90, 90),
            line(0, W - r, 0, r),     arc(r, r, r, 180, 90),       circle(60, 25, 8)};
}

TEST(BlankSpan, Cases) {
    const std::vector<MvEdge> rect = {line(0, 0, 100, 0), line(100, 0, 100, 40),
                                      line(100, 40, 0, 40), line(0, 40, 0, 0)};
    // Fewer than three edges, or edges all on one line, give an invalid span with both sizes 0.
    // The two arc cases share three lines starting at x = -20. Sweeping from 350 to 10 degrees
    // passes the rightmost point x = 10, so the width is 30, although the arc's ends reach only
    // 9.85. Sweeping from 10 to 30 degrees never gets there, so the width stays 20 + 10 cos 10 =
    // 29.85.
    struct Case {
        const char* name;
        std::vector<MvEdge> edges;
        bool valid;
        double longMm, shortMm;
        double tol;
    } cases[] = {
        {"two lines", {line(0, 0, 10, 0), line(0, 0, 0, 5)}, false, 0, 0, 0},
        {"a line and a circle", {line(0, 0, 10, 10), circle(5, 5, 20)}, false, 0, 0, 0},
        {"all on one horizontal line",
         {line(0, 0, 10, 0), line(10, 0, 20, 0), line(30, 0, 40, 0)}, false, 0, 0, 0},
        {"all on one slanted line",
         {line(0, 0, 10, 10), line(10, 10, 20, 20), line(30, 30, 40, 40)}, false, 0, 0, 0},
        {"no edges", {}, false, 0, 0, 0},
        {"axis-aligned rectangle", rect, true, 100, 40, 0},
        {"rectangle rotated 30 degrees", turned(rect, 30, 7, -3), true, 100, 40, 1e-9},
        {"rectangle rotated -61 degrees", turned(rect, -61, 0, 0), true, 100, 40, 1e-9},
        {"rounded blank along the axes", rounded_blank(), true, 120, 50, 0},
        {"rounded blank rotated 17 degrees", turned(rounded_blank(), 17, 50, 50), true, 120, 50,
         1e-6},
        {"chamfered rectangle along the axes keeps its box",
         {line(0, 0, 90, 0), line(90, 0, 100, 10), line(100, 10, 100, 40), line(100, 40, 0, 40),
          line(0, 40, 0, 0)},
         true, 100, 40, 0},
        {"arc past 0 degrees reaches the circle's rightmost point",
         {line(-20, -20, 9, -20), line(-20, 20, 9, 20), line(-20, -20, -20, 20),
          arc(0, 0, 10, 350, 20)},
         true, 40, 30, 1e-12},
        {"arc short of 0 degrees does not",
         {line(-20, -20, 9, -20), line(-20, 20, 9, 20), line(-20, -20, -20, 20),
          arc(0, 0, 10, 10, 20)},
         true, 40, 20 + 10 * std::cos(10 * M_PI / 180), 1e-12},
    };
    for (const Case& c : cases) {
        const DxfBlankSpan s = measure_blank_span(model_of(c.edges));
        EXPECT_EQ(s.valid, c.valid) << c.name;
        // A tolerance of 0 asks for exact equality: blanks along the axes must come out without
        // the rounding noise a rotation would bring.
        if (c.tol == 0) {
            EXPECT_EQ(s.longMm, c.longMm) << c.name;
            EXPECT_EQ(s.shortMm, c.shortMm) << c.name;
        } else {
            EXPECT_NEAR(s.longMm, c.longMm, c.tol) << c.name;
            EXPECT_NEAR(s.shortMm, c.shortMm, c.tol) << c.name;
        }
    }
}

TEST(BlankSpan, EdgesWithoutFiniteNumbersAreLeftOut) {
    // The infinite radius also gives the circle a NaN coordinate, since sin(0) times infinity is
    // not a number. If either bad edge took part, the box would be spoiled; the four good lines
    // must still measure 100 x 40.
    std::vector<MvEdge> edges = {line(0, 0, 100, 0), line(100, 0, 100, 40), line(100, 40, 0, 40),
                                 line(0, 40, 0, 0), line(0, 0, NAN, 5), circle(0, 0, INFINITY)};
    const DxfBlankSpan s = measure_blank_span(model_of(edges));
    EXPECT_TRUE(s.valid);
    EXPECT_EQ(s.longMm, 100);
    EXPECT_EQ(s.shortMm, 40);
}

// Blanks drawn the ways other writers draw them, read by the reader: their
// span is the blank's.
std::string pairs(const std::vector<std::pair<int, std::string>>& f) {
    std::string s;
    // Text DXF puts the group code on one line and its value on the next.
    for (const auto& p : f) s += std::to_string(p.first) + "\n" + p.second + "\n";
    return s;
}

std::string num(double v) {
    char b[64];
    // 17 significant digits bring a double back unchanged, so writing the text adds no error to
    // the tight tolerances below.
    std::snprintf(b, sizeof b, "%.17g", v);
    return b;
}

// A straight edge as a spline of degree 1.
std::string spline_line(double x1, double y1, double x2, double y2) {
    // Degree 1 with two control points needs 2 + 1 + 1 = 4 knots. Doubling the 0 and the 1 makes
    // the curve start and end exactly on its control points.
    return pairs({{0, "SPLINE"}, {70, "8"}, {71, "1"}, {40, "0"}, {40, "0"}, {40, "1"}, {40, "1"},
                  {10, num(x1)}, {20, num(y1)}, {10, num(x2)}, {20, num(y2)}});
}

// A quarter arc from `deg` as an ELLIPSE of ratio 1.
std::string ellipse_arc(double cx, double cy, double r, double deg) {
    // Codes 11 and 21 give the major axis as an offset from the centre, and 41 and 42 the start
    // and end parameters in radians. With that axis along x and a ratio of 1, the parameter equals
    // the polar angle, so `deg` can be used directly.
    return pairs({{0, "ELLIPSE"}, {10, num(cx)}, {20, num(cy)}, {11, num(r)}, {21, "0"}, {40, "1"},
                  {41, num(deg * M_PI / 180)}, {42, num((deg + 90) * M_PI / 180)}});
}

std::string line_text(double x1, double y1, double x2, double y2) {
    return pairs({{0, "LINE"}, {10, num(x1)}, {20, num(y1)}, {11, num(x2)}, {21, num(y2)}});
}

// There is no HEADER section, so these drawings declare no unit.
std::string in_entities(const std::string& body) {
    return pairs({{0, "SECTION"}, {2, "ENTITIES"}}) + body + pairs({{0, "ENDSEC"}, {0, "EOF"}});
}

// Runs the text through the real reader by way of a file on disk. `dir` stays in scope until the
// return expression is done, so it must remain a named local. EXPECT is used because gtest's
// ASSERT cannot return from a function that yields a value.
DxfBlankSpan span_of_text(const std::string& text) {
    fixtures::TempDir dir;
    const std::string path = dir.file("blank.dxf");
    EXPECT_TRUE(fixtures::write_text(path, text));
    return measure_blank_span(import_dxf(path));
}

// The 120 x 50 blank with corner radius 6, its edges as splines and its
// corners as elliptic arcs, turned by `deg` about the origin.
std::string curved_blank(double deg) {
    const double c = std::cos(deg * M_PI / 180), s = std::sin(deg * M_PI / 180);
    auto tx = [&](double x, double y) { return x * c - y * s; };
    auto ty = [&](double x, double y) { return x * s + y * c; };
    auto seg = [&](double x1, double y1, double x2, double y2) {
        return spline_line(tx(x1, y1), ty(x1, y1), tx(x2, y2), ty(x2, y2));
    };
    // Turning a circular arc means turning its centre and adding the same angle to its start: the
    // corner that starts at 270 degrees starts at 287 when `deg` is 17.
    auto corner = [&](double cx, double cy, double from) {
        return ellipse_arc(tx(cx, cy), ty(cx, cy), 6, from + deg);
    };
    return in_entities(seg(6, 0, 114, 0) + corner(114, 6, 270) + seg(120, 6, 120, 44) +
                       corner(114, 44, 0) + seg(114, 50, 6, 50) + corner(6, 44, 90) +
                       seg(0, 44, 0, 6) + corner(6, 6, 180));
}

TEST(BlankSpan, OutlinesOfOtherWriters) {
    const std::string rect = line_text(0, 0, 100, 0) + line_text(100, 0, 100, 50) +
                             line_text(100, 50, 0, 50) + line_text(0, 50, 0, 0);
    // Codes 210 to 230 hold the extrusion direction, here (0, 0, -1). Appended after an entity's
    // own pairs, they belong to that entity. Seen from below its x axis is reversed, so a centre
    // written as x = 94 lies at x = -94.
    const std::string down = pairs({{210, "0"}, {220, "0"}, {230, "-1"}});
    // The expected sizes follow from the geometry. The cam has half axes 40 and 40 * 0.5 = 20,
    // giving 80 x 40. The pad circle lands at 210 - 200 = 10, inside the outline; ignoring the
    // base point would stretch the span to 213. A bulge of 1 is a half circle, here of radius 1
    // about (21, 50), so the top rises to 51. In the mirrored drawing the circle lies at x = -120
    // with radius 4, so the box runs from -124 to 0.
    struct Case {
        const char* name;
        std::string text;
        double longMm, shortMm;
        double tol;
    } cases[] = {
        {"splines and elliptic corners", curved_blank(0), 120, 50, 1e-9},
        {"the same turned 17 degrees", curved_blank(17), 120, 50, 1e-6},
        // A cam drawn as one ellipse is measured along its own axes, to
        // within the flattening.
        {"an elliptic cam",
         in_entities(pairs({{0, "ELLIPSE"}, {10, "5"}, {20, "5"}, {11, "40"}, {21, "0"}, {40, "0.5"}})),
         80, 40, kDxfCurveToleranceMm},
        // A block whose base point is (200, 0) places its circle at (10, 10).
        {"block with a base point",
         pairs({{0, "SECTION"}, {2, "BLOCKS"}, {0, "BLOCK"}, {2, "PAD"}, {10, "200"}, {20, "0"},
                {0, "CIRCLE"}, {10, "210"}, {20, "10"}, {40, "3"}, {0, "ENDBLK"}, {0, "ENDSEC"}}) +
             in_entities(rect + pairs({{0, "INSERT"}, {2, "PAD"}, {10, "0"}, {20, "0"}})),
         100, 50, 0},
        // A pad of two half circles on the top edge reaches 1 mm above it.
        {"round pad across an edge",
         in_entities(rect + pairs({{0, "LWPOLYLINE"}, {70, "1"}, {10, "20"}, {20, "50"}, {42, "1"},
                                   {10, "22"}, {20, "50"}, {42, "1"}})),
         100, 51, 1e-12},
        // Mirrored by a drafting program: lines mirrored in x, the arcs and
        // circle kept in their own coordinates seen from below.
        {"mirrored with arcs seen from below",
         in_entities(line_text(-6, 0, -94, 0) + line_text(-100, 6, -100, 50) +
                     line_text(-100, 50, 0, 50) + line_text(0, 50, 0, 6) +
                     pairs({{0, "ARC"}, {10, "94"}, {20, "6"}, {40, "6"}, {50, "270"}, {51, "0"}}) + down +
                     pairs({{0, "ARC"}, {10, "6"}, {20, "6"}, {40, "6"}, {50, "180"}, {51, "270"}}) + down +
                     pairs({{0, "CIRCLE"}, {10, "120"}, {20, "25"}, {40, "4"}}) + down),
         124, 50, 1e-9},
    };
    for (const Case& c : cases) {
        const DxfBlankSpan s = span_of_text(c.text);
        EXPECT_TRUE(s.valid) << c.name;
        // With a tolerance of 0, EXPECT_NEAR still passes on an exact match, so the block case
        // needs no separate branch.
        EXPECT_NEAR(s.longMm, c.longMm, c.tol) << c.name;
        EXPECT_NEAR(s.shortMm, c.shortMm, c.tol) << c.name;
    }
}

struct RealSpan {
    const char* file;
    double longMm;
    double shortMm;
};

// Shows the file name alone, which is enough to identify a failing case.
void PrintTo(const RealSpan& c, std::ostream* os) { *os << c.file; }

class BlankSpanOfRealBlank : public ::testing::TestWithParam<RealSpan> {};

TEST_P(BlankSpanOfRealBlank, IsTheDrawnBlank) {
    TEST_DATA_FILE(path, std::string("real/") + GetParam().file);
    const DxfBlankSpan span = measure_blank_span(import_dxf(path));
    EXPECT_TRUE(span.valid);
    // The long sizes in the table are rounded to four decimals, hence the wider tolerance; the
    // short ones are written in full.
    EXPECT_NEAR(span.longMm, GetParam().longMm, 1e-4);
    EXPECT_NEAR(span.shortMm, GetParam().shortMm, 1e-9);
}

// The motor bracket is drawn along the axes: the axis-aligned box. The
// support is drawn along the axes too, apart from a slanted flange, and keeps
// its box: a rectangle along a chord between two of its arcs, about 1.7
// degrees off the axes, would be 0.3 % smaller in area, but the blank is not
// drawn that way.
INSTANTIATE_TEST_SUITE_P(
    RealBlanks, BlankSpanOfRealBlank,
    ::testing::Values(RealSpan{"MMP.03.00.00.003_Motor_bracket.DXF", 175.7858, 90.0},
                      RealSpan{"MMP.05.00.00.001_Support.DXF", 275.6842, 104.35}),
    test_data::CaseNameOfFile());

// Every maker's blank, drawn turned on its sheet by any angle, measures as
// drawn.
class TurnedRealBlank : public ::testing::TestWithParam<const char*> {};

// The drawing serves as its own reference, so a new blank can be added to the list without working
// out its size.
TEST_P(TurnedRealBlank, MeasuresAsDrawn) {
    TEST_DATA_FILE(path, std::string("real/") + GetParam());
    const MvGeometryModel m = import_dxf(path);
    const DxfBlankSpan asDrawn = measure_blank_span(m);
    // Without this stop, a blank that cannot be measured would compare 0 with 0 at each angle and
    // the size checks would prove nothing.
    ASSERT_TRUE(asDrawn.valid);
    for (double deg : {37.0, -90.0, 151.3}) {
        // turned() takes its edges by value, so each angle starts from the drawing as read and the
        // rotations do not add up. The shift also moves the blank away from the origin, which must
        // not matter.
        const DxfBlankSpan t = measure_blank_span(model_of(turned(m.edges, deg, 500, -250)));
        EXPECT_TRUE(t.valid) << deg;
        EXPECT_NEAR(t.longMm, asDrawn.longMm, 1e-6) << deg;
        EXPECT_NEAR(t.shortMm, asDrawn.shortMm, 1e-6) << deg;
    }
}

INSTANTIATE_TEST_SUITE_P(RealBlanks, TurnedRealBlank,
                         ::testing::Values("MMP.03.00.00.003_Motor_bracket.DXF",
                                           "MMP.05.00.00.001_Support.DXF",
                                           "MMP.03.00.00.001_Wheel_bracket_outer.DXF",
                                           "MMP.02.00.00.001_Base.DXF",
                                           "MMP.00.00.00.003_Side_panel.DXF",
                                           "MMP.01.00.00.001_Cover.DXF"),
                         test_data::CaseNameOfFile());

// Stand-in flat builds: the probe (first call) and the checking build
// (second call) return the extents and errors set here.
struct FakeBuilds {
    // The member order matters, because the case tables fill this struct by position: {100, 50,
    // "", 105, 50.3} is the probe's long and short extent, its error, then the checking build's
    // long and short extent.
    double probeLong = 0, probeShort = 0;
    std::string probeError;
    double checkLong = 0, checkShort = 0;
    std::string checkError;
    // Records the k of each call in order. Its size also tells fake_build which call it is
    // serving, so it must be empty when a case starts.
    std::vector<double> ks;
    std::vector<MvKFactorSource> sources;
};
// fake_build is a plain function without state of its own, so its settings and its record of calls
// live here. Assigning a case's FakeBuilds before a calibration sets the answers and clears the
// record in one step.
FakeBuilds g_fake;

// The term names must be spelled exactly like this, as flat_extent ignores near matches.
MvFlatBuild with_extents(double longMm, double shortMm) {
    MvFlatBuild b;
    b.flat.lengthTerms = {{"flat-long", longMm, ""}, {"flat-short", shortMm, ""}};
    return b;
}

MvFlatBuild fake_build(const char*, double k, MvKFactorSource source) {
    g_fake.ks.push_back(k);
    g_fake.sources.push_back(source);
    // The call has already been recorded above, so a size of 1 means the first one. Testing before
    // the push would need 0 instead. Any later call gets the checking extents, and the build count
    // in the test catches one too many.
    const bool probe = g_fake.ks.size() == 1;
    MvFlatBuild b = probe ? with_extents(g_fake.probeLong, g_fake.probeShort)
                          : with_extents(g_fake.checkLong, g_fake.checkShort);
    b.error = probe ? g_fake.probeError : g_fake.checkError;
    return b;
}

// Stands for the flat build made before calibration, by default at k = 0.5 with one bend. Passing
// 0 bends reaches the stop for a sheet that has nothing to calibrate.
MvFlatBuild first_build(double longMm, double shortMm, double k = 0.5, size_t bends = 1) {
    MvFlatBuild b = with_extents(longMm, shortMm);
    b.flat.kFactor = k;
    b.graph.bends.resize(bends);
    return b;
}

DxfBlankSpan span_of(double longMm, double shortMm) { return {true, longMm, shortMm}; }

// The span of a drawing the reader did not read, as the driver measures it.
DxfBlankSpan unread(const std::string& readerError) {
    // The model has no edges, just the reader's message. The span has to carry that message on, so
    // that the calibration note can say why there is no blank instead of blaming too few entities.
    MvGeometryModel m;
    m.error = readerError;
    return measure_blank_span(m);
}

const char* const kDeviates =
    "calibrated flat still deviates from the DXF blank; DXF is not the flat pattern of this solid";
// The three escaped bytes are the UTF-8 form of an ellipsis. The literal is split after them
// because a hex escape takes every hex digit that follows, and the 0 of 0.95 would become part of
// the last byte.
const char* const kOutside =
    "back-calculated k-factor outside 0.05\xE2\x80\xA6" "0.95; DXF span does not match this solid";
const char* const kCalibrated = "k-factor back-calculated from the companion flat-pattern DXF span";

TEST(KCalibration, StopsAndSuccess) {
    // In most cases the first build has 110 at k = 0.5 and the probe 100 at 0.3, a slope of 50 mm
    // per unit of k. A blank of 105 then gives 0.3 + 5 / 50 = 0.4, while 132.5 gives 0.95, already
    // refused, and 80 gives -0.1. In the last case the long side moves 0.1 and the short side 8,
    // so the short one decides: 0.5 - 4 / 40 = 0.4. The residual is the larger deviation of the
    // two sides, and exactly 0.25 still passes.
    struct Case {
        const char* name;
        MvFlatBuild first;
        DxfBlankSpan span;
        FakeBuilds fake;
        std::string note;
        // How many builds may run: 0 when stopped before the probe, 1 when stopped after it, 2
        // once the checking build has been made.
        size_t builds;
        bool calibrated;
        double k;         // expected calibratedK
        double residual;  // expected spanResidualMm (NaN: not a number)
    } cases[] = {
        {"invalid span", first_build(110, 50), DxfBlankSpan{}, {},
         "companion DXF has too few entities for a blank span", 0, false, 0, 0},
        {"binary DXF", first_build(110, 50), unread("Binary DXF stays on the legacy parser"), {},
         "companion DXF not read: it is binary DXF, which is not read; no blank span to "
         "calibrate against",
         0, false, 0, 0},
        {"DXF not opened", first_build(110, 50), unread("DXF could not be opened"), {},
         "companion DXF not read: DXF could not be opened (a missing or unreadable file, not a "
         "regular file, or one over 64 MiB); no blank span to calibrate against",
         0, false, 0, 0},
        {"no bend", first_build(110, 50, 0.5, 0), span_of(105, 50), {},
         "no bend in the sheet graph, nothing to calibrate", 0, false, 0, 0},
        {"probe fails", first_build(110, 50), span_of(105, 50), {100, 50, "no thickness"},
         "probe build failed: no thickness", 1, false, 0, 0},
        {"extent independent of k", first_build(110, 50), span_of(105, 50), {110, 50},
         "flat span does not depend on the k-factor", 1, false, 0, 0},
        {"k exactly 0.95", first_build(110, 50), span_of(132.5, 50), {100, 50}, kOutside, 1, false,
         0, 0},
        {"k below 0.05", first_build(110, 50), span_of(80, 50), {100, 50}, kOutside, 1, false, 0, 0},
        {"k not a number", first_build(110, 50), span_of(105, 50), {NAN, NAN}, kOutside, 1, false,
         0, 0},
        {"checking build fails", first_build(110, 50), span_of(105, 50),
         {100, 50, "", 0, 0, "STEP transfer failed"}, "calibrated build failed: STEP transfer failed",
         2, false, 0, 0},
        {"residual above 0.25", first_build(110, 50), span_of(105, 50), {100, 50, "", 105, 50.3},
         kDeviates, 2, false, 0, 0.3},
        {"residual not a number", first_build(110, 50), span_of(105, 50), {100, 50, "", 105, NAN},
         kDeviates, 2, false, 0, NAN},
        {"residual exactly 0.25", first_build(110, 50), span_of(105, 50),
         {100, 50, "", 105.25, 50}, kCalibrated, 2, true, 0.4, 0.25},
        {"calibrated on the long axis", first_build(110, 50), span_of(105, 50),
         {100, 50, "", 105.01, 49.98}, kCalibrated, 2, true, 0.4, 0.02},
        {"short axis when it moves more", first_build(110, 50), span_of(110, 46),
         {109.9, 42, "", 110.1, 46.05}, kCalibrated, 2, true, 0.4, 0.1},
    };
    for (Case& c : cases) {
        // Must come before the calibration: calls left over from the previous case would make the
        // probe look like a checking build.
        g_fake = c.fake;
        const KCalibration cal = calibrate_k_factor("part.step", c.first, c.span, fake_build);
        EXPECT_EQ(cal.calibrationNote, c.note) << c.name;
        EXPECT_EQ(g_fake.ks.size(), c.builds) << c.name;
        EXPECT_EQ(cal.calibrated, c.calibrated) << c.name;
        // A refused calibration must leave calibratedK at 0, even when a checking build ran and
        // its residual is reported.
        EXPECT_NEAR(cal.calibratedK, c.k, 1e-12) << c.name;
        // NaN is not near anything, itself included, so EXPECT_NEAR would fail on the very result
        // that is expected.
        if (std::isnan(c.residual))
            EXPECT_TRUE(std::isnan(cal.spanResidualMm)) << c.name;
        else
            EXPECT_NEAR(cal.spanResidualMm, c.residual, 1e-9) << c.name;
        // The probe's k must differ from the first build's 0.5, or there would be no slope to work
        // from. The checking build then has to use the computed 0.4, and both builds must be asked
        // for with GEOMETRY as the source.
        if (!g_fake.ks.empty()) EXPECT_EQ(g_fake.ks[0], 0.3) << c.name;
        if (g_fake.ks.size() == 2) EXPECT_NEAR(g_fake.ks[1], 0.4, 1e-12) << c.name;
        for (MvKFactorSource s : g_fake.sources) EXPECT_EQ(s, GEOMETRY) << c.name;
    }
}

// A blank that does not match, from a drawing whose header declares another
// unit than millimetres: the note names the unit and the span in it.
TEST(KCalibration, DeclaredUnitOfABlankThatDoesNotMatch) {
    // The sizes in the note are converted from inches: 10 * 25.4 = 254 and 4 * 25.4 = 101.6.
    DxfBlankSpan inches = span_of(10, 4);
    inches.insUnits = 1;
    const std::string inInches =
        "the DXF header declares its unit as inches ($INSUNITS 1) while its coordinates were read "
        "as millimetres; if the header is right, the blank spans 254 x 101.6 mm";
    EXPECT_EQ(dxf_unit_note(inches), inInches);
    // Left without a valid span, so the note names the unit but has no converted size to give.
    DxfBlankSpan metres;
    metres.insUnits = 6;
    EXPECT_EQ(dxf_unit_note(metres),
              "the DXF header declares its unit as metres ($INSUNITS 6) while its coordinates "
              "were read as millimetres");
    // Code 4 is millimetres, the unit the coordinates are read in, and 0 is unitless, so neither
    // contradicts the reading. The values -1 and 99 must give an empty note as well.
    for (int32_t none : {-1, 0, 4, 99}) {
        DxfBlankSpan s = span_of(10, 4);
        s.insUnits = none;
        EXPECT_EQ(dxf_unit_note(s), "") << none;
    }

    // Only the stops where the span does not match name the unit.
    struct Case {
        const char* name;
        DxfBlankSpan span;
        FakeBuilds fake;
        std::string note;
        bool namesUnit;
    } cases[] = {
        {"k outside", span_of(80, 50), {100, 50}, kOutside, true},
        {"still deviates", span_of(105, 50), {100, 50, "", 105, 50.3}, kDeviates, true},
        {"calibrated", span_of(105, 50), {100, 50, "", 105.01, 49.98}, kCalibrated, false},
        {"probe fails", span_of(105, 50), {100, 50, "no thickness"},
         "probe build failed: no thickness", false},
    };
    for (Case& c : cases) {
        // Set for all the cases, including those that expect no unit in their note, so that its
        // absence there depends on how the calibration ended and not on a missing unit.
        c.span.insUnits = 1;
        g_fake = c.fake;
        const KCalibration cal =
            calibrate_k_factor("part.step", first_build(110, 50), c.span, fake_build);
        // The unit text is appended after "; ". Its wording is checked above, so here it is taken
        // from dxf_unit_note itself.
        EXPECT_EQ(cal.calibrationNote, c.note + (c.namesUnit ? "; " + dxf_unit_note(c.span) : ""))
            << c.name;
    }
}

// No build function is passed, so the default one runs and must fail on the path.
TEST(KCalibration, ProbeThroughTheFlatBuildOfAMissingFile) {
    const KCalibration cal =
        calibrate_k_factor("/nonexistent/part.step", first_build(110, 50), span_of(105, 50));
    EXPECT_FALSE(cal.calibrated);
    EXPECT_EQ(cal.calibrationNote.rfind("probe build failed: ", 0), 0u) << cal.calibrationNote;
    // A longer note than the bare prefix shows that the build's own error text was passed on.
    EXPECT_GT(cal.calibrationNote.size(), std::string("probe build failed: ").size());
}

// The whole calibration with the real flat builds: both blanks were drawn
// with the makers' k-factor 0.47.
class KCalibrationOfRealPart : public ::testing::TestWithParam<std::string> {};

TEST_P(KCalibrationOfRealPart, CalibratesToTheMakersKFactor) {
    // The parameter has no extension, since one name leads to both the solid and its companion
    // drawing.
    TEST_DATA_FILE(step, "real/" + GetParam() + ".STEP");
    TEST_DATA_FILE(dxf, "real/" + GetParam() + ".DXF");
    const DxfBlankSpan span = measure_blank_span(import_dxf(dxf));
    const MvFlatBuild first = mv_make_flat_pattern(step.c_str(), -1.0, DEFAULT_ESTIMATE);
    // A failed first build would give no usable extents, and the checks below would then report a
    // misleading calibration error.
    ASSERT_EQ(first.error, "");
    const KCalibration cal = calibrate_k_factor(step.c_str(), first, span);
    EXPECT_TRUE(cal.calibrated) << cal.calibrationNote;
    EXPECT_EQ(cal.calibrationNote, kCalibrated);
    EXPECT_NEAR(cal.calibratedK, 0.47, 1e-3);
    // Far tighter than the 0.25 at which a calibration is still accepted, so a drift in the flat
    // build shows up here well before real parts are refused.
    EXPECT_LT(cal.spanResidualMm, 0.01);
}

INSTANTIATE_TEST_SUITE_P(RealParts, KCalibrationOfRealPart,
                         ::testing::Values("MMP.03.00.00.003_Motor_bracket",
                                           "MMP.05.00.00.001_Support"),
                         test_data::CaseNameOfFile());

}  // namespace
