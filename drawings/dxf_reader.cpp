// DXF reader: one pass over the ASCII group-code pairs, the records sorted
// into entities and block definitions, then the entities emitted into the
// geometry model under a placement transform.
#include "drawings/dxf_reader.h"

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
    std::unordered_map<std::string, int32_t> blockIndex;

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

// Flags group 70, truncated to an integer.
int64_t flags_of(const Doc& doc, const Rec& rec) {
    const double f = num_or_zero(doc, rec, 70);
    if (!(std::fabs(f) < 9.0e18)) return 0;
    return static_cast<int64_t>(f);
}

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

void add_line(Emit& em, double x1, double y1, double x2, double y2) {
    if (!finite(x1) || !finite(y1) || !finite(x2) || !finite(y2)) return;
    if (!room_for_item(em)) return;
    MvEdge e;
    e.kind = MV_EDGE_LINE;
    e.id = "dxf-line-" + std::to_string(em.model.edges.size() + 1);
    e.start = {x1, y1, 0.0};
    e.end = {x2, y2, 0.0};
    e.provenance = prov(em.path, e.id);
    em.model.edges.push_back(std::move(e));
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

void emit_lwpolyline(Emit& em, const Rec& rec, const Xform& xf) {
    struct Vtx {
        double x, y, bulge;
    };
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

    const bool mirrored = (xf.sx < 0.0) != (xf.sy < 0.0);
    for (Vtx& v : vertices) {
        place(xf, v.x, v.y, v.x, v.y);
        if (mirrored) v.bulge = -v.bulge;
    }
    const bool closed = (flags_of(em.doc, rec) & 1) != 0;
    if (vertices.size() >= 2) {
        for (size_t i = 0; i + 1 < vertices.size(); ++i)
            add_bulge(em, vertices[i].x, vertices[i].y, vertices[i + 1].x, vertices[i + 1].y,
                      vertices[i].bulge);
    }
    if (closed && vertices.size() >= 3) {
        const Vtx& a = vertices.back();
        const Vtx& b = vertices.front();
        add_bulge(em, a.x, a.y, b.x, b.y, a.bulge);
    }
}

// Charges one record visit inside a block; false once the work limit is
// reached.
bool charge(Emit& em, const Rec& rec, int depth) {
    if (em.stopped) return false;
    if (depth == 0) return true;
    em.work += 1 + size_t(rec.count);
    if (em.work > kDxfMaxBlockWork) {
        em.stopped = true;
        em.stopNote = "DXF reading stopped: block insertions expand beyond the reader's limit; "
                      "entities beyond were not read";
        return false;
    }
    return true;
}

void emit(Emit& em, const std::vector<Rec>& recs, const Xform& xf, int depth) {
    const Doc& doc = em.doc;
    const double scale = (std::fabs(xf.sx) + std::fabs(xf.sy)) / 2.0;
    for (size_t i = 0; i < recs.size(); ++i) {
        const Rec& rec = recs[i];
        if (!charge(em, rec, depth)) return;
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
            place(xf, num_or_zero(doc, rec, 10), num_or_zero(doc, rec, 20), cx, cy);
            add_arc(em, cx, cy, num_or_zero(doc, rec, 40) * scale, 0.0, 360.0, true);
            break;
        }
        case Kind::Arc: {
            double cx, cy, a0, a1;
            place(xf, num_or_zero(doc, rec, 10), num_or_zero(doc, rec, 20), cx, cy);
            carry_angles(xf, num_or_zero(doc, rec, 50), num_or_zero(doc, rec, 51), a0, a1);
            add_arc(em, cx, cy, num_or_zero(doc, rec, 40) * scale, a0, a1, false);
            break;
        }
        case Kind::LwPolyline:
            emit_lwpolyline(em, rec, xf);
            break;
        case Kind::Polyline: {
            std::vector<std::pair<double, double>> points;
            size_t j = i + 1;
            while (j < recs.size() && recs[j].kind == Kind::Vertex) {
                if (!charge(em, recs[j], depth)) return;
                double x, y;
                place(xf, num_or_zero(doc, recs[j], 10), num_or_zero(doc, recs[j], 20), x, y);
                points.emplace_back(x, y);
                ++j;
            }
            if (j < recs.size() && recs[j].kind == Kind::Seqend) ++j;
            i = j - 1;
            const bool closed = (flags_of(doc, rec) & 1) != 0;
            if (points.size() >= 2)
                for (size_t k = 0; k + 1 < points.size(); ++k)
                    add_line(em, points[k].first, points[k].second, points[k + 1].first,
                             points[k + 1].second);
            if (closed && points.size() >= 3)
                add_line(em, points.back().first, points.back().second, points.front().first,
                         points.front().second);
            break;
        }
        case Kind::Insert: {
            if (rec.block < 0) break;
            Xform child;
            place(xf, num_or_zero(doc, rec, 10), num_or_zero(doc, rec, 20), child.tx, child.ty);
            child.sx = doc.find(rec, 41) ? xf.sx * num_or_zero(doc, rec, 41) : xf.sx;
            child.sy = doc.find(rec, 42) ? xf.sy * num_or_zero(doc, rec, 42) : xf.sy;
            child.r = xf.r + num_or_zero(doc, rec, 50) * kPi / 180.0;
            if (!finite(child.tx) || !finite(child.ty) || !finite(child.sx) ||
                !finite(child.sy) || !finite(child.r))
                break;
            const size_t b = size_t(rec.block);
            if (em.expanding[b]) {
                ++em.cyclicInserts;
                break;
            }
            if (depth + 1 > kDxfMaxBlockDepth) {
                ++em.deepInserts;
                break;
            }
            em.expanding[b] = true;
            emit(em, doc.blocks[b], child, depth + 1);
            em.expanding[b] = false;
            break;
        }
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
            dropSection = first_group2(cur, name) &&
                          (iequals(name, "TABLES") || iequals(name, "HEADER") ||
                           iequals(name, "CLASSES") || iequals(name, "OBJECTS"));
            doc.fields.resize(cur.first);
            return;
        }
        case Kind::EndSec:
            dropSection = false;
            return;
        case Kind::Block: {
            std::string_view name;
            std::string key = first_group2(cur, name) ? std::string(name) : std::string();
            doc.fields.resize(cur.first);
            if (key.empty()) {
                block = -1;
                return;
            }
            auto it = doc.blockIndex.find(key);
            if (it == doc.blockIndex.end()) {
                it = doc.blockIndex.emplace(std::move(key), int32_t(doc.blocks.size())).first;
                doc.blocks.emplace_back();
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

}  // namespace

MvGeometryModel import_dxf(const std::string& path) {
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

    Emit em{doc, model, path};
    em.expanding.assign(doc.blocks.size(), false);
    emit(em, doc.entities, Xform{}, 0);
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
    if (em.stopped) model.notes.push_back(em.stopNote);

    MvContour contour;
    contour.id = "dxf-entities";
    contour.provenance = prov(path, "dxf-entities");
    model.contours.push_back(std::move(contour));
    return model;
}

}  // namespace morvane
