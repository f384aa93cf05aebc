// Writes the seed corpora of the fuzz targets into <output-dir>/<target>/:
// small hand-made DXF, PDF and STEP texts, the generated test parts as STEP,
// and report texts of a generated part. Given the shared test data folder,
// its real parts join the STEP seeds when they are there.
//
//     make_seeds <output-dir> [shared-data-dir]
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <exception>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <BRep_Builder.hxx>
#include <TopoDS_Compound.hxx>

#include "fixtures/fixtures.h"
#include "plankor.h"

namespace {

// Output directory, set by main before any seed function runs; the paths of all seeds start with
// it.
std::string g_root;

void make_dir(const std::string& dir) {
    // An existing directory is accepted because seed calls this again for every file of a target.
    // Only the last path component is created, so the parent has to be there already.
    if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST)
        throw std::runtime_error("cannot create " + dir);
}

// Creates the target's directory on demand, so the groups need no setup of their own. A failed
// write throws, which ends the whole run in main's handler.
void seed(const std::string& target, const std::string& name, const std::string& bytes) {
    make_dir(g_root + "/" + target);
    if (!fixtures::write_text(g_root + "/" + target + "/" + name, bytes))
        throw std::runtime_error("cannot write seed " + target + "/" + name);
}

// ---- DXF ----------------------------------------------------------------

std::string dxf_pairs(const std::vector<std::pair<int, std::string>>& pairs) {
    std::string out;
    // Each pair becomes two lines, the group code and its value: {0, "LINE"} gives "0\nLINE\n".
    // The order of the list is kept, and it matters, because repeated codes such as 10 and 20 get
    // their meaning from their position.
    for (const auto& p : pairs) out += std::to_string(p.first) + "\n" + p.second + "\n";
    return out;
}

// Takes entity text only. Sections that come before the entities, such as HEADER and BLOCKS, have
// to be put in front of the result, as dxf_blocks does.
std::string dxf_entities(const std::string& body) {
    return dxf_pairs({{0, "SECTION"}, {2, "ENTITIES"}}) + body +
           dxf_pairs({{0, "ENDSEC"}, {0, "EOF"}});
}

std::string dxf_line(double x1, double y1, double x2, double y2) {
    // std::to_string prints six decimals, so 100 is written as 100.000000 and finer digits are
    // lost.
    return dxf_pairs({{0, "LINE"}, {8, "0"}, {10, std::to_string(x1)}, {20, std::to_string(y1)},
                      {11, std::to_string(x2)}, {21, std::to_string(y2)}});
}

std::string dxf_blank() {
    // The four lines run end to start around a closed 100 by 50 rectangle. Inside it lie a full
    // circle of radius 4 at (25, 25) and a half circle of radius 5 at (70, 25), which gives other
    // seeds a plausible outline to add to.
    return dxf_line(0, 0, 100, 0) + dxf_line(100, 0, 100, 50) + dxf_line(100, 50, 0, 50) +
           dxf_line(0, 50, 0, 0) +
           dxf_pairs({{0, "CIRCLE"}, {8, "0"}, {10, "25"}, {20, "25"}, {40, "4"}}) +
           dxf_pairs({{0, "ARC"}, {8, "0"}, {10, "70"}, {20, "25"}, {40, "5"}, {50, "0"},
                      {51, "180"}});
}

std::string dxf_lwpolyline() {
    // Flag 70 = 1 closes the outline from the last vertex to the first. The bulge 42 belongs to
    // the vertex before it and bends the segment that starts there: 0.5 at (80, 0) makes an arc of
    // 4 * atan(0.5), about 106 degrees, up to (80, 40).
    return dxf_pairs({{0, "LWPOLYLINE"}, {8, "0"}, {90, "4"}, {70, "1"},
                      {10, "0"}, {20, "0"}, {10, "80"}, {20, "0"}, {42, "0.5"},
                      {10, "80"}, {20, "40"}, {10, "0"}, {20, "40"}});
}

std::string dxf_polyline() {
    // Here the vertices are entities of their own and run until SEQEND, unlike in the light-weight
    // form. The negative bulge at (30, 0) turns the arc to (30, 20) clockwise.
    return dxf_pairs({{0, "POLYLINE"}, {8, "0"}, {66, "1"}, {70, "1"},
                      {0, "VERTEX"}, {10, "0"}, {20, "0"}, {0, "VERTEX"}, {10, "30"}, {20, "0"},
                      {42, "-0.4"}, {0, "VERTEX"}, {10, "30"}, {20, "20"}, {0, "SEQEND"}});
}

std::string dxf_texts() {
    // In the MTEXT value \P is a paragraph break, so material and thickness stand on separate
    // lines of one entity. The thickness uses a decimal comma, while the plain TEXT puts both
    // facts on one line.
    return dxf_pairs({{0, "TEXT"}, {8, "0"}, {10, "5"}, {20, "60"}, {40, "3.5"},
                      {1, "Material: S235JR t=2 mm"}}) +
           dxf_pairs({{0, "MTEXT"}, {8, "0"}, {10, "5"}, {20, "70"}, {40, "2.5"},
                      {1, "\\PWerkstoff 1.4301\\PBlechdicke 1,5"}});
}

std::string dxf_blocks() {
    // PAIR inserts HOLE twice, so resolving it takes two levels of nesting. The second insertion
    // is scaled by 2, which turns the radius of 3 into 6.
    const std::string blocks =
        dxf_pairs({{0, "SECTION"}, {2, "BLOCKS"}, {0, "BLOCK"}, {2, "HOLE"}, {10, "0"},
                   {20, "0"}, {0, "CIRCLE"}, {8, "0"}, {10, "0"}, {20, "0"}, {40, "3"},
                   {0, "ENDBLK"}, {0, "BLOCK"}, {2, "PAIR"}, {0, "INSERT"}, {2, "HOLE"},
                   {10, "0"}, {20, "0"}, {0, "INSERT"}, {2, "HOLE"}, {10, "12"}, {20, "0"},
                   {41, "2"}, {42, "2"}, {50, "30"}, {0, "ENDBLK"}, {0, "ENDSEC"}});
    // Codes 70 and 71 ask for 3 columns and 2 rows, 15 apart both ways. That places PAIR 6 times
    // and so yields 12 circles, with the grid turned by 90 degrees.
    const std::string inserts =
        dxf_pairs({{0, "INSERT"}, {2, "PAIR"}, {10, "20"}, {20, "10"}, {50, "90"},
                   {70, "3"}, {71, "2"}, {44, "15"}, {45, "15"}});
    return blocks + dxf_entities(dxf_blank() + inserts);
}

// A SPLINE from its degree, flags, knots, control points (x, y) and
// weights, or from fit points.
std::string dxf_spline(int degree, int flags, const std::vector<double>& knots,
                       const std::vector<std::pair<double, double>>& control,
                       const std::vector<double>& weights = {},
                       const std::vector<std::pair<double, double>>& fit = {}) {
    // The counts in 72, 73 and 74 come from the vectors themselves, so they match the values that
    // follow. A seed with wrong or absent counts has to be written with dxf_pairs instead.
    std::vector<std::pair<int, std::string>> p = {
        {0, "SPLINE"}, {8, "0"}, {70, std::to_string(flags)}, {71, std::to_string(degree)},
        {72, std::to_string(knots.size())}, {73, std::to_string(control.size())},
        {74, std::to_string(fit.size())}};
    for (double k : knots) p.push_back({40, std::to_string(k)});
    for (size_t i = 0; i < control.size(); ++i) {
        p.push_back({10, std::to_string(control[i].first)});
        p.push_back({20, std::to_string(control[i].second)});
        // A weight follows its own control point. Without weights no 41 is written at all, which
        // leaves the spline non-rational.
        if (i < weights.size()) p.push_back({41, std::to_string(weights[i])});
    }
    for (const auto& f : fit) {
        p.push_back({11, std::to_string(f.first)});
        p.push_back({21, std::to_string(f.second)});
    }
    return dxf_pairs(p);
}

// Outlines drawn with curves: a cubic spline, a rational circle, a spline
// through fit points, a periodic spline with unclamped knots, ellipses
// (one seen from below).
std::string dxf_curves() {
    // The cosine of 45 degrees, the weight of the corner point in a quadratic piece that draws an
    // exact quarter circle. Four such pieces make the circle of radius 5 around (55, 25); in the
    // file the weight is rounded to 0.707107.
    const double w = 0.7071067811865476;
    std::vector<double> periodic;
    // Thirteen evenly spaced knots are what 9 control points of degree 3 need (9 + 3 + 1). The
    // last three control points repeat the first three, which closes the curve smoothly.
    for (int i = 0; i <= 12; ++i) periodic.push_back(i);
    // The flags add up: 1 closed, 2 periodic, 4 rational, 8 planar, so 13 is the closed rational
    // circle and 11 the periodic spline. The spline through fit points passes neither knots nor
    // control points, and its counts for both are 0.
    return dxf_spline(3, 8, {0, 0, 0, 0, 1, 1, 1, 1}, {{0, 0}, {30, 40}, {70, -40}, {100, 0}}) +
           dxf_spline(2, 13, {0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 4},
                      {{60, 25}, {60, 30}, {55, 30}, {50, 30}, {50, 25}, {50, 20}, {55, 20},
                       {60, 20}, {60, 25}},
                      {1, w, 1, w, 1, w, 1, w, 1}) +
           dxf_spline(3, 8, {}, {}, {}, {{0, 50}, {20, 60}, {40, 55}, {60, 70}}) +
           dxf_spline(3, 11, periodic,
                      {{0, 0}, {10, -2}, {20, 0}, {22, 10}, {10, 12}, {-2, 10}, {0, 0}, {10, -2},
                       {20, 0}}) +
           dxf_pairs({{0, "ELLIPSE"}, {8, "0"}, {10, "30"}, {20, "25"}, {11, "15"}, {21, "5"},
                      {40, "0.5"}, {41, "0"}, {42, "6.283185307179586"}}) +
           dxf_pairs({{0, "ELLIPSE"}, {8, "0"}, {10, "80"}, {20, "25"}, {11, "0"}, {21, "8"},
                      {40, "0.3"}, {41, "1"}, {42, "4"}, {210, "0"}, {220, "0"}, {230, "-1"}});
}

// Splines at and past the reader's limits and degenerate ones: degree 25
// over many control points, knots all equal or decreasing, weights of 0 and
// nan, a coordinate beyond any drawing, and a point without its y.
std::string dxf_hostile_curves() {
    std::vector<double> knots;
    std::vector<std::pair<double, double>> control;
    for (int i = 0; i < 600; ++i) control.push_back({i * 0.5, (i % 5) * 1.0});
    // 600 control points of degree 25 need 600 + 25 + 1 = 626 knots, and the loop writes exactly
    // that many, 0 to 625. The spline is therefore consistent, and only its size is extreme.
    for (size_t i = 0; i < control.size() + 26; ++i) knots.push_back(double(i));
    // The SPLINE given as raw pairs has no count codes and ends on an x alone. dxf_spline can
    // produce neither, since it writes the counts and both coordinates of every point.
    return dxf_spline(25, 8, knots, control) +
           dxf_spline(3, 8, {0, 0, 0, 0, 0, 0, 0, 0}, {{0, 0}, {1, 1}, {2, 0}, {3, 1}}) +
           dxf_spline(3, 8, {1, 1, 1, 1, 0, 0, 0, 0}, {{0, 0}, {1, 1}, {2, 0}, {3, 1}}) +
           dxf_spline(2, 12, {0, 0, 0, 1, 1, 1}, {{0, 0}, {1, 1}, {2, 0}}, {1, 0, 1}) +
           dxf_pairs({{0, "SPLINE"}, {71, "2"}, {40, "0"}, {40, "0"}, {40, "0"}, {40, "1"},
                      {40, "1"}, {40, "1"}, {10, "0"}, {20, "0"}, {10, "1e300"}, {20, "1e300"},
                      {10, "-1e300"}, {20, "1e300"}, {41, "nan"}, {10, "5"}}) +
           dxf_pairs({{0, "ELLIPSE"}, {11, "1e7"}, {40, "0.5"}}) +
           dxf_pairs({{0, "ELLIPSE"}, {11, "5"}, {40, "1e-300"}, {41, "1e300"}, {42, "-1e300"}});
}

// Placements in the drawing's own ways: a block whose base point is not the
// origin inside a mirrored, turned block; arcs, circles, polylines and an
// insertion seen from below; an entity in another plane; round pads of two
// half circles; the header's unit.
std::string dxf_placements() {
    // The base point is subtracted before a block is placed, so PAD's circle at (210, 10) with
    // base (200, 0) lands at (10, 10) when PAD is inserted at the origin. Ignoring the base would
    // put it far outside the blank.
    const std::string blocks = dxf_pairs(
        {{0, "SECTION"}, {2, "BLOCKS"}, {0, "BLOCK"}, {2, "PAD"}, {10, "200"}, {20, "0"},
         {0, "CIRCLE"}, {8, "0"}, {10, "210"}, {20, "10"}, {40, "3"}, {0, "ENDBLK"},
         {0, "BLOCK"}, {2, "MIRROR"}, {10, "5"}, {20, "5"}, {0, "INSERT"}, {2, "PAD"},
         {10, "5"}, {20, "5"}, {50, "30"}, {0, "ENDBLK"}, {0, "ENDSEC"}});
    // In the DXF format, $INSUNITS = 1 declares inches.
    const std::string header = dxf_pairs({{0, "SECTION"}, {2, "HEADER"}, {9, "$INSUNITS"},
                                          {70, "1"}, {0, "ENDSEC"}});
    // An extrusion direction of -Z flips the entity's x axis and keeps y. These pairs must come
    // straight after the entity they belong to, because the next code 0 starts another one.
    const std::string down = dxf_pairs({{210, "0"}, {220, "0"}, {230, "-1"}});
    // Seen from below, the arc at x = -70 and the circle at x = -25 fall exactly on those of
    // dxf_blank at 70 and 25. The MIRROR insertion sends PAD's circle to about (46.34, 33.66):
    // offset (10, 10) turned by 30 degrees is (3.66, 13.66), x changes sign, then (50, 20) is
    // added. The two vertices with bulge 1 form a round pad 0.127 across.
    const std::string body =
        dxf_blank() + dxf_pairs({{0, "INSERT"}, {2, "PAD"}, {10, "0"}, {20, "0"}}) +
        dxf_pairs({{0, "INSERT"}, {2, "MIRROR"}, {10, "50"}, {20, "20"}, {41, "-1"}}) +
        dxf_pairs({{0, "ARC"}, {10, "-70"}, {20, "25"}, {40, "5"}, {50, "0"}, {51, "180"}}) + down +
        dxf_pairs({{0, "CIRCLE"}, {10, "-25"}, {20, "25"}, {40, "4"}}) + down +
        dxf_pairs({{0, "INSERT"}, {2, "PAD"}, {10, "-10"}, {20, "0"}, {50, "45"}}) + down +
        dxf_pairs({{0, "CIRCLE"}, {10, "5"}, {20, "5"}, {40, "2"}, {210, "1"}, {220, "0"},
                   {230, "0"}}) +
        dxf_pairs({{0, "LWPOLYLINE"}, {70, "1"}, {10, "23.9507"}, {20, "60.0964"}, {42, "1"},
                   {10, "24.0777"}, {20, "60.0964"}, {42, "1"}}) +
        dxf_pairs({{0, "LWPOLYLINE"}, {70, "1"}, {10, "0"}, {20, "0"}, {42, "-0.5"}, {10, "8"},
                   {20, "0"}}) + down;
    return header + blocks + dxf_entities(body);
}

// Forms that drafting programs write besides plain entities: a layout's
// border in paper space, polygon and polyface meshes, a spline-fit POLYLINE
// with its frame, bulged POLYLINEs, block grids (MINSERT) and a hole drawn as
// six cubic spline pieces.
std::string dxf_forms() {
    // ROW repeats DOT in 3 columns, 6 apart, from inside a block. An insertion of ROW with its own
    // grid therefore multiplies one grid by another.
    const std::string blocks = dxf_pairs(
        {{0, "SECTION"}, {2, "BLOCKS"}, {0, "BLOCK"}, {2, "DOT"}, {10, "0"}, {20, "0"},
         {0, "CIRCLE"}, {40, "1.5"}, {0, "ENDBLK"}, {0, "BLOCK"}, {2, "ROW"}, {0, "INSERT"},
         {2, "DOT"}, {70, "3"}, {44, "6"}, {0, "ENDBLK"}, {0, "ENDSEC"}});
    std::string body = dxf_blank();
    // Code 67 = 1 puts these lines in paper space. They draw three sides of a 420 by 297 border,
    // much larger than the 100 by 50 blank, so counting them as part geometry would change the
    // overall size.
    for (const auto& l : std::vector<std::vector<double>>{
             {-160, -123.5, 260, -123.5}, {260, -123.5, 260, 173.5}, {260, 173.5, -160, 173.5}})
        body += dxf_pairs({{0, "LINE"}, {67, "1"}, {10, std::to_string(l[0])},
                           {20, std::to_string(l[1])}, {11, std::to_string(l[2])},
                           {21, std::to_string(l[3])}});
    body += dxf_pairs({{0, "TEXT"}, {67, "1"}, {1, "TITLE"}});
    // Flag 64 makes this a polyface mesh, with 3 vertices and 1 face announced in 71 and 72.
    // Vertices flagged 192 carry positions; the one flagged 128 is the face, and its 71 to 73 are
    // vertex numbers counted from 1, not coordinates.
    body += dxf_pairs({{0, "POLYLINE"}, {66, "1"}, {70, "64"}, {71, "3"}, {72, "1"},
                       {0, "VERTEX"}, {10, "10"}, {20, "10"}, {70, "192"},
                       {0, "VERTEX"}, {10, "20"}, {20, "10"}, {70, "192"},
                       {0, "VERTEX"}, {10, "20"}, {20, "20"}, {70, "192"},
                       {0, "VERTEX"}, {70, "128"}, {71, "1"}, {72, "2"}, {73, "3"}, {0, "SEQEND"}});
    // Flag 16 makes this a polygon mesh of 2 by 2 vertices. Coordinates that are 0 are left out,
    // so the first vertex has neither 10 nor 20.
    body += dxf_pairs({{0, "POLYLINE"}, {70, "16"}, {71, "2"}, {72, "2"}, {0, "VERTEX"},
                       {70, "64"}, {0, "VERTEX"}, {10, "5"}, {70, "64"}, {0, "VERTEX"},
                       {20, "5"}, {70, "64"}, {0, "VERTEX"}, {10, "5"}, {20, "5"}, {70, "64"},
                       {0, "SEQEND"}});
    // Flag 4 marks a spline-fit polyline. Its vertices flagged 16 are the control frame and those
    // flagged 8 the fitted curve; the frame reaches out to (40, -5), past the curve from (0, 0) to
    // (30, 10).
    body += dxf_pairs({{0, "POLYLINE"}, {66, "1"}, {70, "4"}, {0, "VERTEX"}, {10, "-5"},
                       {20, "-5"}, {70, "16"}, {0, "VERTEX"}, {10, "40"}, {20, "-5"}, {70, "16"},
                       {0, "VERTEX"}, {10, "0"}, {20, "0"}, {70, "8"}, {0, "VERTEX"},
                       {10, "30"}, {20, "10"}, {70, "8"}, {0, "SEQEND"}});
    // The extrusion stands on the POLYLINE and applies to its vertices. Bulge 1 is a half circle,
    // and -0.4142, minus the tangent of 22.5 degrees, is a clockwise quarter circle.
    body += dxf_pairs({{0, "POLYLINE"}, {66, "1"}, {70, "1"}, {210, "0"}, {220, "0"},
                       {230, "-1"}, {0, "VERTEX"}, {10, "0"}, {20, "0"}, {42, "1"},
                       {0, "VERTEX"}, {10, "10"}, {20, "0"}, {42, "-0.4142"}, {0, "VERTEX"},
                       {10, "10"}, {20, "5"}, {0, "SEQEND"}});
    // Two vertices 2 apart, each with bulge 1 and closed, draw a full circle of diameter 2 around
    // (61, 10).
    body += dxf_pairs({{0, "POLYLINE"}, {66, "1"}, {70, "3"}, {0, "VERTEX"}, {10, "60"},
                       {20, "10"}, {42, "1"}, {0, "VERTEX"}, {10, "62"}, {20, "10"}, {42, "1"},
                       {0, "SEQEND"}});
    // 4 columns by 2 rows give 8 dots. The negative row spacing makes the second row go the other
    // way before the grid is turned by 30 degrees.
    body += dxf_pairs({{0, "INSERT"}, {2, "DOT"}, {10, "10"}, {20, "40"}, {50, "30"},
                       {70, "4"}, {71, "2"}, {44, "8"}, {45, "-6"}});
    // 2 columns by 3 rows of ROW, which holds 3 dots itself, give 18 circles, mirrored in x.
    body += dxf_pairs({{0, "INSERT"}, {2, "ROW"}, {10, "80"}, {20, "40"}, {41, "-1"},
                       {70, "2"}, {71, "3"}, {44, "5"}, {45, "5"}});
    // A hole of diameter 4.5 at (50, 40): six 60-degree cubic pieces.
    const double k = 4.0 / 3.0 * std::tan(M_PI / 12.0) * 2.25;
    // In k, 4/3 * tan(angle / 4) * radius is the handle length with which a cubic follows a
    // circular arc. For 60 degrees and radius 2.25 it is about 0.804.
    for (int i = 0; i < 6; ++i) {
        const double a = i * M_PI / 3.0, b = (i + 1) * M_PI / 3.0;
        // The outer points lie on the circle and the inner ones on the tangents at both ends,
        // forward from a and back from b. For i = 0, x runs 52.25, 52.25, about 51.82, 51.125.
        // Each piece ends at the angle where the next begins, so the six close into one hole.
        const double px[4] = {50 + 2.25 * std::cos(a), 50 + 2.25 * std::cos(a) - k * std::sin(a),
                              50 + 2.25 * std::cos(b) + k * std::sin(b), 50 + 2.25 * std::cos(b)};
        const double py[4] = {40 + 2.25 * std::sin(a), 40 + 2.25 * std::sin(a) + k * std::cos(a),
                              40 + 2.25 * std::sin(b) - k * std::cos(b), 40 + 2.25 * std::sin(b)};
        // Four equal knots at each end clamp the curve to its first and last control points.
        // Otherwise the pieces would not meet.
        body += dxf_spline(3, 8, {0, 0, 0, 0, 1, 1, 1, 1},
                           {{px[0], py[0]}, {px[1], py[1]}, {px[2], py[2]}, {px[3], py[3]}});
    }
    return blocks + dxf_entities(body);
}

void dxf_seeds() {
    seed("dxf", "forms.dxf", dxf_forms());
    // Every line here is in paper space and only the TEXT lacks code 67, so model space has no
    // outline at all. Missing coordinates are left out of the pairs.
    seed("dxf", "layout-only.dxf",
         dxf_entities(dxf_pairs({{0, "LINE"}, {67, "1"}, {11, "420"}, {0, "LINE"}, {67, "1"},
                                 {10, "420"}, {11, "420"}, {21, "297"}, {0, "TEXT"}, {1, "NOTE"},
                                 {0, "LINE"}, {67, "1"}, {21, "297"}})));
    seed("dxf", "curves.dxf", dxf_entities(dxf_blank() + dxf_curves()));
    seed("dxf", "hostile-curves.dxf", dxf_entities(dxf_hostile_curves()));
    seed("dxf", "placements.dxf", dxf_placements());
    seed("dxf", "blank.dxf", dxf_entities(dxf_blank()));
    seed("dxf", "lwpolyline.dxf", dxf_entities(dxf_lwpolyline() + dxf_texts()));
    seed("dxf", "polyline.dxf", dxf_entities(dxf_polyline()));
    seed("dxf", "blocks.dxf", dxf_blocks());
    seed("dxf", "texts.dxf", dxf_entities(dxf_texts()));
    // Written by hand because dxf_pairs ends lines with a bare newline and does not pad the group
    // codes.
    seed("dxf", "crlf.dxf", "  0\r\nSECTION\r\n  2\r\nENTITIES\r\n  0\r\nLINE\r\n 10\r\n1\r\n"
                            " 20\r\n2\r\n 11\r\n3\r\n 21\r\n4\r\n  0\r\nENDSEC\r\n  0\r\nEOF\r\n");
    // The explicit length of 22 keeps the final zero byte, at which construction from the literal
    // alone would stop.
    seed("dxf", "binary.dxf", std::string("AutoCAD Binary DXF\r\n\x1a\0", 22));
}

// ---- PDF ----------------------------------------------------------------

// A one-page PDF; `streams` are the bodies of objects 4.. (content first),
// each written deflated when `flate` is set.
std::string pdf_file(const std::vector<std::string>& streams, bool flate,
                     const std::string& fontExtra = "") {
    std::vector<std::string> objects;
    // An object's number is its index plus 1: catalog 1, page tree 2, page 3. The references in
    // these texts depend on that order; the first stream becomes object 4, the page's content, and
    // the second becomes 5, which callers name in fontExtra.
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    objects.push_back("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
                      "/Resources << /Font << /F1 << /Type /Font /Subtype /Type0 " + fontExtra +
                      " >> >> >> >>");
    for (const std::string& s : streams) {
        // Deflating comes first because /Length has to count the bytes as stored in the file.
        const std::string body = flate ? fixtures::deflated(s) : s;
        objects.push_back("<< /Length " + std::to_string(body.size()) +
                          (flate ? " /Filter /FlateDecode" : "") + " >>\nstream\n" + body +
                          "\nendstream");
    }
    std::string out = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, so it is the byte position of its "n 0 obj" line,
        // as the cross-reference table requires.
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = out.size();
    // The count is one higher than the number of objects because entry 0, the head of the free
    // list, is listed too.
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t off : offsets) {
        char line[32];
        // A cross-reference entry is exactly 20 bytes: 10 digits, a space, 5 digits, a space, n, a
        // space and the newline. Dropping the blank before the newline would break that fixed
        // width.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

// The first outline is 200 wide and 100 high, and the texts (200) and (100) next to it agree with
// that. The remaining texts vary how a position is set: a Tm matrix, one turned by 90 degrees, a
// TJ array with a gap, T* and the quote operator, with escaped parentheses and octal codes inside
// strings.
const char* kDrawing =
    "0.5 w 0 0 0 RG\n"
    "50 50 m 250 50 l 250 150 l 50 150 l h S\n"
    "100 100 m 120 100 l S\n"
    "300 300 200 100 re S\n"
    "150 100 m 150 110 160 120 170 120 c S\n"
    "BT /F1 10 Tf 60 30 Td (200) Tj ET\n"
    "BT /F1 10 Tf 260 90 Td (100) Tj ET\n"
    "BT /F1 8 Tf 1 0 0 1 400 60 Tm (Material: S235JR) Tj 0 -12 Td (Dicke: 2 mm) Tj ET\n"
    "BT /F1 8 Tf 0 1 -1 0 30 90 Tm [(Gewicht) -250 (: 1,2 kg)] TJ ET\n"
    "BT /F1 8 Tf 400 40 Td (R2 \\(bend\\) 90\\260) Tj T* (\\101\\102) ' ET\n";

// Covers the forms of a mapping: single codes, a range counted up from one start value, and a
// range with a list of targets, the last of which is a surrogate pair. Code 0011, for example, is
// the second of the range 0010 to 0019 that starts at 0030, so it maps to 0031.
const char* kToUnicode =
    "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
    "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
    "3 beginbfchar\n<0001> <0053>\n<0002> <0032>\n<0003> <00E9>\nendbfchar\n"
    "2 beginbfrange\n<0010> <0019> <0030>\n<0020> <0022> [<0041> <0042> <D83DDE00>]\n"
    "endbfrange\nendcmap CMapName currentdict /CMap defineresource pop end end\n";

// The strings hold two-byte codes that kToUnicode defines, so their text becomes readable only
// through that map. The two constants have to be changed together.
const char* kHexDrawing =
    "0 0 m 100 0 l 100 50 l S\n"
    "BT /F1 12 Tf 20 20 Td <0001000200100011> Tj ET\n"
    "BT /F1 12 Tf 20 40 Td [<0020> 120 <00210022>] TJ ET\n"
    "BT /F1 12 Tf 20 60 Td <0003> Tj ET\n";

void pdf_seeds() {
    seed("pdf", "plain.pdf", pdf_file({kDrawing}, false));
    seed("pdf", "flate.pdf", pdf_file({kDrawing}, true));
    // The map is the second stream and hence object 5, which is what /ToUnicode refers to.
    seed("pdf", "tounicode.pdf", pdf_file({kHexDrawing, kToUnicode}, false, "/ToUnicode 5 0 R"));
    seed("pdf", "tounicode-flate.pdf",
         pdf_file({kHexDrawing, kToUnicode}, true, "/ToUnicode 5 0 R"));
    seed("pdf", "image.pdf",
         pdf_file({"q 100 0 0 100 0 0 cm /Im1 Do Q\n",
                   "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 >>"},
                  false));
}

// ---- STEP text ----------------------------------------------------------

std::string step_file(const std::string& data) {
    // The data is followed directly by ENDSEC, so it has to end with a newline of its own.
    return "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\n"
           "FILE_NAME('seed','2026-01-01T00:00:00',(''),(''),'','','');\n"
           "FILE_SCHEMA(('AUTOMOTIVE_DESIGN'));\nENDSEC;\nDATA;\n" +
           data + "ENDSEC;\nEND-ISO-10303-21;\n";
}

void step_seeds() {
    // The loop names VERTEX_POINT entities, so the coordinates are one reference further away than
    // in point-loop.stp, where the loop names the points directly.
    seed("step_prepare", "vertex-loop.stp",
         step_file("#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=CARTESIAN_POINT('',(10.,0.,0.));\n"
                   "#3=CARTESIAN_POINT('',(10.,5.,0.));\n#4=VERTEX_POINT('',#1);\n"
                   "#5=VERTEX_POINT('',#2);\n#6=VERTEX_POINT('',#3);\n"
                   "#7=POLY_LOOP('',(#4,#5,#6));\n#8=FACE_OUTER_BOUND('',#7,.T.);\n"
                   "#9=PLANE('',#10);\n#10=AXIS2_PLACEMENT_3D('',#1,$,$);\n"));
    seed("step_prepare", "point-loop.stp",
         step_file("#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=CARTESIAN_POINT('',(1.,0.,0.));\n"
                   "#3=CARTESIAN_POINT('',(1.,1.,0.));\n#4=POLY_LOOP('',(#1,#2,#3));\n"
                   "#5=EDGE_LOOP('',(#6));\n#7=CYLINDRICAL_SURFACE('',#8,2.);\n"
                   "#9=B_SPLINE_SURFACE_WITH_KNOTS('',1,1,((#1,#2),(#3,#1)),.UNSPECIFIED.,"
                   ".F.,.F.,.F.,(2,2),(2,2),(0.,1.),(0.,1.),.UNSPECIFIED.);\n"));
    // One loop mixes vertices with a point and reaches #99, which is not defined. Others have a
    // single member, sit inside a comment, or use a reference number ten times 2 to the 64th, too
    // large for a 64-bit integer. Spaces around the tokens vary as well.
    seed("step_prepare", "mixed-loop.stp",
         step_file("#1 = CARTESIAN_POINT ( 'a' , ( 0.E+00 , -1.5 , 2.25E1 ) ) ;\n"
                   "#2 = VERTEX_POINT ( '' , #1 ) ;\n#3 = VERTEX_POINT('',#99);\n"
                   "#4 = POLY_LOOP ( 'x,y' , ( #2 , #1 , #3 , #2 ) ) ;\n"
                   "#5=POLY_LOOP('',(#2));\n/* comment #6=POLY_LOOP('',(#2)); */\n"
                   "#7=POLY_LOOP('',(#184467440737095516160,#2));\n"));
    // Measure values written "*", which the kernel's reader takes as 0.
    seed("step_prepare", "starred-measures.stp",
         step_file("#1=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n"
                   "#2=PLANE_ANGLE_MEASURE_WITH_UNIT(PLANE_ANGLE_MEASURE(*),#1);\n"
                   "#3=(CONVERSION_BASED_UNIT('DEGREE',#2)NAMED_UNIT(*)PLANE_ANGLE_UNIT());\n"
                   "#4=MEASURE_REPRESENTATION_ITEM('area',AREA_MEASURE(*),#1);\n"
                   "#5=(LENGTH_MEASURE_WITH_UNIT()MEASURE_REPRESENTATION_ITEM()"
                   "MEASURE_WITH_UNIT(*,#1)REPRESENTATION_ITEM('x'));\n"
                   "#6=UNCERTAINTY_MEASURE_WITH_UNIT(LENGTH_MEASURE(*),#1,'d','c');\n"));
}

// ---- generated parts ----------------------------------------------------

// The real parts whose whole report stays well inside the fuzz build's limit
// of 10 s per input. Under AddressSanitizer the kernel's mesher is many times
// slower than in the normal build (each face's work area is a separate large
// allocation), and the larger real parts already take 5 to 30 s unchanged.
const char* const kRealParts[] = {"MMP.03.00.00.003_Motor_bracket", "MMP.05.00.00.001_Support"};

void part_seeds(const std::string& sharedData) {
    const std::string dir = g_root + "/parts";
    make_dir(dir);
    // The files stay in parts as well, because the stray-byte seed below and report_seeds read
    // l_bracket.step from there.
    for (const std::string& path : fixtures::write_all(dir)) {
        const std::string name = path.substr(path.find_last_of('/') + 1);
        const std::string text = fixtures::read_text(path);
        seed("step_prepare", name, text);
        seed("step", name, text);
    }
    // A part with two press-in parts in one file (three solids), and a part
    // the parser gives up on: a stray byte before its first line.
    const std::string several = dir + "/bracket_with_press_ins.step";
    TopoDS_Compound parts;
    BRep_Builder builder;
    // The compound has to be made before anything can be added to it.
    builder.MakeCompound(parts);
    builder.Add(parts, fixtures::l_bracket_with_holes());
    builder.Add(parts, fixtures::box(60, 0, 0, 64, 2.4, 2.4));
    builder.Add(parts, fixtures::box(60, 10, 0, 64, 12.4, 2.4));
    if (fixtures::write_step(parts, several))
        seed("step", "bracket_with_press_ins.step", fixtures::read_text(several));
    const std::string bracket = fixtures::read_text(dir + "/l_bracket.step");
    // An empty text means there is no bracket to spoil, and a seed of the single byte x would be
    // of little use.
    if (!bracket.empty()) seed("step", "stray-byte.step", "x" + bracket);
    if (sharedData.empty()) return;
    for (const char* part : kRealParts) {
        const std::string text = fixtures::read_text(sharedData + "/real/" + part + ".STEP");
        // A part that yields no text is passed over, so an incomplete data folder does not stop
        // the run.
        if (!text.empty()) seed("step", std::string(part) + ".step", text);
    }
}

// ---- reports and JSON ---------------------------------------------------

void report_seeds() {
    // The report and cross-format targets: first byte even = DXF drawing, odd = PDF.
    const std::string dxfDir = g_root + "/dxf";
    // Both targets read the same layout, so one set of seeds serves them.
    for (const char* target : {"report", "cross"}) {
        // The count form of the constructor is needed for the zero byte; as a plain literal it
        // would give an empty string, and the drawing's first character would be taken as the
        // selector.
        seed(target, "blank-dxf", std::string(1, '\0') + dxf_entities(dxf_blank()));
        seed(target, "lwpolyline-dxf", std::string(1, '\0') + dxf_entities(dxf_lwpolyline()));
        seed(target, "blocks-dxf", std::string(1, '\0') + dxf_blocks());
        seed(target, "curves-dxf", std::string(1, '\0') + dxf_entities(dxf_blank() + dxf_curves()));
        seed(target, "placements-dxf", std::string(1, '\0') + dxf_placements());
        seed(target, "plain-pdf", std::string(1, '\1') + pdf_file({kDrawing}, false));
        seed(target, "tounicode-pdf", std::string(1, '\1') + pdf_file({kHexDrawing, kToUnicode},
                                                                      true, "/ToUnicode 5 0 R"));
    }

    // The JSON target takes any text: reports of generated parts and a few
    // strings with the characters the escaping cares about.
    const std::string part = g_root + "/parts/l_bracket.step";
    // Reads l_bracket.step and blank.dxf from the output directory, so part_seeds and dxf_seeds
    // must have run before.
    char* report = mv_plankor_json(part.c_str(), (dxfDir + "/blank.dxf").c_str());
    if (report != nullptr) {
        seed("json", "report.json", report);
        // The report is released with the library's own function, and only after seed has written
        // it.
        mv_plankor_free(report);
    }
    // After the quotes, backslash and control bytes come valid UTF-8 sequences of two and four
    // bytes, then malformed ones: a byte that never occurs in UTF-8, an overlong form, and a lead
    // byte cut off by the end of the text.
    seed("json", "escapes", "a\"b\\c/\b\f\n\r\t\x01\x7f \xc3\xa9 \xf0\x9f\x98\x80 \xff \xc0\x80 \xc3");
    // Sets bare non-finite numbers, signed and with a payload, beside two things that must
    // survive: the finite 1e+06 and the quoted word inf.
    seed("json", "nonfinite", "{\"a\":nan,\"b\":-inf,\"c\":[inf,1e+06,-nan(0x1)],\"d\":\"inf\"}");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: make_seeds <output-dir> [shared-data-dir]\n";
        return 2;
    }
    g_root = argv[1];
    try {
        // The root comes first because make_dir creates one level at a time. report_seeds comes
        // last because it reads files that earlier steps wrote.
        make_dir(g_root);
        dxf_seeds();
        pdf_seeds();
        step_seeds();
        part_seeds(argc >= 3 ? argv[2] : "");
        report_seeds();
    } catch (const std::exception& e) {
        std::cerr << "make_seeds: " << e.what() << "\n";
        // Seeds written before the failure stay on disk; the exit status of 1 tells this apart
        // from wrong usage, which gives 2.
        return 1;
    }
    return 0;
}
