// Logical sheet graph: flange sides grouped into raw and logical flanges,
// raw bends turned into logical bends (duplicates collapsed), allowances,
// components, topology class and the graph note.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <BRepAdaptor_Surface.hxx>
#include <gp_Pln.hxx>

#include "flat/flat_work.h"

namespace morvane {
namespace {

constexpr double kPi = 3.141592653589793;

// Looks up the representative of i's group in two passes: the first climbs to the entry that is
// its own parent, the second repoints the entries on the way straight at that root. A lookup
// therefore rewrites `parent`, which is why it is taken by non-const reference. Entries must start
// out as their own parent, or the climb has no end to reach.
int find_flange_root(std::vector<int>& parent, int i) {
    int root = i;
    while (parent[static_cast<size_t>(root)] != root) root = parent[static_cast<size_t>(root)];
    while (parent[static_cast<size_t>(i)] != root) {
        const int next = parent[static_cast<size_t>(i)];
        parent[static_cast<size_t>(i)] = root;
        i = next;
    }
    return root;
}

// Joins the roots, not i and j themselves, so two whole groups merge at once. The root of i's
// group survives: uniting 0 with 3 and then 3 with 5 leaves 0 as the root of all three.
void unite(std::vector<int>& parent, int i, int j) {
    const int ri = find_flange_root(parent, i);
    const int rj = find_flange_root(parent, j);
    if (ri != rj) parent[static_cast<size_t>(rj)] = ri;
}

// Flange number per side: groups numbered by their first side.
std::vector<int> number_groups(std::vector<int>& parent, int& count) {
    const size_t n = parent.size();
    // `rootNumber` is indexed by root, `number` by side. With roots 0, 1, 0, 3 the sides get
    // numbers 0, 1, 0, 2 and `count` ends at 3, so the numbers have no gaps and can index a vector
    // of `count` entries.
    std::vector<int> rootNumber(n, -1), number(n, -1);
    count = 0;
    for (size_t i = 0; i < n; ++i) {
        const int r = find_flange_root(parent, static_cast<int>(i));
        if (rootNumber[static_cast<size_t>(r)] < 0) rootNumber[static_cast<size_t>(r)] = count++;
        number[i] = rootNumber[static_cast<size_t>(r)];
    }
    return number;
}

MvXYZ xyz(const gp_Vec& v) { return MvXYZ{v.X(), v.Y(), v.Z()}; }
MvXYZ xyz(const gp_Pnt& p) { return MvXYZ{p.X(), p.Y(), p.Z()}; }
gp_Vec vec(const MvXYZ& a) { return gp_Vec(a[0], a[1], a[2]); }

// Each extent is clamped on its own, so an inverted box has area 0. Without that, two negative
// extents would multiply to a positive area.
double box_area(const PlaneBox& b) {
    return std::max(b.uMax - b.uMin, 0.0) * std::max(b.vMax - b.vMin, 0.0);
}

// Depth-first search from side i's face to side j's face across faces that
// lie in side i's plane or in the parallel plane one thickness away (never
// across a bend face or the sharp inside edge of a fold).
bool wall_path(const FlatWork& w, const PlaneSeed& si, const PlaneSeed& sj) {
    // Faces are marked visited when pushed, not when popped, so a face reachable from several
    // neighbours enters the stack once.
    std::vector<TopoDS_Face> stack{si.face};
    std::vector<TopoDS_Face> visited{si.face};
    while (!stack.empty()) {
        const TopoDS_Face f = stack.back();
        stack.pop_back();
        std::vector<TopoDS_Face> nbs;
        neighbors_of(f, w.edgeFaces, nbs);
        for (const TopoDS_Face& g : nbs) {
            bool seen = false;
            for (const TopoDS_Face& v : visited) {
                if (same_face(v, g)) {
                    seen = true;
                    break;
                }
            }
            // A face turned away here is not marked visited. The fold test depends on the pair f,
            // g, so a face blocked across one edge may still be reached through another neighbour.
            if (seen || is_bend_face(w.rawBends, g) || crosses_fold(w.rawBends, f, g)) continue;
            BRepAdaptor_Surface s(g, Standard_False);
            if (s.GetType() != GeomAbs_Plane) continue;
            const gp_Pln pln = s.Plane();
            // Tilt and distance are measured against side i, not against the face just left, so
            // small deviations cannot add up along a chain of faces. With unit normals, 0.985
            // allows about 10 degrees of tilt in side i's own plane and 0.998 about 3.6 degrees
            // for the opposite skin.
            const double c = std::abs(si.normal.Dot(gp_Vec(pln.Axis().Direction())));
            const double h = std::abs(si.normal.Dot(gp_Vec(si.origin, pln.Location())));
            if (!((h < 0.35 && c > 0.985) || (std::abs(h - w.t) < 0.4 && c > 0.998))) continue;
            // The target is recognised only after it has passed the same plane and fold tests as a
            // face in between.
            if (same_face(g, sj.face)) return true;
            visited.push_back(g);
            stack.push_back(g);
        }
    }
    return false;
}

// Whether the two sides' faces are the two sides of one fold with one bend
// cylinder (a jog of a few degrees lies within the coplanar tolerance).
bool sides_of_one_fold(const FlatWork& w, const PlaneSeed& a, const PlaneSeed& b) {
    for (const BendDraft& d : w.rawBends) {
        if (d.foldFaces[0].IsNull()) continue;
        // The match is by face in either order, so sides that come from another raw bend but lie
        // on the same two faces are kept apart as well.
        if ((same_face(d.sides[0].face, a.face) && same_face(d.sides[1].face, b.face)) ||
            (same_face(d.sides[1].face, a.face) && same_face(d.sides[0].face, b.face)))
            return true;
    }
    return false;
}

double angle_between_deg(const gp_Vec& a, const gp_Vec& b) {
    // A zero vector has no direction, so the angle is reported as 0. In step 7 of
    // build_sheet_graph that becomes an included angle of 0 and a rotation of 180 degrees, which
    // set_fold_values answers with NaN for setback and deduction.
    if (a.Magnitude() < 1e-9 || b.Magnitude() < 1e-9) return 0.0;
    // Rounding can push the quotient of parallel vectors slightly past 1, where acos returns NaN;
    // the clamp keeps it in range.
    const double c = std::clamp(a.Dot(b) / (a.Magnitude() * b.Magnitude()), -1.0, 1.0);
    return std::acos(c) * 180.0 / kPi;
}

// Maps an angle from 0 to 180 degrees and its supplement to the same value: 120 and 60 both give
// 60. It serves comparisons where one bend may hold the included angle and the other the rotation.
double fold_measure(double x) { return std::min(x, 180.0 - x); }

// Sheet skins that no side of a logical flange stands for: not in a side's
// plane (or one thickness from it) over the side's extent.
void count_orphan_skins(FlatWork& w) {
    // Reads the flange numbers that step 6 of build_sheet_graph writes into the sides, so it has
    // to run after that step. Both totals restart from zero on each call.
    w.orphanSkins = 0;
    w.orphanSkinArea = 0.0;
    const double margin = std::max(w.t, 1.0);
    for (const WallFace& skin : w.skins) {
        bool covered = false;
        for (const PlaneSeed& s : w.sides) {
            if (s.flange < 0) continue;
            if (same_face(s.face, skin.face)) {
                covered = true;
                break;
            }
            if (std::abs(s.normal.Dot(skin.normal)) < 0.985) continue;
            const double h = std::abs(s.normal.Dot(gp_Vec(s.origin, skin.origin)));
            if (!(h < 0.35 || std::abs(h - w.t) <= 0.4)) continue;
            // Both boxes are taken in the side's frame and from the side's origin. Boxes measured
            // in two different frames could not be compared axis by axis.
            const PlaneFrame frame = face_frame(s.face, gp_Dir(s.normal));
            const PlaneBox bs = plane_box(s.face, frame, s.origin);
            const PlaneBox bk = plane_box(skin.face, frame, s.origin);
            if (!bs.valid || !bk.valid) continue;
            // A positive value is the length of the overlap, a negative one the width of the gap.
            // A gap smaller than `margin` still counts as covered: at thickness 2 a skin that
            // begins 1.5 beyond the side's edge is not an orphan.
            const double du = std::min(bs.uMax, bk.uMax) - std::max(bs.uMin, bk.uMin);
            const double dv = std::min(bs.vMax, bk.vMax) - std::max(bs.vMin, bk.vMin);
            if (du > -margin && dv > -margin) {
                covered = true;
                break;
            }
        }
        if (!covered) {
            ++w.orphanSkins;
            w.orphanSkinArea += skin.area;
        }
    }
}

// Step 8 uses these ids directly as subscripts, so the answer decides whether the components are
// walked at all and whether build_sheet_graph can succeed.
bool indices_valid(const MvSheetGraph& g) {
    const int nf = static_cast<int>(g.flanges.size());
    const int nb = static_cast<int>(g.bends.size());
    for (const MvGraphFlange& f : g.flanges) {
        for (int id : f.bendIds) {
            if (id < 0 || id >= nb) return false;
        }
    }
    for (const MvGraphBend& b : g.bends) {
        if (b.flangeA < 0 || b.flangeA >= nf || b.flangeB < 0 || b.flangeB >= nf) return false;
    }
    return true;
}

}  // namespace

// A is in radians, and `innerRadius` must be set before the call. For A = pi/2, r = 1, t = 2 and k
// = 0.4 the allowance is 1.571 * 1.8 = 2.83, the setback 1 * 3 = 3 and the deduction 6 - 2.83 =
// 3.17. The unfolding calls this again when it turns a flange by another angle than the bend's
// rotation.
void set_fold_values(MvGraphBend& bend, double A, double t, double k) {
    const double r = bend.innerRadius;
    bend.bendAllowance = A * (r + k * t);
    // Folded flat onto itself the two flanges' lines never meet; tan(A/2)
    // a hair short of pi would give kilometres.
    if (std::fabs(std::fabs(A) - kPi) <= 1e-6) {
        // The allowance is already stored and stays finite, and it is what the unfolding shifts a
        // flange by. NaN compares unequal even to itself, so readers of these two fields must test
        // for it explicitly.
        bend.setback = std::numeric_limits<double>::quiet_NaN();
        bend.bendDeduction = std::numeric_limits<double>::quiet_NaN();
        return;
    }
    bend.setback = std::tan(A / 2.0) * (r + t);
    bend.bendDeduction = 2.0 * bend.setback - bend.bendAllowance;
}

// Turns `w.rawBends` into `build.graph` and fills `w.sides` on the way. Two separate groupings run
// over the same sides: `rawParent` joins by plane alone, while `logParent` joins the two skins of
// a wall and coplanar faces linked through the wall. On false, status, note and timings are
// already filled in and there is nothing to unfold.
bool build_sheet_graph(FlatWork& w, MvFlatBuild& build) {
    MvSheetGraph& g = build.graph;
    const double t = w.t;
    const double k = w.k;

    // 1. Side list.
    w.sides.clear();
    // Sides 2d and 2d+1 belong to raw bend d. Steps 3 and 7 and the unfolding compute side indices
    // from this layout, so no side may be skipped or reordered here.
    for (const BendDraft& d : w.rawBends) {
        w.sides.push_back(d.sides[0]);
        w.sides.push_back(d.sides[1]);
    }
    // Being a reference, it carries the flange numbers assigned in step 6 into `w.sides`, where
    // the orphan count and the unfolding read them.
    std::vector<PlaneSeed>& sides = w.sides;
    const int ns = static_cast<int>(sides.size());

    // 2. Raw flanges.
    std::vector<int> rawParent(static_cast<size_t>(ns)), logParent(static_cast<size_t>(ns));
    for (int i = 0; i < ns; ++i) rawParent[static_cast<size_t>(i)] = logParent[static_cast<size_t>(i)] = i;
    // A jog's two sides are two flanges however shallow the jog.
    auto coplanar = [&](const PlaneSeed& a, const PlaneSeed& b) {
        // The absolute values let normals that point opposite ways count as one plane. In step 2
        // the relation spreads through unite: if A matches B and B matches C, all three share a
        // raw flange even if A and C would fail the test themselves.
        return std::abs(a.normal.Dot(b.normal)) >= 0.985 &&
               std::abs(a.normal.Dot(gp_Vec(a.origin, b.origin))) < 0.35 && !sides_of_one_fold(w, a, b);
    };
    for (int i = 0; i < ns; ++i)
        for (int j = i + 1; j < ns; ++j)
            if (coplanar(sides[static_cast<size_t>(i)], sides[static_cast<size_t>(j)])) unite(rawParent, i, j);
    int rawCount = 0;
    const std::vector<int> rawFlange = number_groups(rawParent, rawCount);
    g.rawFlanges = rawCount;

    // 3. Raw bends and raw components.
    std::vector<std::pair<int, int>> rawEdges;
    for (size_t d = 0; d < w.rawBends.size(); ++d) {
        const int a = rawFlange[2 * d], b = rawFlange[2 * d + 1];
        // A raw bend with both sides in one raw flange adds no edge, so `g.rawBends` can be
        // smaller than the list of raw bends.
        if (a != b) rawEdges.emplace_back(a, b);
    }
    g.rawBends = static_cast<int32_t>(rawEdges.size());
    {
        std::vector<std::vector<int>> adj(static_cast<size_t>(rawCount));
        for (const auto& e : rawEdges) {
            adj[static_cast<size_t>(e.first)].push_back(e.second);
            adj[static_cast<size_t>(e.second)].push_back(e.first);
        }
        std::vector<bool> seen(static_cast<size_t>(rawCount), false);
        int comps = 0;
        // Flood fill over the raw flanges; one that no edge touches counts as a component of its
        // own.
        for (int f = 0; f < rawCount; ++f) {
            if (seen[static_cast<size_t>(f)]) continue;
            ++comps;
            std::vector<int> stack{f};
            seen[static_cast<size_t>(f)] = true;
            while (!stack.empty()) {
                const int x = stack.back();
                stack.pop_back();
                for (int y : adj[static_cast<size_t>(x)]) {
                    if (!seen[static_cast<size_t>(y)]) {
                        seen[static_cast<size_t>(y)] = true;
                        stack.push_back(y);
                    }
                }
            }
        }
        g.rawComponents = comps;
    }

    // 4. Skin pairs: the two faces of one wall become one logical flange.
    // Only faces that bound one piece of material between them pair: a
    // lapped tab lies one thickness plus a gap from the wall it covers, its
    // outer skin facing the same way as the wall's outer skin.
    int skinPairs = 0;
    std::vector<gp_Vec> outward(static_cast<size_t>(ns));
    for (int i = 0; i < ns; ++i) outward[static_cast<size_t>(i)] = outward_normal(sides[static_cast<size_t>(i)].face);
    for (int i = 0; i < ns; ++i) {
        const PlaneSeed& si = sides[static_cast<size_t>(i)];
        const PlaneFrame fi = face_frame(si.face, gp_Dir(si.normal));
        const PlaneBox bi = plane_box(si.face, fi, si.origin);
        for (int j = i + 1; j < ns; ++j) {
            // Sides already in one group are skipped, which saves the box work and makes
            // `skinPairs` count actual merges: four sides of one wall add three, not six.
            if (find_flange_root(logParent, i) == find_flange_root(logParent, j)) continue;
            const PlaneSeed& sj = sides[static_cast<size_t>(j)];
            if (std::abs(si.normal.Dot(sj.normal)) < 0.998) continue;
            // The sign of the distance is dropped because the normal may point to either side. At
            // thickness 2, distances from 1.6 to 2.4 are accepted.
            if (std::abs(std::abs(si.normal.Dot(gp_Vec(si.origin, sj.origin))) - t) > 0.4) continue;
            if (!bound_one_sheet(outward[static_cast<size_t>(i)], si.origin, outward[static_cast<size_t>(j)],
                                 sj.origin))
                continue;
            const PlaneBox bj = plane_box(sj.face, fi, si.origin);
            if (!bi.valid || !bj.valid) continue;
            const double dx = std::min(bi.uMax, bj.uMax) - std::max(bi.uMin, bj.uMin);
            const double dy = std::min(bi.vMax, bj.vMax) - std::max(bi.vMin, bj.vMin);
            if (!(dx > 0.0 && dy > 0.0)) continue;
            // The overlap is judged against the smaller box, so a small skin can pair with a large
            // one. Boxes of 100 and 1000 that share 50 give 0.5 and pass. Leaving when the smaller
            // area is under 1 also keeps the division away from zero.
            const double m = std::min(box_area(bi), box_area(bj));
            if (m < 1.0) continue;
            if (dx * dy / m < 0.45) continue;
            unite(logParent, i, j);
            ++skinPairs;
        }
    }

    // 5. Coplanar merges along a wall path.
    for (int i = 0; i < ns; ++i) {
        for (int j = i + 1; j < ns; ++j) {
            const PlaneSeed& si = sides[static_cast<size_t>(i)];
            const PlaneSeed& sj = sides[static_cast<size_t>(j)];
            // Two bends on the same face share its flange without further tests. This has to come
            // before wall_path, which starts with that face marked visited and would never report
            // it as reached.
            if (same_face(si.face, sj.face)) {
                unite(logParent, i, j);
                continue;
            }
            if (!coplanar(si, sj)) continue;
            if (wall_path(w, si, sj)) {
                unite(logParent, i, j);
            } else {
                g.rejectedMerges.push_back("coplanar faces area " + fixed_text(si.area, 1) + " and " +
                                           fixed_text(sj.area, 1) +
                                           " are not one flange; no wall path between them");
            }
        }
    }

    // 6. Logical flanges.
    g.flanges.clear();
    {
        const size_t n = static_cast<size_t>(ns);
        std::vector<int> rootNumber(n, -1);
        for (size_t i = 0; i < n; ++i) {
            const int r = find_flange_root(logParent, static_cast<int>(i));
            int& num = rootNumber[static_cast<size_t>(r)];
            // The first side met in a group supplies the flange's normal and origin, while the
            // area is the largest of any side in it. A sum would count both skins of a wall, and
            // the unfolding picks its root flange by this area.
            if (num < 0) {
                num = static_cast<int>(g.flanges.size());
                MvGraphFlange f;
                f.id = num;
                f.normal = xyz(sides[i].normal);
                f.origin = xyz(sides[i].origin);
                f.area = 0.0;
                g.flanges.push_back(f);
            }
            sides[i].flange = num;
            MvGraphFlange& f = g.flanges[static_cast<size_t>(num)];
            if (sides[i].area > f.area) f.area = sides[i].area;
        }
    }

    // 7. Logical bends.
    int collapsed = 0, sameWall = 0;
    g.bends.clear();
    const int nf = static_cast<int>(g.flanges.size());
    for (size_t d = 0; d < w.rawBends.size(); ++d) {
        const BendDraft& raw = w.rawBends[d];
        const int fA = sides[2 * d].flange, fB = sides[2 * d + 1].flange;
        if (fA < 0 || fA >= nf || fB < 0 || fB >= nf) continue;  // never numbered; nothing to join
        // Such a bend would join a flange to itself. It is left out but counted, because a graph
        // with only bends of this kind is reported as invalid topology.
        if (fA == fB) {
            ++sameWall;
            continue;
        }
        const gp_Vec& a = raw.sideOffsets[0];
        const gp_Vec& b = raw.sideOffsets[1];
        const double included = angle_between_deg(a, b);
        // The rotation is the supplement of the angle between the two offsets: offsets 120 degrees
        // apart mean a turn of 60, and opposite offsets mean no turn.
        const double rotation = 180.0 - included;

        bool merged = false;
        for (MvGraphBend& B : g.bends) {
            if (!((B.flangeA == fA && B.flangeB == fB) || (B.flangeA == fB && B.flangeB == fA))) continue;
            const gp_Vec bAxis = vec(B.axis);
            if (std::abs(bAxis.Dot(raw.axis)) < 0.985) continue;
            // A sharp raw bend has no radius to compare with a rounded one, so only the angles
            // decide, with supplements treated as equal and 4 degrees of slack. Otherwise the
            // radii must agree within 0.3 and the rotations within 2 degrees.
            if (raw.sharp && B.innerRadius > 0.2) {
                if (std::abs(fold_measure(B.bendRotationAngle) - fold_measure(rotation)) > 4.0) continue;
            } else {
                if (std::abs(B.innerRadius - raw.innerRadius) > 0.3) continue;
                if (std::abs(B.bendRotationAngle - rotation) > 2.0) continue;
            }
            if (bAxis.Magnitude() < 1e-9 || raw.axis.Magnitude() < 1e-9) continue;
            const gp_Vec dir = bAxis / bAxis.Magnitude();
            const gp_Vec rel(gp_Pnt(B.origin[0], B.origin[1], B.origin[2]), raw.origin);
            // Removing the part along the axis leaves the distance between the two parallel lines,
            // so bends that start at different points along one fold still match. An offset of (3,
            // 4, 10) from a z axis gives 5.
            const double s = (rel - dir * rel.Dot(dir)).Magnitude();
            if (s <= std::max(1.5 * t, 1.0)) {
                // The length and its result are replaced together, so the recorded source
                // describes the length that is kept.
                if (raw.length > B.length) {
                    B.length = raw.length;
                    B.lengthResult = raw.lengthResult;
                }
                B.lengthResult.flangeExtent = std::max(B.lengthResult.flangeExtent, raw.flangeExtent);
                B.sourceRawBendIds.push_back(static_cast<int32_t>(d));
                // The first duplicate sets the reason and later ones leave it alone. At thickness
                // 2, axes more than 0.8 apart are put down to the two skins of the sheet; closer
                // ones are told apart by sharpness and radius.
                if (B.deduplicationReason.empty()) {
                    const bool bSharp = B.type == "SHARP_BEND";
                    if (s > std::max(0.4 * t, 0.5))
                        B.deduplicationReason = "MIRRORED_INNER_OUTER_SURFACE";
                    else if (raw.sharp != bSharp)
                        B.deduplicationReason = "MIRRORED_INNER_OUTER_SURFACE";
                    else if (std::abs(B.innerRadius - raw.innerRadius) <= 0.3)
                        B.deduplicationReason = "SAME_PHYSICAL_FOLD";
                    else
                        B.deduplicationReason = "MIRRORED_INNER_OUTER_SURFACE";
                }
                ++collapsed;
                merged = true;
                break;
            }
            // The search goes on after this note, so the raw bend may still merge with a later
            // entry or become a bend of its own.
            g.rejectedMerges.push_back("parallel axes separated by " + fixed_text(s, 2) +
                                       " mm between flanges " + std::to_string(fA) + " and " +
                                       std::to_string(fB) + "; not the same physical fold");
        }
        if (merged) continue;

        MvGraphBend B;
        B.id = static_cast<int32_t>(g.bends.size());
        B.type = raw.sharp ? "SHARP_BEND" : "RADIUSED_BEND";
        B.flangeA = fA;
        B.flangeB = fB;
        B.axis = xyz(raw.axis);
        B.origin = xyz(raw.origin);
        B.length = raw.length;
        B.lengthResult = raw.lengthResult;
        if (B.lengthResult.source.empty()) {
            B.lengthResult.source = raw.sharp ? "UNKNOWN" : "CYLINDRICAL_BEND_TOPOLOGY";
            B.lengthResult.length = B.length;
            B.lengthResult.confidence = raw.sharp ? 0.2 : 0.9;
        }
        if (B.lengthResult.flangeExtent <= 0.0) B.lengthResult.flangeExtent = raw.flangeExtent;
        B.innerRadius = raw.innerRadius;
        B.outerRadius = raw.outerRadius;
        B.thickness = t;
        B.includedInsideAngle = included;
        B.bendRotationAngle = rotation;
        B.minAngle = std::min(included, rotation);
        // The sign of the triple product of both offsets and the axis. Swapping the sides or
        // reversing the axis flips it, and a product of zero counts as +1.
        B.directionSign = a.Crossed(b).Dot(raw.axis) < 0.0 ? -1 : 1;
        // The draft that created the bend stays first in this list. The unfolding reads that entry
        // to find a sharp bend's corner and searches the whole list for cylinder faces.
        B.sourceRawBendIds = {static_cast<int32_t>(d)};
        set_fold_values(B, rotation * kPi / 180.0, t, k);
        B.allowanceThickness = t;
        B.allowanceRadius = B.innerRadius;
        B.allowanceAngle = rotation;
        B.kFactor = k;
        B.kSourceRank = w.kSourceRank;
        B.kSourceWeight = w.kSourceWeight;
        std::string ev;
        if (raw.sharp) {
            ev = "SHARP_BEND: two thickness walls approach their plane intersection within " +
                 fixed_text(raw.approach, 2) +
                 " mm. No cylindrical face exists, so the inside radius is 0 and was not "
                 "estimated. bend contact " +
                 fixed_text(B.lengthResult.length, 2) + " mm source " + B.lengthResult.source +
                 "; flange extent along axis " + fixed_text(B.lengthResult.flangeExtent, 2) + " mm. ";
        } else if (!raw.foldFaces[0].IsNull()) {
            ev = "ONE_CYLINDER_FOLD: the fold's only bend face is its outer cylinder of radius " +
                 fixed_text(raw.outerRadius, 2) + " mm and its inside is a sharp edge, so the inside radius is " +
                 fixed_text(raw.innerRadius, 2) + " mm. ";
        } else if (raw.transitionFaces >= 1) {
            ev = "second flange reached across " + std::to_string(raw.transitionFaces) +
                 " transition faces; the tangent test was not relaxed. ";
        }
        ev += "unfold parameter bendRotationAngle " + fixed_text(rotation, 2) +
              " deg; includedInsideAngle " + fixed_text(included, 2) +
              " deg is the axis-to-plane angle and is not substituted";
        B.evidence = ev;
        // The flanges differ here, so the id enters each of their lists once. It must be read
        // before B is moved into the list, and it equals B's position there.
        g.flanges[static_cast<size_t>(fA)].bendIds.push_back(B.id);
        g.flanges[static_cast<size_t>(fB)].bendIds.push_back(B.id);
        g.bends.push_back(std::move(B));
    }

    // Every id read from one list into another must point into it.
    const bool valid = indices_valid(g);

    // 8. Components and topology.
    int comps = 0;
    size_t maxDegree = 0;
    if (valid) {
        std::vector<bool> seen(g.flanges.size(), false);
        for (size_t f = 0; f < g.flanges.size(); ++f) {
            maxDegree = std::max(maxDegree, g.flanges[f].bendIds.size());
            if (seen[f]) continue;
            ++comps;
            std::vector<size_t> stack{f};
            seen[f] = true;
            while (!stack.empty()) {
                const size_t x = stack.back();
                stack.pop_back();
                for (int id : g.flanges[x].bendIds) {
                    const MvGraphBend& bb = g.bends[static_cast<size_t>(id)];
                    // Steps to the flange at the other end of the bend, whichever of the two ends
                    // x is.
                    const size_t y = static_cast<size_t>(
                        bb.flangeA == static_cast<int>(x) ? bb.flangeB : bb.flangeA);
                    if (!seen[y]) {
                        seen[y] = true;
                        stack.push_back(y);
                    }
                }
            }
        }
    }
    g.components = comps;
    g.connected = !g.flanges.empty() && comps < 2;
    const int nFl = static_cast<int>(g.flanges.size());
    const int nBe = static_cast<int>(g.bends.size());
    // The order of the tests matters. Bends minus flanges plus components counts the independent
    // loops: four flanges in a ring with four bends give 4 - 4 + 1 = 1, a chain of four with three
    // bends gives 0. Two separate bends between the same two flanges also count as a loop. A
    // closed graph is reported as such even if a flange has more than two bends.
    if (nFl == 0)
        g.topology = EMPTY;
    else if (sameWall >= 1 && nBe == 0)
        g.topology = INVALID_SHEET_TOPOLOGY;
    else if (nBe - nFl + comps > 0)
        g.topology = CLOSED_SHEET_LOOP;
    else if (maxDegree > 2)
        g.topology = BRANCH;
    else
        g.topology = TREE;

    // 9. Graph note.
    g.graphNote = "raw flanges " + std::to_string(g.rawFlanges) + " bends " + std::to_string(g.rawBends) +
                  " components " + std::to_string(g.rawComponents) + "; logical flanges " +
                  std::to_string(nFl) + " bends " + std::to_string(nBe) + "; skin pairs " +
                  std::to_string(skinPairs) + "; duplicate bends collapsed " + std::to_string(collapsed) +
                  "; same-wall bends dropped " + std::to_string(sameWall);
    count_orphan_skins(w);
    if (w.orphanSkins > 0) {
        g.graphNote += "; " + std::to_string(w.orphanSkins) + " sheet-skin faces (" +
                       fixed_text(w.orphanSkinArea, 1) +
                       " mm2) belong to no logical flange and are missing from the flat pattern";
    }

    // 10. Timing and status preset.
    const double now = mv_now_ms();
    build.graphMs = now - w.graphStartMs;
    // The end of the graph stage is the start of placement; unfold_sheet_graph subtracts this
    // value to get its own time.
    w.placementStartMs = now;
    // The status follows from where the k factor came from. It is only a preset, and the two
    // checks below overwrite it when the graph cannot be unfolded.
    build.flat.status = w.kSource == DEFAULT_ESTIMATE ? ESTIMATED
                        : w.kSource == GEOMETRY        ? EXACT_GEOMETRY
                                                       : PARAMETRIC;

    // 11. Unfoldable check.
    if (!valid) {
        build.flat.status = INVALID_GEOMETRY;
        build.flat.note = "flat pattern withheld because the sheet graph holds a flange or bend index "
                          "outside its lists";
        build.placementMs = mv_now_ms() - w.placementStartMs;
        build.totalMs = mv_now_ms() - w.callStartMs;
        return false;
    }
    // Unfolding turns one flange about a bend into the plane of another, so it needs at least one
    // bend and two flanges. The timings are closed here because the caller is told not to go on.
    if (g.bends.empty() || g.flanges.size() < 2) {
        build.flat.status = INVALID_GEOMETRY;
        build.flat.note = "logical sheet graph has no unfoldable flange pair";
        build.placementMs = mv_now_ms() - w.placementStartMs;
        build.totalMs = mv_now_ms() - w.callStartMs;
        return false;
    }
    return true;
}

}  // namespace morvane
