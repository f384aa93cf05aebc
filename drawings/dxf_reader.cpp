// DXF reader: one pass over the ASCII group-code pairs, the records sorted
// into entities and block definitions, then the entities emitted into the
// geometry model under a placement transform.
#include "drawings/dxf_reader.h"

#include "drawings/dxf_curves.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "analysis/input_text.h"

namespace morvane {
namespace {

constexpr const char* kReaderName = "Morvane DXF entity reader";
constexpr const char* kDetail = "ASCII entity";
constexpr double kPi = 3.14159265358979323846;


// Record types the emission distinguishes; every other type is `Other`.
enum class Kind : uint8_t {
    Other,
    Line,
    Circle,
    Arc,
    LwPolyline,
    Polyline,
    Vertex,
    Seqend,
    Insert,
    Spline,
    Ellipse,
    Text,
    MText,
    Section,
    EndSec,
    Block,
    EndBlk,
};

// One group-code pair; the value is a trimmed slice of the file text.
struct Field {
    int32_t code = 0;
    uint32_t off = 0;
    uint32_t len = 0;
};

// One record: its type and its fields (a range of the field list). `block`
// is the resolved block of an INSERT, -1 when the table does not hold it.
struct Rec {
    Kind kind = Kind::Other;
    int32_t block = -1;
    uint32_t first = 0;
    uint32_t count = 0;
};

// Placement of the entities being emitted: translation, signed scales and a
// counter-clockwise rotation in radians.
struct Xform {
    double tx = 0.0;
    double ty = 0.0;
    double sx = 1.0;
    double sy = 1.0;
    double r = 0.0;
};

// Everything read from the file for one call.
struct Doc {
    std::string text;
    std::vector<Field> fields;
    std::vector<Rec> entities;
    std::vector<std::vector<Rec>> blocks;
    // Base point of each block (of its first definition): the point of its
    // contents that an INSERT places on the insertion point.
    std::vector<std::pair<double, double>> blockBase;
    std::unordered_map<std::string, int32_t> blockIndex;
    int32_t insUnits = -1;  // $INSUNITS of the header, -1 without one

    std::string_view value(const Field& f) const {
        return std::string_view(text.data() + f.off, f.len);
    }
    const Field* find(const Rec& rec, int32_t code) const {
        for (uint32_t i = 0; i < rec.count; ++i) {
            const Field& f = fields[rec.first + i];
            if (f.code == code) return &f;
        }
        return nullptr;
    }
};

// State of one emission.
struct Emit {
    const Doc& doc;
    MvGeometryModel& model;
    const std::string& path;
    size_t work = 0;
    size_t textBytes = 0;
    size_t skippedPolylines = 0;
    size_t cyclicInserts = 0;  // insertions of a block into itself
    size_t deepInserts = 0;    // insertions below the deepest expanded level
    size_t offPlane = 0;       // entities whose extrusion leaves the drawing's plane
    size_t largeSplines = 0;   // splines beyond kDxfMaxSplinePoints
    size_t invalidCurves = 0;  // splines and ellipses that define no curve
    size_t longCurves = 0;     // curves beyond kDxfMaxCurvePieces
    size_t lateCurves = 0;     // curves left out once the curve work was spent
    size_t meshes = 0;         // polygon and polyface meshes (POLYLINE flags 16, 64)
    // Top-level entities on a layout (group 67 = 1) are left out, and
    // counted, while `modelOnly` is set.
    bool modelOnly = false;
    size_t paperSpace = 0;
    uint64_t curveWork = 0;
    std::vector<DxfPiece> pieces;  // the pieces of the curve being emitted
    std::vector<bool> expanding;  // blocks on the current insertion path
    bool stopped = false;
    std::string stopNote;
};

std::string_view trim(std::string_view s) {
    size_t e = s.size();
    while (e > 0 && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
    size_t b = 0;
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    return s.substr(b, e - b);
}

bool iequals(std::string_view a, const char* b) {
    const size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != static_cast<unsigned char>(b[i]))
            return false;
    return true;
}

Kind kind_of(std::string_view type) {
    static const struct {
        const char* name;
        Kind kind;
    } kNames[] = {
        {"LINE", Kind::Line},         {"CIRCLE", Kind::Circle},     {"ARC", Kind::Arc},
        {"LWPOLYLINE", Kind::LwPolyline}, {"POLYLINE", Kind::Polyline}, {"VERTEX", Kind::Vertex},
        {"SEQEND", Kind::Seqend},     {"INSERT", Kind::Insert},     {"TEXT", Kind::Text},
        {"SPLINE", Kind::Spline},     {"ELLIPSE", Kind::Ellipse},
        {"MTEXT", Kind::MText},       {"SECTION", Kind::Section},   {"ENDSEC", Kind::EndSec},
        {"BLOCK", Kind::Block},       {"ENDBLK", Kind::EndBlk},
    };
    for (const auto& n : kNames)
        if (iequals(type, n.name)) return n.kind;
    return Kind::Other;
}

// Records whose fields the emission reads.
bool keeps_fields(Kind k) {
    return k != Kind::Other && k != Kind::Seqend && k != Kind::EndSec && k != Kind::EndBlk;
}

// Group code: base 10, optional sign, leading white space skipped, trailing
// characters ignored; fails without digits or outside the 32-bit range.
bool to_code(std::string_view v, int32_t& out) {
    size_t i = 0;
    while (i < v.size() && std::isspace(static_cast<unsigned char>(v[i]))) ++i;
    bool neg = false;
    if (i < v.size() && (v[i] == '+' || v[i] == '-')) {
        neg = v[i] == '-';
        ++i;
    }
    const size_t digits = i;
    int64_t acc = 0;
    while (i < v.size() && v[i] >= '0' && v[i] <= '9') {
        acc = acc * 10 + (v[i] - '0');
        if (acc > int64_t(INT32_MAX) + 1) return false;
        ++i;
    }
    if (i == digits) return false;
    if (neg) acc = -acc;
    if (acc > INT32_MAX || acc < INT32_MIN) return false;
    out = static_cast<int32_t>(acc);
    return true;
}

// Group value as a number: the longest numeric prefix after leading white
// space. Fails without one, for a value that is not a finite double (NaN,
// infinity, overflow), and for a numeric prefix longer than the reader looks
// at (its first digits alone would be another number).
bool to_number(std::string_view v, double& out) {
    char buf[kDxfMaxNumberChars + 1];
    const size_t n = v.size() < kDxfMaxNumberChars ? v.size() : kDxfMaxNumberChars;
    std::memcpy(buf, v.data(), n);
    buf[n] = '\0';
    char* end = nullptr;
    errno = 0;
    const double d = std::strtod(buf, &end);
    if (end == buf || !std::isfinite(d)) return false;
    if (end == buf + n && n < v.size()) return false;
    out = d;
    return true;
}

// The usual rule: the first field with the code, 0 when absent or not a number.
double num_or_zero(const Doc& doc, const Rec& rec, int32_t code) {
    const Field* f = doc.find(rec, code);
    double d = 0.0;
    if (f == nullptr || !to_number(doc.value(*f), d)) return 0.0;
    return d;
}

// A group by the usual rule, truncated to an integer.
int64_t int_of(const Doc& doc, const Rec& rec, int32_t code) {
    const double f = num_or_zero(doc, rec, code);
    if (!(std::fabs(f) < 9.0e18)) return 0;
    return static_cast<int64_t>(f);
}

// Flags group 70, truncated to an integer.
int64_t flags_of(const Doc& doc, const Rec& rec) { return int_of(doc, rec, 70); }

void place(const Xform& xf, double x, double y, double& ox, double& oy) {
    const double c = std::cos(xf.r), s = std::sin(xf.r);
    ox = xf.tx + x * xf.sx * c - y * xf.sy * s;
    oy = xf.ty + x * xf.sx * s + y * xf.sy * c;
}

bool finite(double a) { return std::isfinite(a); }

MvProvenance prov(const std::string& path, const std::string& locator) {
    MvProvenance p;
    p.format = MV_SOURCE_DXF;
    p.file = path;
    p.reader = kReaderName;
    p.locator = locator;
    p.confidence = 1.0;
    p.detail = kDetail;
    return p;
}

// Room for one more edge or text; stops the emission at the limit.
bool room_for_item(Emit& em) {
    if (em.stopped) return false;
    if (em.model.edges.size() + em.model.annotations.size() >= kDxfMaxItems) {
        em.stopped = true;
        em.stopNote = "DXF reading stopped at " + std::to_string(kDxfMaxItems) +
                      " edges and texts; block insertions and entities beyond were not read";
        return false;
    }
    return true;
}

// A straight edge: a LINE or polyline segment, or one piece of a flattened
// SPLINE or ELLIPSE (kind and id name which).
void add_segment(Emit& em, MvEdgeKind kind, const char* prefix, double x1, double y1, double x2,
                 double y2) {
    if (!finite(x1) || !finite(y1) || !finite(x2) || !finite(y2)) return;
    if (!room_for_item(em)) return;
    MvEdge e;
    e.kind = kind;
    e.id = prefix + std::to_string(em.model.edges.size() + 1);
    e.start = {x1, y1, 0.0};
    e.end = {x2, y2, 0.0};
    e.provenance = prov(em.path, e.id);
    em.model.edges.push_back(std::move(e));
}

void add_line(Emit& em, double x1, double y1, double x2, double y2) {
    add_segment(em, MV_EDGE_LINE, "dxf-line-", x1, y1, x2, y2);
}

void add_arc(Emit& em, double cx, double cy, double radius, double a0, double a1, bool full) {
    if (!(radius > 0.0)) return;
    if (!finite(cx) || !finite(cy) || !finite(radius) || !finite(a0) || !finite(a1)) return;
    double sweep = 360.0;
    if (!full) {
        // Angles beyond one turn are taken modulo a turn, so an arc never
        // sweeps more than 360 degrees.
        sweep = std::fmod(a1 - a0, 360.0);
        if (sweep <= 0.0) sweep += 360.0;
    }
    const double d2r = kPi / 180.0;
    MvEdge e;
    e.kind = full ? MV_EDGE_CIRCLE : MV_EDGE_ARC;
    if (full) {
        e.start = {cx + radius, cy, 0.0};
        e.end = {cx + radius * std::cos(360.0 * d2r), cy + radius * std::sin(360.0 * d2r), 0.0};
    } else {
        e.start = {cx + radius * std::cos(a0 * d2r), cy + radius * std::sin(a0 * d2r), 0.0};
        e.end = {cx + radius * std::cos((a0 + sweep) * d2r),
                 cy + radius * std::sin((a0 + sweep) * d2r), 0.0};
    }
    if (!finite(e.start.x) || !finite(e.start.y) || !finite(e.end.x) || !finite(e.end.y)) return;
    if (!room_for_item(em)) return;
    e.id = std::string(full ? "dxf-circle-" : "dxf-arc-") +
           std::to_string(em.model.edges.size() + 1);
    e.center = {cx, cy, 0.0};
    e.radius = radius;
    e.hasCenter = true;
    e.sweepDeg = sweep;
    e.hasSweep = true;
    e.provenance = prov(em.path, e.id);
    em.model.edges.push_back(std::move(e));
}

// The segment from P1 to P2 with bulge b (tangent of a quarter of the
// included angle; positive turns counter-clockwise).
void add_bulge(Emit& em, double x1, double y1, double x2, double y2, double b) {
    if (std::fabs(b) < 1e-9) {
        add_line(em, x1, y1, x2, y2);
        return;
    }
    const double c = std::hypot(x2 - x1, y2 - y1);
    if (!(c >= 1e-9)) return;
    const double s = b * c / 2.0;
    const double R = (s * s + c * c / 4.0) / (2.0 * s);
    const double cx = (x1 + x2) / 2.0 + (R - s) * (-(y2 - y1) / c);
    const double cy = (y1 + y2) / 2.0 + (R - s) * ((x2 - x1) / c);
    const double alpha = std::atan2(y1 - cy, x1 - cx) * 180.0 / kPi;
    const double theta = 4.0 * std::atan(b) * 180.0 / kPi;
    if (b > 0.0)
        add_arc(em, cx, cy, std::fabs(R), alpha, alpha + theta, false);
    else
        add_arc(em, cx, cy, std::fabs(R), alpha + theta, alpha, false);
}

void add_text(Emit& em, const Rec& rec) {
    const Field* f = em.doc.find(rec, 1);
    if (f == nullptr || f->len == 0) return;
    if (em.textBytes + f->len > kDxfMaxTextBytes) {
        em.stopped = true;
        em.stopNote = "DXF reading stopped: the drawing's texts exceed the reader's limit; "
                      "block insertions and entities beyond were not read";
        return;
    }
    if (!room_for_item(em)) return;
    em.textBytes += f->len;
    MvAnnotation a;
    a.id = "dxf-text-" + std::to_string(em.model.annotations.size() + 1);
    a.text = std::string(em.doc.value(*f));
    a.provenance = prov(em.path, a.id);
    em.model.annotations.push_back(std::move(a));
}

// Arc angles carried through the transform; a mirror (one negative scale)
// exchanges the roles of start and end.
void carry_angles(const Xform& xf, double a, double b, double& start, double& end) {
    const double rho = xf.r * 180.0 / kPi;
    const bool nx = xf.sx < 0.0, ny = xf.sy < 0.0;
    auto carry = [&](double v) {
        if (nx && ny) return v + 180.0 + rho;
        if (nx) return 180.0 - v + rho;
        if (ny) return -v + rho;
        return v + rho;
    };
    start = carry(a);
    end = carry(b);
    if (nx != ny) std::swap(start, end);
}

// Where an entity's own coordinate system lies, by its extrusion direction
// (groups 210, 220, 230; (0, 0, 1) when absent): the drawing's plane seen
// from above, the same plane seen from below (the arbitrary-axis rule makes
// its x axis the drawing's -x), or another plane.
enum class Plane { Up, Down, Other };

// An extrusion within this sine of the drawing's Z axis is along it.
constexpr double kPlaneTilt = 1e-6;

Plane plane_of(const Doc& doc, const Rec& rec) {
    const Field* fz = doc.find(rec, 230);
    if (doc.find(rec, 210) == nullptr && doc.find(rec, 220) == nullptr && fz == nullptr)
        return Plane::Up;
    const double nx = num_or_zero(doc, rec, 210), ny = num_or_zero(doc, rec, 220);
    const double nz = fz ? num_or_zero(doc, rec, 230) : 1.0;
    const double side = std::hypot(nx, ny), len = std::hypot(side, nz);
    // A direction of no length is none: the default.
    if (!(len > 0.0) || !std::isfinite(len)) return Plane::Up;
    if (side <= kPlaneTilt * len) return nz > 0.0 ? Plane::Up : Plane::Down;
    return Plane::Other;
}

// The transform of an entity drawn in its own coordinate system.
Xform in_plane(const Xform& xf, Plane plane) {
    Xform m = xf;
    if (plane == Plane::Down) m.sx = -m.sx;
    return m;
}

bool mirrors(const Xform& xf) { return (xf.sx < 0.0) != (xf.sy < 0.0); }

DxfAffine affine_of(const Xform& xf) {
    const double c = std::cos(xf.r), s = std::sin(xf.r);
    DxfAffine m;
    m.xx = xf.sx * c;
    m.xy = -xf.sy * s;
    m.tx = xf.tx;
    m.yx = xf.sx * s;
    m.yy = xf.sy * c;
    m.ty = xf.ty;
    return m;
}

DxfCurveLimits curve_limits() {
    DxfCurveLimits l;
    l.tolerance = kDxfCurveToleranceMm;
    l.maxDegree = kDxfMaxSplineDegree;
    l.maxPieces = kDxfMaxCurvePieces;
    l.maxWork = kDxfMaxCurveWork;
    return l;
}

// Appends the pieces of a flattened curve, or counts why it was left out.
void add_curve(Emit& em, DxfCurveResult result, MvEdgeKind kind, const char* prefix) {
    switch (result) {
    case DxfCurveResult::Invalid:
        ++em.invalidCurves;
        return;
    case DxfCurveResult::TooManyPieces:
        ++em.longCurves;
        return;
    case DxfCurveResult::OverWork:
        ++em.lateCurves;
        return;
    case DxfCurveResult::Ok:
        break;
    }
    // A straight stretch of the curve is a straight edge of the outline; its
    // id still names the entity it belongs to.
    for (const DxfPiece& p : em.pieces) {
        add_segment(em, p.straight ? MV_EDGE_LINE : kind, prefix, p.a.x, p.a.y, p.b.x, p.b.y);
        if (em.stopped) return;
    }
}

enum class SplineRead { Ok, Invalid, TooLarge };

// A SPLINE's degree, flags and lists in file order. Invalid when a listed
// value is not a number or the coordinates do not pair up; TooLarge past
// kDxfMaxSplinePoints entries in a list.
SplineRead read_spline(const Doc& doc, const Rec& rec, DxfSpline& s) {
    s.degree = int_of(doc, rec, 71);
    s.closed = (flags_of(doc, rec) & 1) != 0;
    std::vector<double> cx, cy, fx, fy;
    for (uint32_t i = 0; i < rec.count; ++i) {
        const Field& f = doc.fields[rec.first + i];
        std::vector<double>* list = nullptr;
        switch (f.code) {
        case 40: list = &s.knots; break;
        case 41: list = &s.weights; break;
        case 10: list = &cx; break;
        case 20: list = &cy; break;
        case 11: list = &fx; break;
        case 21: list = &fy; break;
        case 12: case 22: case 13: case 23: break;
        default: continue;
        }
        double v = 0.0;
        if (!to_number(doc.value(f), v)) return SplineRead::Invalid;
        if (list == nullptr) {
            DxfPoint2& t = f.code % 10 == 2 ? s.startTangent : s.endTangent;
            (f.code < 20 ? t.x : t.y) = v;
            (f.code % 10 == 2 ? s.hasStartTangent : s.hasEndTangent) = true;
            continue;
        }
        if (list->size() >= kDxfMaxSplinePoints) return SplineRead::TooLarge;
        list->push_back(v);
    }
    if (cx.size() != cy.size() || fx.size() != fy.size()) return SplineRead::Invalid;
    s.control.resize(cx.size());
    for (size_t i = 0; i < cx.size(); ++i) s.control[i] = DxfPoint2{cx[i], cy[i]};
    s.fit.resize(fx.size());
    for (size_t i = 0; i < fx.size(); ++i) s.fit[i] = DxfPoint2{fx[i], fy[i]};
    return SplineRead::Ok;
}

// A SPLINE's coordinates are the drawing's own; its normal only says
// whether it lies in the drawing's plane.
void emit_spline(Emit& em, const Rec& rec, const Xform& xf) {
    DxfSpline s;
    switch (read_spline(em.doc, rec, s)) {
    case SplineRead::TooLarge:
        ++em.largeSplines;
        return;
    case SplineRead::Invalid:
        ++em.invalidCurves;
        return;
    case SplineRead::Ok:
        break;
    }
    add_curve(em, flatten_spline(s, affine_of(xf), curve_limits(), em.curveWork, em.pieces),
              MV_EDGE_SPLINE, "dxf-spline-");
}

// An ELLIPSE: centre (10, 20) and end of the major axis relative to it
// (11, 21) in the drawing's coordinates, the minor axis as the ratio (40)
// of the major turned a quarter about the extrusion, the parameters 41 to
// 42 in radians (a whole turn without them).
void emit_ellipse(Emit& em, const Rec& rec, const Xform& xf, Plane plane) {
    const Doc& doc = em.doc;
    const double turn = 2.0 * kPi;
    const double mx = num_or_zero(doc, rec, 11), my = num_or_zero(doc, rec, 21);
    const double ratio = num_or_zero(doc, rec, 40);
    // An axis or ratio written as no number (nan, an overflow) defines no
    // curve; an axis of no length draws nothing, as a circle of radius 0.
    for (const int32_t code : {10, 20, 11, 21, 40, 41, 42}) {
        const Field* f = doc.find(rec, code);
        double d = 0.0;
        if (f != nullptr && !to_number(doc.value(*f), d)) {
            ++em.invalidCurves;
            return;
        }
    }
    if (!(std::hypot(mx, my) > 0.0) || !(ratio > 0.0)) return;
    const double t0 = doc.find(rec, 41) ? num_or_zero(doc, rec, 41) : 0.0;
    const double t1 = doc.find(rec, 42) ? num_or_zero(doc, rec, 42) : turn;
    // Parameters are taken modulo a turn; equal ones, or ones a turn apart
    // to the precision files write them with, are the whole ellipse.
    double sweep = std::fmod(t1 - t0, turn);
    if (sweep < 0.0) sweep += turn;
    if (sweep <= 1e-6 || sweep >= turn - 1e-6) sweep = turn;
    const DxfPoint2 minor = plane == Plane::Down ? DxfPoint2{ratio * my, -ratio * mx}
                                                 : DxfPoint2{-ratio * my, ratio * mx};
    add_curve(em,
              flatten_ellipse(DxfPoint2{num_or_zero(doc, rec, 10), num_or_zero(doc, rec, 20)},
                              DxfPoint2{mx, my}, minor, t0, sweep, affine_of(xf), curve_limits(),
                              em.curveWork, em.pieces),
              MV_EDGE_ELLIPSE, "dxf-ellipse-");
}

// A vertex of a polyline: its point and the bulge of the segment that
// starts at it.
struct Vtx {
    double x, y, bulge;
};

// The segments of a polyline through its vertices, given in the entity's
// own coordinates: each vertex is placed by the transform, and a bulge turns
// the other way in a mirror.
void add_polyline_path(Emit& em, std::vector<Vtx>& vertices, bool closed, const Xform& xf) {
    const bool mirrored = mirrors(xf);
    for (Vtx& v : vertices) {
        place(xf, v.x, v.y, v.x, v.y);
        if (mirrored) v.bulge = -v.bulge;
    }
    if (vertices.size() >= 2) {
        for (size_t i = 0; i + 1 < vertices.size(); ++i)
            add_bulge(em, vertices[i].x, vertices[i].y, vertices[i + 1].x, vertices[i + 1].y,
                      vertices[i].bulge);
    }
    // Two vertices close with a second segment unless both segments are
    // straight (it would retrace the first): a round pad drawn as two half
    // circles, a half disc as an arc and its chord.
    const bool twoStraight = vertices.size() == 2 && std::fabs(vertices[0].bulge) < 1e-9 &&
                             std::fabs(vertices[1].bulge) < 1e-9;
    if (closed && vertices.size() >= 2 && !twoStraight) {
        const Vtx& a = vertices.back();
        const Vtx& b = vertices.front();
        add_bulge(em, a.x, a.y, b.x, b.y, a.bulge);
    }
}

void emit_lwpolyline(Emit& em, const Rec& rec, const Xform& xf) {
    std::vector<Vtx> vertices;
    double px = 0.0, py = 0.0, pb = 0.0;
    bool xSeen = false, ySeen = false;
    for (uint32_t i = 0; i < rec.count; ++i) {
        const Field& f = em.doc.fields[rec.first + i];
        if (f.code != 42 && f.code != 20 && f.code != 10) continue;
        double v = 0.0;
        if (!to_number(em.doc.value(f), v)) {
            // A vertex or bulge that is not a number spoils the outline: the
            // entity is left out and the rest of the drawing is read.
            ++em.skippedPolylines;
            return;
        }
        if (f.code == 42) {
            pb = v;
        } else if (f.code == 20) {
            py = v;
            ySeen = true;
        } else {
            if (xSeen && ySeen) {
                vertices.push_back({px, py, pb});
                pb = 0.0;
                ySeen = false;
            } else if (xSeen) {
                ySeen = false;
            }
            px = v;
            xSeen = true;
        }
    }
    if (xSeen && ySeen) vertices.push_back({px, py, pb});
    add_polyline_path(em, vertices, (flags_of(em.doc, rec) & 1) != 0, xf);
}

// Adds to the work of block insertions; false, and the emission stops,
// once it passes the limit.
bool charge_work(Emit& em, size_t units) {
    if (em.stopped) return false;
    em.work += units;
    if (em.work > kDxfMaxBlockWork) {
        em.stopped = true;
        em.stopNote = "DXF reading stopped: block insertions expand beyond the reader's limit; "
                      "entities beyond were not read";
        return false;
    }
    return true;
}

// Charges one record visit inside a block; false once the work limit is
// reached.
bool charge(Emit& em, const Rec& rec, int depth) {
    if (em.stopped) return false;
    if (depth == 0) return true;
    return charge_work(em, 1 + size_t(rec.count));
}

void emit(Emit& em, const std::vector<Rec>& recs, const Xform& xf, int depth);

// Entity types that draw an edge or a text by themselves (a VERTEX or SEQEND
// belongs to its POLYLINE).
bool draws(Kind k) {
    switch (k) {
    case Kind::Line:
    case Kind::Circle:
    case Kind::Arc:
    case Kind::LwPolyline:
    case Kind::Polyline:
    case Kind::Insert:
    case Kind::Spline:
    case Kind::Ellipse:
    case Kind::Text:
    case Kind::MText:
        return true;
    default:
        return false;
    }
}

// An entity of a layout (paper space, group 67 = 1): a sheet's border, title
// block or notes, not the model.
bool on_layout(const Doc& doc, const Rec& rec) { return int_of(doc, rec, 67) == 1; }

// A POLYLINE and the VERTEX records that follow it (and its SEQEND); `i`
// moves on to the last record it takes. False once the emission stopped.
bool emit_polyline(Emit& em, const std::vector<Rec>& recs, size_t& i, const Xform& ex,
                   Plane plane, int depth) {
    const Doc& doc = em.doc;
    const int64_t flags = flags_of(doc, recs[i]);
    // Polygon and polyface meshes are surfaces: their vertices, and a
    // polyface's face records (at 0, 0), draw no outline.
    const bool mesh = (flags & (16 | 64)) != 0;
    // Only a 2D polyline's segments bulge.
    const bool flat = (flags & 8) == 0;
    std::vector<Vtx> vertices;
    size_t j = i + 1;
    while (j < recs.size() && recs[j].kind == Kind::Vertex) {
        if (!charge(em, recs[j], depth)) return false;
        // A spline-fit polyline also lists its frame's control points
        // (vertex flag 16), which lie off the curve.
        if (!mesh && (flags_of(doc, recs[j]) & 16) == 0)
            vertices.push_back({num_or_zero(doc, recs[j], 10), num_or_zero(doc, recs[j], 20),
                                flat ? num_or_zero(doc, recs[j], 42) : 0.0});
        ++j;
    }
    if (j < recs.size() && recs[j].kind == Kind::Seqend) ++j;
    i = j - 1;
    if (mesh) {
        ++em.meshes;
        return true;
    }
    if (plane == Plane::Other) {
        ++em.offPlane;
        return true;
    }
    add_polyline_path(em, vertices, (flags & 1) != 0, ex);
    return true;
}

// Copies of a block along one direction of an INSERT's grid: the count
// (group 70 or 71, at least 1); one copy when the spacing is 0, where the
// copies would lie on each other.
int64_t grid_count(const Doc& doc, const Rec& rec, int32_t countCode, int32_t spacingCode) {
    const double spacing = num_or_zero(doc, rec, spacingCode);
    if (spacing == 0.0) return 1;
    return std::max<int64_t>(1, int_of(doc, rec, countCode));
}

// An INSERT places its block with the block's base point on the insertion
// point. With column and row counts (70, 71) and spacings (44, 45) it places
// a copy at every cell of that grid (MINSERT), the grid laid out in the
// insertion's own rotated frame and not scaled with the block.
void emit_insert(Emit& em, const Rec& rec, const Xform& ex, int depth) {
    const Doc& doc = em.doc;
    if (rec.block < 0) return;
    const size_t b = size_t(rec.block);
    const double x = num_or_zero(doc, rec, 10), y = num_or_zero(doc, rec, 20);
    Xform child;
    child.sx = doc.find(rec, 41) ? ex.sx * num_or_zero(doc, rec, 41) : ex.sx;
    child.sy = doc.find(rec, 42) ? ex.sy * num_or_zero(doc, rec, 42) : ex.sy;
    // Seen in a mirror, the block's own rotation turns the other way.
    const double turn = num_or_zero(doc, rec, 50) * kPi / 180.0;
    child.r = ex.r + (mirrors(ex) ? -turn : turn);
    // The block's base point lands on the insertion point.
    double baseX = 0.0, baseY = 0.0;
    const std::pair<double, double> base = doc.blockBase[b];
    if (base.first != 0.0 || base.second != 0.0) {
        Xform linear = child;
        linear.tx = linear.ty = 0.0;
        place(linear, base.first, base.second, baseX, baseY);
    }
    place(ex, x, y, child.tx, child.ty);
    child.tx -= baseX;
    child.ty -= baseY;
    if (!finite(child.tx) || !finite(child.ty) || !finite(child.sx) || !finite(child.sy) ||
        !finite(child.r))
        return;
    if (em.expanding[b]) {
        ++em.cyclicInserts;
        return;
    }
    if (depth + 1 > kDxfMaxBlockDepth) {
        ++em.deepInserts;
        return;
    }
    const int64_t cols = grid_count(doc, rec, 70, 44), rows = grid_count(doc, rec, 71, 45);
    // One column and one row step of the grid in the drawing: the spacings
    // along the insertion's turned axes, placed by the transform.
    const double dx = num_or_zero(doc, rec, 44), dy = num_or_zero(doc, rec, 45);
    const double c = std::cos(turn), s = std::sin(turn);
    double colX, colY, rowX, rowY;
    Xform linear = ex;
    linear.tx = linear.ty = 0.0;
    place(linear, dx * c, dx * s, colX, colY);
    place(linear, -dy * s, dy * c, rowX, rowY);
    const double firstX = child.tx, firstY = child.ty;
    em.expanding[b] = true;
    for (int64_t row = 0; row < rows && !em.stopped; ++row) {
        for (int64_t col = 0; col < cols; ++col) {
            if (row != 0 || col != 0) {
                // Every further copy counts against the block work, at the
                // top level too: a grid is not bounded by the file's size.
                if (!charge_work(em, 1)) break;
                child.tx = firstX + double(col) * colX + double(row) * rowX;
                child.ty = firstY + double(col) * colY + double(row) * rowY;
                if (!finite(child.tx) || !finite(child.ty)) continue;
            }
            emit(em, doc.blocks[b], child, depth + 1);
            if (em.stopped) break;
        }
    }
    em.expanding[b] = false;
}

void emit(Emit& em, const std::vector<Rec>& recs, const Xform& xf, int depth) {
    const Doc& doc = em.doc;
    const double scale = (std::fabs(xf.sx) + std::fabs(xf.sy)) / 2.0;
    for (size_t i = 0; i < recs.size(); ++i) {
        const Rec& rec = recs[i];
        if (!charge(em, rec, depth)) return;
        if (depth == 0 && em.modelOnly && on_layout(doc, rec)) {
            // A POLYLINE's vertices follow and are passed over as records
            // that draw nothing by themselves.
            if (draws(rec.kind)) ++em.paperSpace;
            continue;
        }
        // Entities drawn in their own coordinate system (circles, arcs,
        // polylines, block insertions) follow their extrusion direction.
        Plane plane = Plane::Up;
        switch (rec.kind) {
        case Kind::Circle:
        case Kind::Arc:
        case Kind::LwPolyline:
        case Kind::Insert:
        case Kind::Spline:
        case Kind::Ellipse:
            plane = plane_of(doc, rec);
            break;
        case Kind::Polyline:
            // 3D polylines, meshes and polyface meshes are in the drawing's
            // coordinates.
            if ((flags_of(doc, rec) & (8 | 16 | 64)) == 0) plane = plane_of(doc, rec);
            break;
        default:
            break;
        }
        const Xform ex = in_plane(xf, plane);
        if (plane == Plane::Other && rec.kind != Kind::Polyline) {
            ++em.offPlane;
            continue;
        }
        switch (rec.kind) {
        case Kind::Line: {
            double x1, y1, x2, y2;
            place(xf, num_or_zero(doc, rec, 10), num_or_zero(doc, rec, 20), x1, y1);
            place(xf, num_or_zero(doc, rec, 11), num_or_zero(doc, rec, 21), x2, y2);
            add_line(em, x1, y1, x2, y2);
            break;
        }
        case Kind::Circle: {
            double cx, cy;
            place(ex, num_or_zero(doc, rec, 10), num_or_zero(doc, rec, 20), cx, cy);
            add_arc(em, cx, cy, num_or_zero(doc, rec, 40) * scale, 0.0, 360.0, true);
            break;
        }
        case Kind::Arc: {
            double cx, cy, a0, a1;
            place(ex, num_or_zero(doc, rec, 10), num_or_zero(doc, rec, 20), cx, cy);
            carry_angles(ex, num_or_zero(doc, rec, 50), num_or_zero(doc, rec, 51), a0, a1);
            add_arc(em, cx, cy, num_or_zero(doc, rec, 40) * scale, a0, a1, false);
            break;
        }
        case Kind::LwPolyline:
            emit_lwpolyline(em, rec, ex);
            break;
        case Kind::Spline:
            // Its points are the drawing's own; the normal only says whether
            // it lies in the drawing's plane.
            emit_spline(em, rec, xf);
            break;
        case Kind::Ellipse:
            emit_ellipse(em, rec, xf, plane);
            break;
        case Kind::Polyline:
            if (!emit_polyline(em, recs, i, ex, plane, depth)) return;
            break;
        case Kind::Insert:
            emit_insert(em, rec, ex, depth);
            break;
        case Kind::Text:
        case Kind::MText:
            add_text(em, rec);
            break;
        default:
            break;
        }
        if (em.stopped) return;
    }
}

// Appends a record to an entity or block list. Records of other types place
// nothing; a run of them is kept as one, which still ends a POLYLINE's
// vertex list.
void push_rec(std::vector<Rec>& list, const Rec& rec) {
    if (rec.kind == Kind::Other && !list.empty() && list.back().kind == Kind::Other) return;
    list.push_back(rec);
}

// Stages 3 to 5: pairs, records, sections and blocks.
void read_records(Doc& doc) {
    const std::string& text = doc.text;
    const size_t n = text.size();
    size_t pos = 0;
    auto next_line = [&](std::string_view& out) {
        if (pos >= n) return false;
        const void* nl = std::memchr(text.data() + pos, '\n', n - pos);
        const size_t end = nl ? size_t(static_cast<const char*>(nl) - text.data()) : n;
        out = trim(std::string_view(text.data() + pos, end - pos));
        pos = nl ? end + 1 : n;
        return true;
    };

    bool dropSection = false;
    int32_t block = -1;  // current block definition, -1 outside one
    bool open = false;
    Rec cur;

    auto first_group2 = [&](const Rec& rec, std::string_view& out) {
        const Field* f = doc.find(rec, 2);
        if (f == nullptr) return false;
        out = doc.value(*f);
        return true;
    };
    auto finish = [&]() {
        if (!open) return;
        open = false;
        cur.count = uint32_t(doc.fields.size() - cur.first);
        switch (cur.kind) {
        case Kind::Section: {
            std::string_view name;
            const bool named = first_group2(cur, name);
            dropSection = named && (iequals(name, "TABLES") || iequals(name, "HEADER") ||
                                    iequals(name, "CLASSES") || iequals(name, "OBJECTS"));
            // The header's variables are the section record's own pairs: a
            // name (group 9) followed by its value.
            if (named && iequals(name, "HEADER")) {
                for (uint32_t i = 0; i + 1 < cur.count; ++i) {
                    const Field& f = doc.fields[cur.first + i];
                    if (f.code != 9 || !iequals(doc.value(f), "$INSUNITS")) continue;
                    const Field& v = doc.fields[cur.first + i + 1];
                    double units = 0.0;
                    if (v.code == 70 && to_number(doc.value(v), units) &&
                        std::fabs(units) < 2147483647.0)
                        doc.insUnits = int32_t(units);
                }
            }
            doc.fields.resize(cur.first);
            return;
        }
        case Kind::EndSec:
            dropSection = false;
            return;
        case Kind::Block: {
            std::string_view name;
            std::string key = first_group2(cur, name) ? std::string(name) : std::string();
            const std::pair<double, double> base(num_or_zero(doc, cur, 10),
                                                 num_or_zero(doc, cur, 20));
            doc.fields.resize(cur.first);
            if (key.empty()) {
                block = -1;
                return;
            }
            auto it = doc.blockIndex.find(key);
            if (it == doc.blockIndex.end()) {
                it = doc.blockIndex.emplace(std::move(key), int32_t(doc.blocks.size())).first;
                doc.blocks.emplace_back();
                doc.blockBase.push_back(base);
            }
            block = it->second;
            return;
        }
        case Kind::EndBlk:
            block = -1;
            return;
        default:
            break;
        }
        if (block >= 0) {
            push_rec(doc.blocks[size_t(block)], cur);
        } else if (dropSection) {
            doc.fields.resize(cur.first);
        } else {
            push_rec(doc.entities, cur);
        }
    };

    std::string_view codeLine, valueLine;
    while (next_line(codeLine)) {
        if (!next_line(valueLine)) break;
        int32_t code = 0;
        if (!to_code(codeLine, code)) continue;
        if (code == 0) {
            finish();
            cur = Rec{};
            cur.kind = kind_of(valueLine);
            cur.first = uint32_t(doc.fields.size());
            open = true;
            continue;
        }
        if (!open || !keeps_fields(cur.kind)) continue;
        Field f;
        f.code = code;
        f.off = uint32_t(valueLine.data() - text.data());
        f.len = uint32_t(valueLine.size());
        doc.fields.push_back(f);
    }
    finish();

    // INSERTs refer to their block by index once the table is complete.
    auto resolve = [&](std::vector<Rec>& list) {
        for (Rec& rec : list) {
            if (rec.kind != Kind::Insert) continue;
            std::string_view name;
            if (!first_group2(rec, name)) continue;
            auto it = doc.blockIndex.find(std::string(name));
            if (it != doc.blockIndex.end()) rec.block = it->second;
        }
    };
    resolve(doc.entities);
    for (std::vector<Rec>& b : doc.blocks) resolve(b);
}

// What the emission left out, as the model's notes.
void add_notes(const Emit& em, MvGeometryModel& model) {
    if (em.paperSpace > 0)
        model.notes.push_back("left out " + std::to_string(em.paperSpace) +
                              " paper-space entities (group 67: a layout's sheet, border or "
                              "notes, not the model)");
    if (em.meshes > 0)
        model.notes.push_back("left out " + std::to_string(em.meshes) +
                              " polygon or polyface meshes (POLYLINE flags 16, 64), which draw no "
                              "outline");
    if (em.skippedPolylines > 0)
        model.notes.push_back("skipped " + std::to_string(em.skippedPolylines) +
                              " LWPOLYLINE entities with a vertex or bulge value that is not a "
                              "finite number");
    if (em.cyclicInserts > 0)
        model.notes.push_back("left out " + std::to_string(em.cyclicInserts) +
                              " block insertions that place a block inside itself");
    if (em.deepInserts > 0)
        model.notes.push_back("left out " + std::to_string(em.deepInserts) +
                              " block insertions nested deeper than " +
                              std::to_string(kDxfMaxBlockDepth) + " levels");
    if (em.offPlane > 0)
        model.notes.push_back("left out " + std::to_string(em.offPlane) +
                              " entities whose extrusion direction leaves the drawing's plane");
    if (em.largeSplines > 0)
        model.notes.push_back("left out " + std::to_string(em.largeSplines) +
                              " SPLINE entities with more than " +
                              std::to_string(kDxfMaxSplinePoints) +
                              " control points, fit points or knots");
    if (em.invalidCurves > 0)
        model.notes.push_back(
            "left out " + std::to_string(em.invalidCurves) +
            " SPLINE or ELLIPSE entities that define no curve (a degree outside 1 to " +
            std::to_string(kDxfMaxSplineDegree) +
            ", or knots, weights or points that do not fit it)");
    if (em.longCurves > 0)
        model.notes.push_back("left out " + std::to_string(em.longCurves) +
                              " SPLINE or ELLIPSE entities that need more than " +
                              std::to_string(kDxfMaxCurvePieces) + " pieces to stay within " +
                              "0.001 mm");
    if (em.lateCurves > 0)
        model.notes.push_back("left out " + std::to_string(em.lateCurves) +
                              " SPLINE or ELLIPSE entities beyond the reader's work limit for "
                              "curves");
    if (em.stopped) model.notes.push_back(em.stopNote);
}

}  // namespace

MvGeometryModel import_dxf(const std::string& path, MvDxfHeader* header) {
    if (header != nullptr) *header = MvDxfHeader();
    MvGeometryModel model;
    model.source.path = path;
    model.source.format = MV_SOURCE_DXF;
    model.source.representation = "2d-vectors";
    model.source.provenance = prov(path, "file");

    Doc doc;
    if (!mv_read_text_file(path, doc.text, kDxfMaxFileBytes)) {
        model.error = "DXF could not be opened";
        return model;
    }
    {
        const void* nl = std::memchr(doc.text.data(), '\n', doc.text.size());
        const size_t end = nl ? size_t(static_cast<const char*>(nl) - doc.text.data())
                              : doc.text.size();
        if (trim(std::string_view(doc.text.data(), end)).find("AutoCAD Binary DXF") !=
            std::string_view::npos) {
            model.error = "Binary DXF stays on the legacy parser";
            return model;
        }
    }

    read_records(doc);
    if (header != nullptr) header->insUnits = doc.insUnits;

    // A layout (paper space) holds the sheet around the model: its border,
    // title block and notes. When the model space draws an edge, the
    // layout's entities are left out; a drawing made on a layout alone is
    // read from it, everything in file order as before.
    bool layoutAlone = false;
    {
        Emit em{doc, model, path};
        em.expanding.assign(doc.blocks.size(), false);
        em.modelOnly = true;
        emit(em, doc.entities, Xform{}, 0);
        layoutAlone = em.paperSpace > 0 && model.edges.empty();
        if (!layoutAlone) add_notes(em, model);
    }
    if (layoutAlone) {
        model.annotations.clear();
        Emit em{doc, model, path};
        em.expanding.assign(doc.blocks.size(), false);
        emit(em, doc.entities, Xform{}, 0);
        add_notes(em, model);
    }

    MvContour contour;
    contour.id = "dxf-entities";
    contour.provenance = prov(path, "dxf-entities");
    model.contours.push_back(std::move(contour));
    return model;
}

bool dxf_unit_of(int32_t insUnits, std::string& name, double& millimetres) {
    static const struct {
        int32_t code;
        const char* name;
        double mm;
    } kUnits[] = {
        {1, "inches", 25.4},
        {2, "feet", 304.8},
        {3, "miles", 1609344.0},
        {5, "centimetres", 10.0},
        {6, "metres", 1000.0},
        {7, "kilometres", 1e6},
        {8, "microinches", 2.54e-5},
        {9, "mils", 0.0254},
        {10, "yards", 914.4},
        {11, "angstroms", 1e-7},
        {12, "nanometres", 1e-6},
        {13, "micrometres", 1e-3},
        {14, "decimetres", 100.0},
        {15, "decametres", 1e4},
        {16, "hectometres", 1e5},
        {17, "gigametres", 1e12},
        {18, "astronomical units", 1.495978707e14},
        {19, "light years", 9.4607304725808e18},
        {20, "parsecs", 3.0856775814913673e19},
        {21, "US survey feet", 1200000.0 / 3937.0},
        {22, "US survey inches", 100000.0 / 3937.0},
        {23, "US survey yards", 3600000.0 / 3937.0},
        {24, "US survey miles", 6336000000.0 / 3937.0},
    };
    for (const auto& u : kUnits) {
        if (u.code != insUnits) continue;
        name = u.name;
        millimetres = u.mm;
        return true;
    }
    return false;
}

}  // namespace morvane
