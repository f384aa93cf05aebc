// Flange wall outline (the polygon around the coplanar faces of one flange)
// and the joining of flat contours that share whole edges.
#include <BRepAdaptor_Curve.hxx>
#include <BRepAdaptor_Surface.hxx>
#include <BRep_Tool.hxx>
#include <Standard_Failure.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Vertex.hxx>
#include <gp_Pln.hxx>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "analysis/analysis_stages.h"
#include "flat/flat_work.h"

namespace morvane {

namespace {

constexpr double kPi = 3.141592653589793;

// llround rounds halves away from zero, which is the grid rule of both keys.
using Key3 = std::array<int64_t, 3>;
using Key2 = std::array<int64_t, 2>;

Key3 key3(const gp_Pnt& p) {
    return {std::llround(p.X() * 100.0), std::llround(p.Y() * 100.0), std::llround(p.Z() * 100.0)};
}

Key2 key2(const MvFlatPoint& p) { return flat_join_key(p); }

template <typename K>
std::pair<K, K> undirected(const K& a, const K& b) {
    return a < b ? std::make_pair(a, b) : std::make_pair(b, a);
}

bool in_list(const std::vector<TopoDS_Face>& list, const TopoDS_Shape& f) {
    for (const TopoDS_Face& g : list)
        if (same_face(g, f)) return true;
    return false;
}

// Planar faces connected to the seed through shared edges, in the seed's
// plane (within 0.35 mm and 0.985 in direction); bend faces never join, nor
// does a face across the sharp inside edge of a fold.
std::vector<TopoDS_Face> wall_region(const TopoDS_Face& seed, const gp_Vec& n, const gp_Pnt& o,
                                     const TopTools_IndexedDataMapOfShapeListOfShape& edgeFaces,
                                     const std::vector<BendDraft>& rawBends) {
    std::vector<TopoDS_Face> wall{seed};
    std::vector<TopoDS_Face> stack{seed};
    while (!stack.empty()) {
        TopoDS_Face f = stack.back();
        stack.pop_back();
        std::vector<TopoDS_Face> nbrs;
        neighbors_of(f, edgeFaces, nbrs);
        for (const TopoDS_Face& g : nbrs) {
            if (in_list(wall, g)) continue;
            if (is_bend_face(rawBends, g) || crosses_fold(rawBends, f, g)) continue;
            BRepAdaptor_Surface s(g, Standard_False);
            if (s.GetType() != GeomAbs_Plane) continue;
            const gp_Pln pl = s.Plane();
            const gp_Vec ng(pl.Axis().Direction());
            if (std::fabs(ng.Dot(n)) < 0.985) continue;
            if (std::fabs(gp_Vec(o, pl.Location()).Dot(n)) > 0.35) continue;
            wall.push_back(g);
            stack.push_back(g);
        }
    }
    return wall;
}

// One boundary edge of a wall: its end vertices (edge orientation not
// applied), their grid keys and the points inside its curve, from p1 to p2.
// A curved edge is followed by points along it, so a rounded corner or a
// round end keeps its area.
struct BoundaryEdge {
    gp_Pnt p1, p2;
    Key3 k1, k2;
    std::vector<gp_Pnt> inner;
};

bool boundary_edge(const TopoDS_Edge& e, BoundaryEdge& out) {
    TopoDS_Vertex v1, v2;
    TopExp::Vertices(e, v1, v2);
    if (v1.IsNull() || v2.IsNull()) return false;
    out.p1 = BRep_Tool::Pnt(v1);
    out.p2 = BRep_Tool::Pnt(v2);
    out.k1 = key3(out.p1);
    out.k2 = key3(out.p2);
    // A closed edge (a round hole in one edge) bounds no corner of a loop.
    if (out.k1 == out.k2) return false;
    if (BRep_Tool::Degenerated(e)) return false;
    // An edge without a usable 3-D curve stays the chord between its ends.
    if (!BRep_Tool::IsGeometric(e)) return true;
    try {
        const BRepAdaptor_Curve c(e);
        std::vector<gp_Pnt> pts = curve_inner_points(c);
        // The curve may run from the second vertex to the first.
        if (!pts.empty()) {
            const gp_Pnt start = c.Value(c.FirstParameter());
            if (start.SquareDistance(out.p2) < start.SquareDistance(out.p1)) std::reverse(pts.begin(), pts.end());
        }
        out.inner = std::move(pts);
    } catch (const Standard_Failure&) {
        out.inner.clear();
    }
    return true;
}

}  // namespace

std::vector<gp_Pnt> wire_edge_points(const TopoDS_Edge& edge, gp_Pnt& start, bool inner) {
    const BRepAdaptor_Curve c(edge);
    std::vector<gp_Pnt> pts;
    if (inner) pts = curve_inner_points(c);
    if (edge.Orientation() == TopAbs_REVERSED) {
        std::reverse(pts.begin(), pts.end());
        start = c.Value(c.LastParameter());
    } else {
        start = c.Value(c.FirstParameter());
    }
    return pts;
}

std::vector<gp_Pnt> curve_inner_points(const BRepAdaptor_Curve& c) {
    std::vector<gp_Pnt> pts;
    const GeomAbs_CurveType type = c.GetType();
    if (type == GeomAbs_Line) return pts;
    const double f = c.FirstParameter();
    const double l = c.LastParameter();
    if (!std::isfinite(f) || !std::isfinite(l) || !(l > f)) return pts;
    // Arcs: pieces whose chords stay within kCurveChord of the arc (so an
    // extent that a round end sets is kept), at most 120. Free-form curves:
    // 16 pieces.
    int n = 16;
    if (type == GeomAbs_Circle || type == GeomAbs_Ellipse) {
        const double r = type == GeomAbs_Circle ? c.Circle().Radius() : c.Ellipse().MajorRadius();
        const double piece = r > kCurveChord ? 2.0 * std::acos(1.0 - kCurveChord / r) : 2.0 * kPi;
        const double pieces = std::min(l - f, 2.0 * kPi) / piece;
        n = pieces < 120.0 ? static_cast<int>(std::ceil(pieces - 1e-9)) : 120;
        // An even count samples the arc's middle, where a round end reaches
        // farthest.
        if (n > 1 && n % 2 == 1) ++n;
    }
    n = std::max(1, std::min(n, 120));
    for (int i = 1; i < n; ++i) pts.push_back(c.Value(f + (l - f) * i / n));
    return pts;
}

std::vector<gp_Pnt> wall_outline(const TopoDS_Face& face, const gp_Vec& normal, const gp_Pnt& origin,
                                 const TopTools_IndexedDataMapOfShapeListOfShape& edgeFaces,
                                 const std::vector<BendDraft>& rawBends) {
    return wall_loops(face, normal, origin, edgeFaces, rawBends).outline;
}

WallLoops wall_loops(const TopoDS_Face& face, const gp_Vec& normal, const gp_Pnt& origin,
                     const TopTools_IndexedDataMapOfShapeListOfShape& edgeFaces,
                     const std::vector<BendDraft>& rawBends) {
    const std::vector<TopoDS_Face> wall = wall_region(face, normal, origin, edgeFaces, rawBends);

    // Boundary edges: those with exactly one wall face, each with its end
    // vertices on a 0.01 mm grid and the points along its curve.
    std::vector<BoundaryEdge> edges;
    for (const TopoDS_Face& wf : wall) {
        for (TopExp_Explorer ex(wf, TopAbs_EDGE); ex.More(); ex.Next()) {
            const TopoDS_Edge& e = TopoDS::Edge(ex.Current());
            const int idx = edgeFaces.FindIndex(e);
            if (idx == 0) continue;
            int wallFaces = 0;
            for (TopTools_ListIteratorOfListOfShape it(edgeFaces.FindFromIndex(idx)); it.More(); it.Next())
                if (in_list(wall, it.Value())) ++wallFaces;
            if (wallFaces != 1) continue;
            BoundaryEdge be;
            if (boundary_edge(e, be)) edges.push_back(std::move(be));
        }
    }

    // An edge shorter than 0.05 mm (a sliver step, a tiny corner arc) gives
    // no point of its own: its two ends become one vertex, so the loop it
    // belongs to stays closed.
    std::map<Key3, Key3> joined;
    auto root = [&](Key3 k) {
        for (int guard = 0; guard < 100000; ++guard) {
            const auto it = joined.find(k);
            if (it == joined.end() || it->second == k) break;
            k = it->second;
        }
        return k;
    };
    for (const BoundaryEdge& be : edges) {
        if (be.p1.Distance(be.p2) >= 0.05) continue;
        const Key3 a = root(be.k1);
        const Key3 b = root(be.k2);
        if (a != b) joined[std::max(a, b)] = std::min(a, b);
    }

    std::map<Key3, gp_Pnt> points;
    std::map<Key3, std::vector<size_t>> adjacency;  // vertex -> boundary edges at it
    std::vector<std::array<Key3, 2>> ends(edges.size());
    std::vector<bool> usable(edges.size(), false);
    for (size_t i = 0; i < edges.size(); ++i) {
        const BoundaryEdge& be = edges[i];
        if (be.p1.Distance(be.p2) < 0.05) continue;
        const Key3 a = root(be.k1);
        const Key3 b = root(be.k2);
        if (a == b) continue;
        if (points.count(a) == 0) points[a] = be.p1;
        if (points.count(b) == 0) points[b] = be.p2;
        ends[i] = {a, b};
        usable[i] = true;
        adjacency[a].push_back(i);
        adjacency[b].push_back(i);
    }

    // Plane frame of the seed normal for the loop areas.
    const PlaneFrame frame =
        normal.Magnitude() > 1e-12 ? plane_frame(gp_Dir(normal)) : PlaneFrame{gp_Dir(1, 0, 0), gp_Dir(0, 1, 0)};
    const gp_Vec u(frame.u);
    const gp_Vec v(frame.v);
    auto chain_area = [&](const std::vector<gp_Pnt>& chain) {
        double sum = 0.0;
        for (size_t i = 1; i < chain.size(); ++i) {
            const gp_Vec a(origin, chain[i - 1]);
            const gp_Vec b(origin, chain[i]);
            sum += a.Dot(u) * b.Dot(v) - a.Dot(v) * b.Dot(u);
        }
        return std::fabs(sum) / 2.0;
    };

    // Walk the boundary graph; every edge is walked once per call. A walk
    // that comes back to a vertex it already passed closes a loop there
    // (two loops that touch at one vertex, such as a notch meeting a hole,
    // come out as two loops), and the walk goes on from that vertex.
    struct Step {
        Key3 key;
        std::vector<gp_Pnt> pts;  // the edge's points up to and including this vertex
    };
    std::vector<bool> used(edges.size(), false);
    std::vector<std::vector<gp_Pnt>> loops;
    std::vector<gp_Pnt> bestOpen;
    double bestOpenArea = 0.0;
    auto points_of = [](const std::vector<Step>& steps, size_t from) {
        std::vector<gp_Pnt> out;
        for (size_t i = from; i < steps.size(); ++i) out.insert(out.end(), steps[i].pts.begin(), steps[i].pts.end());
        return out;
    };
    size_t walked = 0;
    for (const auto& [k, incident] : adjacency) {
        for (size_t first : incident) {
            if (used[first]) continue;
            std::vector<Step> steps{Step{k, {points[k]}}};
            std::map<Key3, size_t> at{{k, 0}};
            Key3 cur = k;
            size_t next = first;
            while (walked < 100000) {
                used[next] = true;
                ++walked;
                const BoundaryEdge& be = edges[next];
                const bool forward = ends[next][0] == cur;
                const Key3 w = forward ? ends[next][1] : ends[next][0];
                Step s{w, {}};
                if (forward) {
                    s.pts.assign(be.inner.begin(), be.inner.end());
                } else {
                    s.pts.assign(be.inner.rbegin(), be.inner.rend());
                }
                s.pts.push_back(points[w]);
                steps.push_back(std::move(s));
                cur = w;
                const auto seen = at.find(w);
                if (seen != at.end()) {
                    // A loop from the earlier visit of w to here. The steps
                    // after that visit end at w itself, so the index is
                    // taken before their entries are erased.
                    const size_t from = seen->second;
                    std::vector<gp_Pnt> loop{points[w]};
                    const std::vector<gp_Pnt> rest = points_of(steps, from + 1);
                    loop.insert(loop.end(), rest.begin(), rest.end());
                    for (size_t i = from + 1; i < steps.size(); ++i) at.erase(steps[i].key);
                    steps.resize(from + 1);
                    at[w] = from;
                    if (loop.size() >= 4) loops.push_back(std::move(loop));
                }
                bool found = false;
                for (size_t j : adjacency[cur]) {
                    if (!used[j]) {
                        next = j;
                        found = true;
                        break;
                    }
                }
                if (!found) break;
            }
            if (steps.size() >= 2) {
                // A chain that did not close (a boundary with a gap).
                std::vector<gp_Pnt> chain = points_of(steps, 0);
                const double area = chain_area(chain);
                if (area > bestOpenArea) {
                    bestOpenArea = area;
                    bestOpen = std::move(chain);
                }
            }
        }
    }

    WallLoops out;
    out.faces = wall;
    size_t best = loops.size();
    double bestArea = 0.0;
    for (size_t i = 0; i < loops.size(); ++i) {
        const double area = chain_area(loops[i]);
        if (area > bestArea) {
            bestArea = area;
            best = i;
        }
    }
    if (best == loops.size()) {
        out.outline = bestOpen.size() >= 3 ? bestOpen : outer_points(face);
        return out;
    }
    out.outline = std::move(loops[best]);
    // The wall region is connected, so every other closed loop of its
    // boundary is an opening in it.
    for (size_t i = 0; i < loops.size(); ++i)
        if (i != best && chain_area(loops[i]) > 1e-6) out.holes.push_back(std::move(loops[i]));
    return out;
}

bool merge_touching_contours(const std::vector<std::vector<MvFlatPoint>>& contours,
                             std::vector<MvFlatPoint>& merged) {
    struct DirectedEdge {
        Key2 fromKey;
        Key2 toKey;
        MvFlatPoint from;
        MvFlatPoint to;
    };
    if (contours.empty()) return false;

    std::map<std::pair<Key2, Key2>, std::vector<DirectedEdge>> byKey;
    for (const std::vector<MvFlatPoint>& c : contours) {
        const size_t n = c.size();
        if (n < 3) return false;
        double twice = 0.0;
        for (size_t i = 0; i < n; ++i) {
            const MvFlatPoint& a = c[i];
            const MvFlatPoint& b = c[(i + 1) % n];
            twice += a.x * b.y - a.y * b.x;
        }
        const double area = twice / 2.0;
        if (!std::isfinite(area) || std::fabs(area) < 1e-8) return false;
        std::vector<MvFlatPoint> ccw(c);
        if (area < 0.0) std::reverse(ccw.begin(), ccw.end());
        for (size_t i = 0; i < n; ++i) {
            const MvFlatPoint& a = ccw[i];
            const MvFlatPoint& b = ccw[(i + 1) % n];
            const Key2 ka = key2(a);
            const Key2 kb = key2(b);
            if (ka == kb) continue;
            byKey[undirected(ka, kb)].push_back(DirectedEdge{ka, kb, a, b});
        }
    }

    // Edges met once form the boundary; edges met twice in opposite
    // directions are inner seams and drop out.
    std::vector<DirectedEdge> boundary;
    for (const auto& [key, edges] : byKey) {
        if (edges.size() == 1) {
            boundary.push_back(edges[0]);
        } else if (edges.size() == 2) {
            const DirectedEdge& a = edges[0];
            const DirectedEdge& b = edges[1];
            if (!(a.fromKey == b.toKey && a.toKey == b.fromKey)) return false;
        } else {
            return false;
        }
    }
    if (boundary.size() < 3) return false;

    std::map<Key2, std::vector<size_t>> leaving;
    std::map<Key2, int> arriving;
    for (size_t i = 0; i < boundary.size(); ++i) {
        leaving[boundary[i].fromKey].push_back(i);
        ++arriving[boundary[i].toKey];
    }
    if (leaving.size() != arriving.size()) return false;
    for (const auto& [key, out] : leaving) {
        if (out.size() != 1) return false;
        const auto in = arriving.find(key);
        if (in == arriving.end() || in->second != 1) return false;
    }

    std::vector<bool> visited(boundary.size(), false);
    size_t idx = 0;
    size_t steps = 0;
    while (true) {
        if (visited[idx]) return false;
        visited[idx] = true;
        merged.push_back(boundary[idx].from);
        const auto next = leaving.find(boundary[idx].toKey);
        if (next == leaving.end()) return false;
        ++steps;
        if (steps < boundary.size()) {
            idx = next->second[0];
            continue;
        }
        if (next->second[0] != 0) return false;
        break;
    }
    for (bool v : visited)
        if (!v) return false;
    return merged.size() > 2;
}

}  // namespace morvane
