// Flange wall outline (the polygon around the coplanar faces of one flange)
// and the joining of flat contours that share whole edges.
#include <BRepAdaptor_Surface.hxx>
#include <BRep_Tool.hxx>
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

// llround rounds halves away from zero, which is the grid rule of both keys.
using Key3 = std::array<int64_t, 3>;
using Key2 = std::array<int64_t, 2>;

Key3 key3(const gp_Pnt& p) {
    return {std::llround(p.X() * 100.0), std::llround(p.Y() * 100.0), std::llround(p.Z() * 100.0)};
}

Key2 key2(const MvFlatPoint& p) {
    return {std::llround(p.x * 100000.0), std::llround(p.y * 100000.0)};
}

template <typename K>
std::pair<K, K> undirected(const K& a, const K& b) {
    return a < b ? std::make_pair(a, b) : std::make_pair(b, a);
}

bool in_list(const std::vector<TopoDS_Face>& list, const TopoDS_Shape& f) {
    for (const TopoDS_Face& g : list)
        if (same_face(g, f)) return true;
    return false;
}

bool is_bend_face(const std::vector<BendDraft>& rawBends, const TopoDS_Shape& f) {
    for (const BendDraft& d : rawBends) {
        if (!d.innerFace.IsNull() && same_face(d.innerFace, f)) return true;
        if (!d.outerFace.IsNull() && same_face(d.outerFace, f)) return true;
    }
    return false;
}

// Planar faces connected to the seed through shared edges, in the seed's
// plane (within 0.35 mm and 0.985 in direction); bend faces never join.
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
            if (is_bend_face(rawBends, g)) continue;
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

}  // namespace

std::vector<gp_Pnt> wall_outline(const TopoDS_Face& face, const gp_Vec& normal, const gp_Pnt& origin,
                                 const TopTools_IndexedDataMapOfShapeListOfShape& edgeFaces,
                                 const std::vector<BendDraft>& rawBends) {
    return wall_loops(face, normal, origin, edgeFaces, rawBends).outline;
}

WallLoops wall_loops(const TopoDS_Face& face, const gp_Vec& normal, const gp_Pnt& origin,
                     const TopTools_IndexedDataMapOfShapeListOfShape& edgeFaces,
                     const std::vector<BendDraft>& rawBends) {
    const std::vector<TopoDS_Face> wall = wall_region(face, normal, origin, edgeFaces, rawBends);

    // Boundary graph: edges with exactly one wall face, as chords between
    // their end vertices on a 0.01 mm grid.
    std::map<Key3, gp_Pnt> points;
    std::map<Key3, std::vector<Key3>> adjacency;
    for (const TopoDS_Face& wf : wall) {
        for (TopExp_Explorer ex(wf, TopAbs_EDGE); ex.More(); ex.Next()) {
            const TopoDS_Edge& e = TopoDS::Edge(ex.Current());
            const int idx = edgeFaces.FindIndex(e);
            if (idx == 0) continue;
            int wallFaces = 0;
            for (TopTools_ListIteratorOfListOfShape it(edgeFaces.FindFromIndex(idx)); it.More(); it.Next())
                if (in_list(wall, it.Value())) ++wallFaces;
            if (wallFaces != 1) continue;
            TopoDS_Vertex v1, v2;
            TopExp::Vertices(e, v1, v2);
            if (v1.IsNull() || v2.IsNull()) continue;
            const gp_Pnt p1 = BRep_Tool::Pnt(v1);
            const gp_Pnt p2 = BRep_Tool::Pnt(v2);
            if (p1.Distance(p2) < 0.05) continue;
            const Key3 k1 = key3(p1);
            const Key3 k2 = key3(p2);
            if (k1 == k2) continue;
            points[k1] = p1;
            points[k2] = p2;
            adjacency[k1].push_back(k2);
            adjacency[k2].push_back(k1);
        }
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

    // Walk the boundary graph; every edge is walked once per call.
    std::set<std::pair<Key3, Key3>> used;
    std::vector<gp_Pnt> best;
    double bestArea = 0.0;
    std::vector<std::vector<gp_Pnt>> closed;  // every other closed loop
    auto keep_closed = [&](std::vector<gp_Pnt>&& chain) {
        if (chain.size() >= 4 && key3(chain.front()) == key3(chain.back()) && chain_area(chain) > 1e-6)
            closed.push_back(std::move(chain));
    };
    for (const auto& [k, nbrs] : adjacency) {
        for (const Key3& m : nbrs) {
            if (!used.insert(undirected(k, m)).second) continue;
            std::vector<gp_Pnt> chain{points[k], points[m]};
            Key3 cur = m;
            for (int steps = 0; steps < 4000; ++steps) {
                if (cur == k && chain.size() >= 3) break;
                const Key3* next = nullptr;
                for (const Key3& w : adjacency[cur]) {
                    if (used.count(undirected(cur, w)) == 0) {
                        next = &w;
                        break;
                    }
                }
                if (next == nullptr) break;
                const Key3 w = *next;
                used.insert(undirected(cur, w));
                chain.push_back(points[w]);
                cur = w;
            }
            const double area = chain_area(chain);
            if (area > bestArea) {
                bestArea = area;
                keep_closed(std::move(best));
                best = std::move(chain);
            } else {
                keep_closed(std::move(chain));
            }
        }
    }
    WallLoops out;
    if (best.size() < 3) {
        out.outline = outer_points(face);
        return out;
    }
    out.outline = std::move(best);
    // The wall region is connected, so every other closed loop of its
    // boundary is an opening in it.
    out.holes = std::move(closed);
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
