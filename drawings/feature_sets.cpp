// Feature sets of the model (from its analysis) and of companion DXF and PDF
// drawings (from their geometry models).
#include "drawings/feature_sets.h"

#include "drawings/circle_fit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "drawings/pdf_reader.h"

namespace morvane {

namespace {

MvProvenance prov(MvSourceFormat format, const std::string& file, const std::string& reader,
                  const std::string& locator, double confidence, const std::string& detail = {}) {
    MvProvenance p;
    p.format = format;
    p.file = file;
    p.reader = reader;
    p.locator = locator;
    p.confidence = confidence;
    p.detail = detail;
    return p;
}

// A number stated by one source.
MvNumber stated(double value, const MvProvenance& source, const char* unit = "mm") {
    MvNumber n;
    n.state = MV_STATE_STATED;
    n.level = MV_LEVEL_ACCEPTED;
    n.known = true;
    n.value = value;
    n.unit = unit;
    n.sources.push_back(source);
    n.status = kOneSource;
    return n;
}

MvVec3 vec(const ::MvVec3& a) { return MvVec3{a[0], a[1], a[2]}; }
MvVec3 vec(const MvPoint3& p) { return MvVec3{p.x, p.y, p.z}; }

bool sweep_near_half(double sweep) { return sweep >= 150.0 && sweep <= 210.0; }

// Arcs looked at by the slot search of one drawing before it stops.
constexpr uint64_t kArcPairWorkLimit = 2000000;

// Arc of a DXF drawing, a possible slot end: one drawn arc, or several drawn
// arcs of one circle that continue each other.
struct Arc {
    double centerX = 0.0;
    double centerY = 0.0;
    double radius = 0.0;
    double sweepDeg = 0.0;
    bool used = false;
};

constexpr double kRadPerDeg = 3.14159265358979323846 / 180.0;

// Drawn arcs are joined when they lie on one circle and one ends where the
// next begins, each within this distance (mm).
constexpr double kJoinTol = 1e-3;

// A drawn arc as the joining sees it.
struct DrawnArc {
    size_t edge = 0;  // index of its edge in the model
    double cx = 0.0, cy = 0.0, r = 0.0, sweep = 0.0;
    double sx = 0.0, sy = 0.0, ex = 0.0, ey = 0.0;
    bool joinable = false;  // finite, and its end is its start turned by its sweep
};

bool near(double ax, double ay, double bx, double by) {
    return std::fabs(ax - bx) <= kJoinTol && std::fabs(ay - by) <= kJoinTol;
}

// The drawn arcs joined into arcs of one circle each (in the order of their
// first drawn arc), and the chains of arcs that close a full circle (as the
// edge index of one of their drawn arcs). An arc continues another only when it is
// the one arc that begins where the other ends on the same circle, and the
// other the one that ends there; joined sweeps never exceed a turn. Returns
// false when the search stopped at its work limit (the arcs after that point
// are taken as drawn).
bool join_arcs(const std::vector<DrawnArc>& drawn, std::vector<Arc>& arcs,
               std::vector<size_t>& circles) {
    const size_t n = drawn.size(), none = n;
    // The arcs by the x of their start, for the lookup of a successor.
    std::vector<size_t> byStart;
    for (size_t i = 0; i < n; ++i)
        if (drawn[i].joinable) byStart.push_back(i);
    std::sort(byStart.begin(), byStart.end(), [&](size_t a, size_t b) {
        return drawn[a].sx != drawn[b].sx ? drawn[a].sx < drawn[b].sx : a < b;
    });
    std::vector<size_t> next(n, none), preds(n, 0);
    uint64_t work = 0;
    bool complete = true;
    for (size_t i = 0; i < n && complete; ++i) {
        const DrawnArc& a = drawn[i];
        if (!a.joinable) continue;
        auto it = std::lower_bound(byStart.begin(), byStart.end(), a.ex - kJoinTol,
                                   [&](size_t k, double v) { return drawn[k].sx < v; });
        size_t found = none, count = 0;
        for (; it != byStart.end() && drawn[*it].sx <= a.ex + kJoinTol; ++it) {
            if (++work > kArcPairWorkLimit) {
                complete = false;
                break;
            }
            const DrawnArc& b = drawn[*it];
            if (*it == i || !near(a.ex, a.ey, b.sx, b.sy) || !near(a.cx, a.cy, b.cx, b.cy) ||
                std::fabs(a.r - b.r) > kJoinTol)
                continue;
            found = *it;
            ++count;
        }
        if (!complete) break;
        if (count == 1) {
            next[i] = found;
            ++preds[found];
        }
    }
    if (!complete) std::fill(next.begin(), next.end(), none);
    // An arc that two arcs would continue is joined with neither.
    for (size_t i = 0; i < n; ++i)
        if (next[i] != none && preds[next[i]] > 1) next[i] = none;
    std::vector<char> hasPred(n, 0);
    for (size_t i = 0; i < n; ++i)
        if (next[i] != none) hasPred[next[i]] = 1;

    // Chains from their first arc; what is left over are closed rings.
    std::vector<char> taken(n, 0);
    struct Chain {
        size_t first;  // lowest member, for the order
        std::vector<size_t> members;
        bool ring;
    };
    std::vector<Chain> chains;
    auto walk = [&](size_t start, bool ring) {
        Chain c{start, {}, ring};
        for (size_t k = start; k != none && !taken[k]; k = next[k]) {
            taken[k] = 1;
            c.members.push_back(k);
            c.first = std::min(c.first, k);
        }
        chains.push_back(std::move(c));
    };
    for (size_t i = 0; i < n; ++i)
        if (!hasPred[i]) walk(i, false);
    for (size_t i = 0; i < n; ++i)
        if (!taken[i]) walk(i, true);
    std::sort(chains.begin(), chains.end(),
              [](const Chain& a, const Chain& b) { return a.first < b.first; });

    for (const Chain& c : chains) {
        double sweep = 0.0;
        for (size_t k : c.members) sweep += drawn[k].sweep;
        const DrawnArc& head = drawn[c.members.front()];
        // The pieces meet end to start within the tolerance, so a ring turns
        // once or more; once is a circle.
        if (c.ring && c.members.size() > 1 && std::fabs(sweep - 360.0) <= 1.0) {
            circles.push_back(head.edge);
        } else if (!c.ring && sweep <= 360.0) {
            arcs.push_back(Arc{head.cx, head.cy, head.r, sweep, false});
        } else {
            // Not one turn: the arcs stay as drawn.
            for (size_t k : c.members)
                arcs.push_back(Arc{drawn[k].cx, drawn[k].cy, drawn[k].r, drawn[k].sweep, false});
        }
    }
    return complete;
}

}  // namespace

MvFeatureSet features_from_step(const ::MvAnalysis& a) {
    MvFeatureSet s;
    s.format = MV_SOURCE_STEP;
    s.source = a.geometry.source.path;
    s.hasSheetPlane = a.sheetNormalKnown != 0;
    s.sheetNormal = vec(a.sheetNormal);
    s.representation = a.representation;

    if (!s.representation.empty() && s.representation != "EXACT_ANALYTIC")
        s.notes.push_back(s.representation);
    for (const std::string& n : a.importNotes) s.notes.push_back(n);

    const std::vector<MvEdge>& edges = a.geometry.edges;
    for (const MvEdge& e : edges) {
        if (s.points.size() >= kFeaturePointCap) break;
        s.points.push_back(vec(e.start));
        if (s.points.size() >= kFeaturePointCap) break;
        s.points.push_back(vec(e.end));
    }

    if (a.selectedThickness >= 0 &&
        static_cast<size_t>(a.selectedThickness) < a.thicknessCandidates.size()) {
        const MvThicknessCandidate& c = a.thicknessCandidates[a.selectedThickness];
        s.thickness = stated(c.value, prov(MV_SOURCE_STEP, s.source, "OCCT B-Rep", c.evidence,
                                           c.confidence, "opposing skin faces"));
    }

    for (const ::MvMaterialNote& m : a.materials) {
        if (m.kind == "DescriptiveRepresentationItem") {
            if (!s.material.value.empty()) continue;
            s.material.state = MV_STATE_STATED;
            s.material.level = MV_LEVEL_ACCEPTED;
            s.material.value = m.value;
            s.material.status = kOneSource;
            s.material.sources.push_back(prov(MV_SOURCE_STEP, s.source,
                                              "STEP DescriptiveRepresentationItem", m.provenance,
                                              0.95, m.value));
        } else if (m.kind == "Product.name") {
            MvAnnotation an;
            an.id = "step-product";
            an.text = m.value;
            an.provenance = prov(MV_SOURCE_STEP, s.source, "STEP Product.name", m.provenance, 0.5,
                                 "product name, not a material grade");
            s.annotations.push_back(std::move(an));
        }
    }

    if (!edges.empty()) {
        double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
        for (const MvEdge& e : edges) {
            for (const MvPoint3& p : {e.start, e.end}) {
                const double c[3] = {p.x, p.y, p.z};
                for (int k = 0; k < 3; ++k) {
                    lo[k] = std::min(lo[k], c[k]);
                    hi[k] = std::max(hi[k], c[k]);
                }
            }
        }
        const MvProvenance p = prov(MV_SOURCE_STEP, s.source, "OCCT edge bounds",
                                    "axis-aligned bounds of imported edges", 0.8);
        s.extent.x = stated(hi[0] - lo[0], p);
        s.extent.y = stated(hi[1] - lo[1], p);
        s.extent.z = stated(hi[2] - lo[2], p);
        s.extent.note = "folded solid bounds, not a drawing dimension";
    }

    for (const MvHoleFeature& h : a.holes) {
        MvHoleEvidence e;
        e.x = h.center[0];
        e.y = h.center[1];
        e.z = h.center[2];
        e.through = h.through != 0;
        e.provenance =
            prov(MV_SOURCE_STEP, s.source, "OCCT B-Rep inner wire",
                 "closed circular wire, diameter " + std::to_string(h.diameter), h.confidence);
        e.diameter = stated(h.diameter, e.provenance);
        s.holes.push_back(std::move(e));
    }

    for (const MvSlotFeature& sl : a.slots) {
        MvSlotEvidence e;
        e.center = vec(sl.center);
        e.direction = vec(sl.direction);
        e.provenance =
            prov(MV_SOURCE_STEP, s.source, "OCCT B-Rep inner wire",
                 "stadium wire, width from side lines, length from end arcs", sl.confidence);
        e.width = stated(sl.width, e.provenance);
        e.length = stated(sl.length, e.provenance);
        e.endRadius = stated(sl.endRadius, e.provenance);
        s.slots.push_back(std::move(e));
    }

    for (const MvBendCandidate& b : a.bends) {
        MvBendEvidence e;
        e.radiused = b.radiused != 0;
        e.provenance = prov(MV_SOURCE_STEP, s.source, "OCCT B-Rep", b.evidence, b.confidence);
        e.angle = stated(b.angle, e.provenance, "deg");
        if (e.radiused) {
            e.innerRadius = stated(b.innerRadius, e.provenance);
            e.outerRadius = stated(b.outerRadius, e.provenance);
        }
        s.bends.push_back(std::move(e));
    }

    if (!a.steppedHoles.empty())
        s.notes.push_back("STEP stepped-hole candidates remain in the B-rep pass");
    return s;
}

namespace {

// The flat feature of each opening of the analysis (by id, the opening's index
// + 1), null where the flat left it out. A record whose id is out of range,
// repeated, or whose size is not the opening's own belongs to no opening.
template <class Opening, class SameSize>
std::vector<const MvFlatFeature*> flat_counterparts(const std::vector<Opening>& openings,
                                                    const std::vector<MvFlatFeature>& placed,
                                                    SameSize same) {
    std::vector<const MvFlatFeature*> out(openings.size(), nullptr);
    for (const MvFlatFeature& f : placed) {
        if (f.id < 1 || static_cast<size_t>(f.id) > openings.size()) continue;
        const size_t i = static_cast<size_t>(f.id) - 1;
        if (out[i] || !std::isfinite(f.x) || !std::isfinite(f.y) || !same(openings[i], f)) continue;
        out[i] = &f;
    }
    return out;
}

bool same_size(double a, double b) { return std::fabs(a - b) <= 1e-6; }

}  // namespace

MvFeatureSet features_from_step(const ::MvAnalysis& a, const MvFlatPattern& flat) {
    MvFeatureSet s = features_from_step(a);
    // Without an unfolded bend the projected solid is the blank itself.
    if (flat.placedBendLines <= 0) return s;

    const auto holes =
        flat_counterparts(a.holes, flat.holes, [](const MvHoleFeature& h, const MvFlatFeature& f) {
            return same_size(h.diameter, f.diameter);
        });
    const auto slots =
        flat_counterparts(a.slots, flat.slots, [](const MvSlotFeature& sl, const MvFlatFeature& f) {
            return same_size(sl.width, f.width) && same_size(sl.length, f.length);
        });
    bool any = false;
    auto place = [&](auto& evidence, const std::vector<const MvFlatFeature*>& placed) {
        for (size_t i = 0; i < evidence.size() && i < placed.size(); ++i) {
            if (!placed[i]) continue;
            evidence[i].onFlat = true;
            evidence[i].flatX = placed[i]->x;
            evidence[i].flatY = placed[i]->y;
            any = true;
        }
    };
    place(s.holes, holes);
    place(s.slots, slots);
    if (!any) return s;

    s.flatAnchors = true;
    // The contours' corners, every k-th one when there are more than the cap,
    // so the samples spread over the whole blank.
    size_t corners = 0;
    for (const std::vector<MvFlatPoint>& contour : flat.contours) corners += contour.size();
    const size_t stride = std::max<size_t>(1, (corners + kFeaturePointCap - 1) / kFeaturePointCap);
    size_t k = 0;
    for (const std::vector<MvFlatPoint>& contour : flat.contours) {
        for (const MvFlatPoint& p : contour) {
            if (k++ % stride != 0 || s.flatPoints.size() >= kFeaturePointCap) continue;
            if (std::isfinite(p.x) && std::isfinite(p.y))
                s.flatPoints.push_back(MvVec3{p.x, p.y, 0.0});
        }
    }
    return s;
}

namespace {

// The drawing's extents: the bounds of its edges' start and end points.
void add_dxf_extent(const std::vector<MvEdge>& edges, MvFeatureSet& s) {
    if (edges.empty()) return;
    double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
    for (const MvEdge& e : edges) {
        for (const MvPoint3& p : {e.start, e.end}) {
            lo[0] = std::min(lo[0], p.x);
            hi[0] = std::max(hi[0], p.x);
            lo[1] = std::min(lo[1], p.y);
            hi[1] = std::max(hi[1], p.y);
        }
    }
    const MvProvenance p = prov(MV_SOURCE_DXF, s.source, "DXF entity bounds",
                                "bounds of lines, arcs and circles", 0.9);
    s.extent.x = stated(hi[0] - lo[0], p);
    s.extent.y = stated(hi[1] - lo[1], p);
    s.extent.note = "drawing bounds in the DXF plane";
}

// A drawn circle as a hole candidate: it only becomes a hole once the model
// has an opening there.
void add_hole_candidate(MvFeatureSet& s, double cx, double cy, double cz, double radius,
                        const MvProvenance& drawn, const char* locator) {
    MvHoleEvidence h;
    h.x = cx;
    h.y = cy;
    h.z = cz;
    h.through = false;
    h.provenance = drawn;
    h.provenance.reader = "DXF CIRCLE candidate";
    h.provenance.locator = locator;
    h.diameter.state = MV_STATE_STATED;
    h.diameter.level = MV_LEVEL_KEPT_APART;
    h.diameter.known = true;
    h.diameter.value = 2.0 * radius;
    h.diameter.unit = "mm";
    h.diameter.sources.push_back(h.provenance);
    h.diameter.status =
        "DXF circle requires a STEP/topology match before it can be treated as a hole";
    s.holeCandidates.push_back(std::move(h));
}

// Drawn circles become hole candidates; drawn arcs are gathered for the
// joining.
void collect_circles_and_arcs(const std::vector<MvEdge>& edges, MvFeatureSet& s,
                              std::vector<DrawnArc>& drawn) {
    for (size_t i = 0; i < edges.size(); ++i) {
        const MvEdge& e = edges[i];
        if (e.kind == MV_EDGE_ARC && e.hasCenter && e.hasSweep) {
            DrawnArc a{i,         e.center.x, e.center.y, e.radius, e.sweepDeg,
                       e.start.x, e.start.y,  e.end.x,    e.end.y,  false};
            // Joined only when the arc runs counter-clockwise from its start
            // to its end through its sweep, as the reader writes arcs.
            const double t = e.sweepDeg * kRadPerDeg;
            const double rx = a.sx - a.cx, ry = a.sy - a.cy;
            a.joinable = std::isfinite(a.cx) && std::isfinite(a.cy) && std::isfinite(a.r) &&
                         std::isfinite(t) && a.r > 0.0 && a.sweep > 0.0 && a.sweep < 360.0 &&
                         std::fabs(std::hypot(rx, ry) - a.r) <= kJoinTol &&
                         near(a.cx + std::cos(t) * rx - std::sin(t) * ry,
                              a.cy + std::sin(t) * rx + std::cos(t) * ry, a.ex, a.ey);
            drawn.push_back(a);
        } else if (e.kind == MV_EDGE_CIRCLE && e.hasCenter) {
            add_hole_candidate(s, e.center.x, e.center.y, e.center.z, e.radius, e.provenance,
                               "full circle; not classified as a material opening without "
                               "independent geometry evidence");
        }
    }
}

// Some writers split an arc into pieces (a slot's end into two quarter arcs,
// a hole into two half arcs): pieces of one circle are joined, and the rings
// that close a whole circle become hole candidates.
std::vector<Arc> join_drawn_arcs(const std::vector<MvEdge>& edges,
                                 const std::vector<DrawnArc>& drawn, MvFeatureSet& s) {
    std::vector<Arc> arcs;
    std::vector<size_t> rings;
    if (!join_arcs(drawn, arcs, rings))
        s.notes.push_back(
            "DXF arc joining stopped at its work limit; the arcs were taken as drawn");
    for (size_t ring : rings) {
        const MvEdge& e = edges[ring];
        add_hole_candidate(s, e.center.x, e.center.y, e.center.z, e.radius, e.provenance,
                           "full circle drawn as arcs; not classified as a material opening "
                           "without independent geometry evidence");
    }
    return arcs;
}

// A round hole drawn as spline or ellipse pieces lies on its circle within
// this distance (mm) at every point of its pieces: the writers' spline arcs
// stay within a micrometre, the pieces within the reader's flattening
// tolerance of them.
constexpr double kCurveCircleTolMm = 0.005;

// A closed loop of curve pieces: the edges in loop order and the points
// where one meets the next, from the first piece's start.
struct CurveLoop {
    std::vector<size_t> edges;
    std::vector<std::pair<double, double>> corners;
};

// The closed loops of SPLINE and ELLIPSE pieces: one curve, or several joined
// end to end either way round, every joint met by exactly two pieces. Open
// chains and pieces that meet three or more at a point form none.
std::vector<CurveLoop> closed_curve_loops(const std::vector<MvEdge>& edges) {
    std::vector<size_t> pieces;
    for (size_t i = 0; i < edges.size(); ++i) {
        const MvEdge& e = edges[i];
        if ((e.kind == MV_EDGE_SPLINE || e.kind == MV_EDGE_ELLIPSE) && std::isfinite(e.start.x) &&
            std::isfinite(e.start.y) && std::isfinite(e.end.x) && std::isfinite(e.end.y))
            pieces.push_back(i);
    }
    std::vector<CurveLoop> loops;
    if (pieces.empty()) return loops;

    // The pieces' ends as nodes: an end within kJoinTol of a node is that
    // node. The cells of a grid of that size hold a few nodes each, so the
    // lookup stays linear in the number of pieces.
    struct Node {
        double x, y;
        size_t degree;
    };
    std::vector<Node> nodes;
    std::unordered_map<uint64_t, std::vector<size_t>> grid;
    auto cell_key = [](int64_t cx, int64_t cy) {
        return (uint64_t(cx) * 0x9E3779B97F4A7C15ull) ^ uint64_t(cy);
    };
    auto node_of = [&](double x, double y) -> size_t {
        const double fx = std::floor(x / kJoinTol), fy = std::floor(y / kJoinTol);
        // Coordinates beyond the grid's reach are nodes of their own.
        if (!(std::fabs(fx) < 4e18) || !(std::fabs(fy) < 4e18)) {
            nodes.push_back(Node{x, y, 0});
            return nodes.size() - 1;
        }
        const int64_t cx = int64_t(fx), cy = int64_t(fy);
        for (int64_t dx = -1; dx <= 1; ++dx)
            for (int64_t dy = -1; dy <= 1; ++dy) {
                auto it = grid.find(cell_key(cx + dx, cy + dy));
                if (it == grid.end()) continue;
                for (size_t k : it->second)
                    if (near(nodes[k].x, nodes[k].y, x, y)) return k;
            }
        nodes.push_back(Node{x, y, 0});
        grid[cell_key(cx, cy)].push_back(nodes.size() - 1);
        return nodes.size() - 1;
    };
    // A piece shorter than the joining distance (both ends on one node) is
    // a point of the curve, not a step along it.
    std::vector<std::pair<size_t, size_t>> ends;
    {
        std::vector<size_t> kept;
        for (size_t i : pieces) {
            const MvEdge& e = edges[i];
            const size_t a = node_of(e.start.x, e.start.y), b = node_of(e.end.x, e.end.y);
            if (a == b) continue;
            kept.push_back(i);
            ends.emplace_back(a, b);
            ++nodes[a].degree;
            ++nodes[b].degree;
        }
        pieces.swap(kept);
    }
    // The pieces at each node, for the walk around a loop.
    std::vector<size_t> firstAt(nodes.size() + 1, 0), at(2 * pieces.size());
    for (const auto& e : ends) {
        ++firstAt[e.first + 1];
        ++firstAt[e.second + 1];
    }
    for (size_t n = 0; n < nodes.size(); ++n) firstAt[n + 1] += firstAt[n];
    {
        std::vector<size_t> fill(firstAt.begin(), firstAt.end() - 1);
        for (size_t p = 0; p < ends.size(); ++p) {
            at[fill[ends[p].first]++] = p;
            at[fill[ends[p].second]++] = p;
        }
    }

    // Walk from each piece not yet seen until the walk comes back to it (a
    // loop), or meets an end, a joint of three or more pieces or a piece
    // walked before (no loop). Every piece is walked once.
    std::vector<char> seen(pieces.size(), 0);
    for (size_t p0 = 0; p0 < pieces.size(); ++p0) {
        if (seen[p0]) continue;
        CurveLoop loop;
        bool closed = true;
        size_t p = p0, from = ends[p0].first;
        for (;;) {
            seen[p] = 1;
            loop.edges.push_back(pieces[p]);
            loop.corners.emplace_back(nodes[from].x, nodes[from].y);
            const size_t to = ends[p].first == from ? ends[p].second : ends[p].first;
            if (nodes[to].degree != 2) {
                closed = false;
                break;
            }
            const size_t a = at[firstAt[to]], b = at[firstAt[to] + 1];
            const size_t q = a == p ? b : a;
            if (q == p0) break;
            if (seen[q]) {
                closed = false;
                break;
            }
            p = q;
            from = to;
        }
        if (closed) loops.push_back(std::move(loop));
    }
    return loops;
}

// The circle a closed loop of curve pieces draws: every end of its pieces
// within kCurveCircleTolMm of one circle, and the loop once round its centre
// (not a curve that runs out and back along the circle, nor twice round).
bool circle_of_loop(const std::vector<MvEdge>& edges, const CurveLoop& loop, MvCircleFit& c) {
    if (loop.edges.size() < 3) return false;
    std::vector<std::pair<double, double>> samples;
    samples.reserve(2 * loop.edges.size());
    for (size_t k : loop.edges) {
        samples.emplace_back(edges[k].start.x, edges[k].start.y);
        samples.emplace_back(edges[k].end.x, edges[k].end.y);
    }
    if (!fit_circle(samples, c) || !(c.worst <= kCurveCircleTolMm)) return false;
    double turn = 0.0;
    const size_t n = loop.corners.size();
    for (size_t k = 0; k < n; ++k) {
        const double ax = loop.corners[k].first - c.cx, ay = loop.corners[k].second - c.cy;
        const double bx = loop.corners[(k + 1) % n].first - c.cx;
        const double by = loop.corners[(k + 1) % n].second - c.cy;
        turn += std::atan2(ax * by - ay * bx, ax * bx + ay * by);
    }
    return std::fabs(std::fabs(turn) - 2.0 * 3.14159265358979323846) < 0.5;
}

// Closed loops of curve pieces that lie on one circle become hole candidates,
// in the order of their first piece. Returns the number of the other closed
// loops, which stay unclassified.
size_t add_curve_circles(const std::vector<MvEdge>& edges, MvFeatureSet& s) {
    size_t others = 0;
    for (const CurveLoop& loop : closed_curve_loops(edges)) {
        MvCircleFit c;
        if (!circle_of_loop(edges, loop, c)) {
            ++others;
            continue;
        }
        const size_t first = *std::min_element(loop.edges.begin(), loop.edges.end());
        add_hole_candidate(s, c.cx, c.cy, 0.0, c.radius, edges[first].provenance,
                           "full circle drawn as curve pieces; not classified as a material "
                           "opening without independent geometry evidence");
    }
    return others;
}

// Slots from pairs of end arcs near 180 degrees: each arc, in order, takes
// the nearest free arc of about its radius (the earlier one on equal
// distance). The arcs are searched outward in the order of their centres
// along one axis, so a drawing of many arcs is not compared pair by pair;
// the search stops at a work limit with a note.
void add_arc_pair_slots(std::vector<Arc>& arcs, MvFeatureSet& s) {
    std::vector<size_t> sorted;
    for (size_t i = 0; i < arcs.size(); ++i)
        if (sweep_near_half(arcs[i].sweepDeg) && std::isfinite(arcs[i].centerX) &&
            std::isfinite(arcs[i].centerY))
            sorted.push_back(i);
    // Sort along the axis in which the centres spread most.
    bool alongY = false;
    if (!sorted.empty()) {
        double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
        for (size_t i : sorted) {
            lo[0] = std::min(lo[0], arcs[i].centerX);
            hi[0] = std::max(hi[0], arcs[i].centerX);
            lo[1] = std::min(lo[1], arcs[i].centerY);
            hi[1] = std::max(hi[1], arcs[i].centerY);
        }
        alongY = hi[1] - lo[1] > hi[0] - lo[0];
    }
    auto key = [&](size_t i) { return alongY ? arcs[i].centerY : arcs[i].centerX; };
    std::sort(sorted.begin(), sorted.end(),
              [&](size_t a, size_t b) { return key(a) != key(b) ? key(a) < key(b) : a < b; });
    std::vector<size_t> rank(arcs.size(), 0);
    for (size_t p = 0; p < sorted.size(); ++p) rank[sorted[p]] = p;
    // Free arcs as a list in axis order; an arc leaves it once it is used.
    const size_t kEnd = sorted.size();
    std::vector<size_t> prev(sorted.size()), next(sorted.size());
    for (size_t p = 0; p < sorted.size(); ++p) {
        prev[p] = p == 0 ? kEnd : p - 1;
        next[p] = p + 1;
    }
    auto unlink = [&](size_t arc) {
        const size_t p = rank[arc];
        if (prev[p] != kEnd) next[prev[p]] = next[p];
        if (next[p] != kEnd) prev[next[p]] = prev[p];
    };
    uint64_t work = 0;
    bool stopped = false;
    for (size_t i = 0; i < arcs.size() && !stopped; ++i) {
        Arc& ai = arcs[i];
        if (ai.used || !sweep_near_half(ai.sweepDeg) || !std::isfinite(ai.centerX) ||
            !std::isfinite(ai.centerY))
            continue;
        const double tol = std::max(0.06 * ai.radius, 0.35);
        size_t best = arcs.size();
        double bestD = 0.0;
        auto consider = [&](size_t j) {
            const Arc& aj = arcs[j];
            if (aj.used || std::fabs(aj.radius - ai.radius) > tol) return;
            const double d = std::hypot(aj.centerX - ai.centerX, aj.centerY - ai.centerY);
            if (!std::isfinite(d) || d < 0.4 * ai.radius) return;
            if (best == arcs.size() || d < bestD || (d == bestD && j < best)) {
                best = j;
                bestD = d;
            }
        };
        // Outward from arc i through the free arcs, the nearer side along
        // the axis first; an arc further off along the axis than the best
        // distance cannot be nearer.
        size_t l = prev[rank[i]], r = next[rank[i]];
        while (l != kEnd || r != kEnd) {
            const double dl = l != kEnd ? key(i) - key(sorted[l]) : 1e308;
            const double dr = r != kEnd ? key(sorted[r]) - key(i) : 1e308;
            const bool left = l != kEnd && (r == kEnd || dl <= dr);
            if (best != arcs.size() && (left ? dl : dr) > bestD) break;
            if (left) {
                consider(sorted[l]);
                l = prev[l];
            } else {
                consider(sorted[r]);
                r = next[r];
            }
            if (++work > kArcPairWorkLimit) break;
        }
        if (work > kArcPairWorkLimit) {
            stopped = true;
            break;
        }
        if (best == arcs.size()) continue;
        Arc& aj = arcs[best];
        const double m = ai.radius + aj.radius;
        if (!(bestD + m >= 1.15 * m)) continue;
        ai.used = true;
        aj.used = true;
        unlink(i);
        unlink(best);
        MvSlotEvidence sl;
        sl.center = MvVec3{(ai.centerX + aj.centerX) / 2.0, (ai.centerY + aj.centerY) / 2.0, 0.0};
        sl.direction = MvVec3{aj.centerX - ai.centerX, aj.centerY - ai.centerY, 0.0};
        sl.provenance =
            prov(MV_SOURCE_DXF, s.source, "DXF arc pair", "two end arcs near 180 degrees", 0.86);
        sl.width = stated(m, sl.provenance);
        sl.length = stated(bestD + m, sl.provenance);
        sl.endRadius = stated(m / 2.0, sl.provenance);
        s.slots.push_back(std::move(sl));
    }
    if (stopped)
        s.notes.push_back("DXF slot search stopped at its work limit; later arcs were not paired");
}

// The note on the arcs that stayed unused (sweeping at least 40 degrees)
// and the closed curve loops that lie on no circle.
void add_unclassified_note(const std::vector<Arc>& arcs, size_t curveLoops, MvFeatureSet& s) {
    size_t unused = 0;
    for (const Arc& a : arcs)
        if (!a.used && a.sweepDeg >= 40.0) ++unused;
    if (curveLoops > 0)
        s.notes.push_back(std::to_string(unused + curveLoops) +
                          " DXF arcs or closed curves were not classified as holes or slots");
    else if (unused > 0)
        s.notes.push_back(std::to_string(unused) +
                          " DXF arcs were not classified as holes or slots");
}

}  // namespace

MvFeatureSet features_from_dxf(const MvGeometryModel& model) {
    MvFeatureSet s;
    s.format = MV_SOURCE_DXF;
    s.source = model.source.path;
    s.notes = model.notes;  // what the reader left out
    const std::vector<MvEdge>& edges = model.edges;

    for (const MvEdge& e : edges) {
        if (s.points.size() >= kFeaturePointCap) break;
        s.points.push_back(vec(e.start));
    }
    s.thickness.status = "2D vectors do not state a wall thickness";
    add_dxf_extent(edges, s);

    std::vector<DrawnArc> drawn;
    collect_circles_and_arcs(edges, s, drawn);
    std::vector<Arc> arcs = join_drawn_arcs(edges, drawn, s);
    const size_t curveLoops = add_curve_circles(edges, s);
    add_arc_pair_slots(arcs, s);
    add_unclassified_note(arcs, curveLoops, s);

    std::stable_sort(s.slots.begin(), s.slots.end(),
                     [](const MvSlotEvidence& a, const MvSlotEvidence& b) {
                         return a.center.x < b.center.x;  // centres are finite
                     });
    return s;
}

MvFeatureSet features_from_pdf(const MvGeometryModel& model) {
    MvFeatureSet s;
    s.format = MV_SOURCE_PDF;
    s.source = model.source.path;
    s.notes = model.notes;  // what the reader left out
    s.thickness.status = "no thickness text; a weight is not a thickness";

    if (!model.materialNotes.empty()) {
        const MvMaterialNote& m = model.materialNotes.front();
        s.material.state = MV_STATE_STATED;
        s.material.level = MV_LEVEL_ACCEPTED;
        s.material.value = m.value;
        s.material.sources.push_back(m.provenance);
        s.material.status = kOneSource;
    }

    s.dimensions = model.dimensions;
    s.annotations = model.annotations;

    for (const MvDimension& d : model.dimensions) {
        if (d.unit != "deg" || d.label.find("NACH") == std::string::npos) continue;
        MvBendEvidence b;
        b.radiused = false;
        b.angle = stated(d.value, d.provenance, "deg");
        b.label = d.label;
        b.provenance = d.provenance;
        s.bends.push_back(std::move(b));
    }

    bool weight = false;
    for (const MvAnnotation& an : model.annotations) {
        if (an.provenance.detail == "weight is not thickness" ||
            an.text.find("kg") != std::string::npos) {
            weight = true;
            break;
        }
    }
    if (weight) s.notes.push_back("PDF weight was kept as a note and was not used as thickness");
    // A drawing that could not be opened gave nothing at all: say so, not
    // how its vectors would have been read.
    if (!model.error.empty())
        s.notes.push_back("companion PDF not read: " + model.error +
                          " (a missing or unreadable file, not a regular file, or one over " +
                          std::to_string(kMvPdfMaxFileBytes >> 20) +
                          " MiB); the flat extents were not checked against the drawing");
    else
        s.notes.push_back("PDF vectors stay in page space and are not read as millimetre features");
    return s;
}

}  // namespace morvane
