// Bend candidates: radiused bends from coaxial cylinder pairs whose radii
// differ by the sheet thickness, and sharp bends from straight edges where a
// sheet skin meets a flange.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <BRepAdaptor_Curve.hxx>
#include <BRepAdaptor_Surface.hxx>
#include <BRep_Tool.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_ListOfShape.hxx>
#include <TopTools_MapOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Vertex.hxx>
#include <gp_Pln.hxx>
#include <gp_Vec.hxx>

#include "analysis/analysis_stages.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// A radiused bend already reported, to recognise split bend faces.
struct BendKey {
    gp_Dir axis;
    double innerRadius = 0.0;
    double outerRadius = 0.0;
    gp_Pnt point;
};

double dot(const gp_Dir& a, const gp_Dir& b) { return a.X() * b.X() + a.Y() * b.Y() + a.Z() * b.Z(); }

double degrees(double radians) { return radians * 180.0 / kPi; }

double angle_between(const gp_Dir& a, const gp_Dir& b) {
    return std::acos(std::max(-1.0, std::min(1.0, dot(a, b))));
}

// Distance of p from the line through `on` along `dir`.
double distance_from_axis(const gp_Pnt& p, const gp_Pnt& on, const gp_Dir& dir) {
    return gp_Vec(on, p).Crossed(gp_Vec(dir)).Magnitude();
}

// p − origin with its component along a removed.
gp_Vec lateral(const gp_Pnt& p, const gp_Pnt& origin, const gp_Dir& a) {
    const gp_Vec v(origin, p);
    return v - gp_Vec(a) * v.Dot(gp_Vec(a));
}

std::string fixed(double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

MvVec3 vec3(const gp_XYZ& v) { return {v.X(), v.Y(), v.Z()}; }

// The plane of a face, when it is one; `normal` points away from the
// material (the plane's axis, reversed on a reversed face).
bool face_plane(const TopoDS_Face& face, gp_Dir& normal) {
    BRepAdaptor_Surface surf(face, Standard_False);
    if (surf.GetType() != GeomAbs_Plane) return false;
    normal = surf.Plane().Axis().Direction();
    if (face.Orientation() == TopAbs_REVERSED) normal.Reverse();
    return true;
}

// Cylinder pairs q < s along i's axis with the radii of this bend: the
// corners of a closed profile. More than three distinct lateral positions
// make the pair one of a family of tube corners rather than a bend.
bool in_corner_family(const std::vector<CylFace>& cyls, const CylFace& ci, double rmin, double rmax,
                      double t) {
    const double minSpan = std::max(3.0 * t, 8.0);
    auto along = [&](const CylFace& c) {
        return c.axialSpan >= minSpan && std::abs(dot(c.axis, ci.axis)) >= 0.985 &&
               (std::abs(c.radius - rmin) <= 0.15 || std::abs(c.radius - rmax) <= 0.15);
    };
    std::vector<gp_Vec> mids;
    for (size_t q = 0; q < cyls.size(); ++q) {
        if (!along(cyls[q])) continue;
        for (size_t s = q + 1; s < cyls.size(); ++s) {
            if (!along(cyls[s])) continue;
            const double lo = std::min(cyls[q].radius, cyls[s].radius);
            const double hi = std::max(cyls[q].radius, cyls[s].radius);
            if (std::abs(lo - rmin) > 0.15 || std::abs(hi - rmax) > 0.15) continue;
            if (std::abs((hi - lo) - t) > 0.25) continue;
            if (distance_from_axis(cyls[s].axisPoint, cyls[q].axisPoint, cyls[q].axis) > 0.7)
                continue;
            const gp_Pnt m((cyls[q].axisPoint.XYZ() + cyls[s].axisPoint.XYZ()) * 0.5);
            const gp_Vec lm = lateral(m, ci.axisPoint, ci.axis);
            bool near = false;
            for (const gp_Vec& o : mids)
                if ((o - lm).Magnitude() < 1.0) near = true;
            if (!near) mids.push_back(lm);
        }
    }
    return mids.size() > 3;
}

struct PlanarNeighbours {
    int count = 0;
    int normals = 0;
    gp_Dir first;
    gp_Dir second;
};

// The plane faces next to a bend's inner cylinder that lie across its axis.
PlanarNeighbours planar_neighbours(const AnalysisWork& w, const CylFace& inner, const gp_Dir& axis) {
    std::vector<TopoDS_Face> seen;
    for (TopExp_Explorer ex(inner.face, TopAbs_EDGE); ex.More(); ex.Next()) {
        if (!w.edgeFaces.Contains(ex.Current())) continue;
        for (const TopoDS_Shape& s : w.edgeFaces.FindFromKey(ex.Current())) {
            if (s.IsSame(inner.face)) continue;
            bool known = false;
            for (const TopoDS_Face& f : seen)
                if (f.IsSame(s)) known = true;
            if (!known) seen.push_back(TopoDS::Face(s));
        }
    }
    PlanarNeighbours nb;
    for (const TopoDS_Face& f : seen) {
        gp_Dir n;
        if (!face_plane(f, n)) continue;
        if (std::abs(dot(n, axis)) > 0.5) continue;
        ++nb.count;
        if (nb.normals == 0) {
            nb.first = n;
            nb.normals = 1;
        } else if (nb.normals == 1 && std::abs(dot(n, nb.first)) < 0.98) {
            // The first neighbour that is not parallel to the first one, so a
            // flange split into several faces does not hide the other flange.
            nb.second = n;
            nb.normals = 2;
        }
    }
    return nb;
}

// Largest minus smallest p · dir over the face's vertex points.
double extent_along(const TopoDS_Face& face, const gp_Dir& dir) {
    bool any = false;
    double lo = 0.0, hi = 0.0;
    const gp_Vec d(dir);
    for (TopExp_Explorer vx(face, TopAbs_VERTEX); vx.More(); vx.Next()) {
        const double s = gp_Vec(BRep_Tool::Pnt(TopoDS::Vertex(vx.Current())).XYZ()).Dot(d);
        if (!any || s < lo) lo = s;
        if (!any || s > hi) hi = s;
        any = true;
    }
    return any ? hi - lo : 0.0;
}

}  // namespace

void find_bend_candidates(AnalysisWork& w, MvAnalysis& a) {
    const double t = w.t;
    const std::vector<CylFace>& cyls = w.cyls;
    std::vector<BendKey> keys;
    double largestOverlap = 0.0;

    for (size_t i = 0; i < cyls.size(); ++i) {
        const CylFace& ci = cyls[i];
        if (t > 0.0 && ci.axialSpan < std::max(3.0 * t, 8.0)) continue;
        for (size_t j = i + 1; j < cyls.size(); ++j) {
            const CylFace& cj = cyls[j];
            const double rmin = std::min(ci.radius, cj.radius);
            const double rmax = std::max(ci.radius, cj.radius);
            const double dr = rmax - rmin;
            if (std::abs(dot(ci.axis, cj.axis)) < 0.985) continue;
            if (dr < 0.2 || (t > 0.0 && std::abs(dr - t) > 0.25)) continue;
            if (distance_from_axis(cj.axisPoint, ci.axisPoint, ci.axis) > 0.7) continue;
            const double overlap = std::min(ci.axialSpan, cj.axialSpan);
            if (overlap < std::max(2.0 * t, 8.0)) continue;

            if (a.closedProfile) {
                if (std::abs(dot(w.profileAxis, ci.axis)) > 0.98) continue;
                if (in_corner_family(cyls, ci, rmin, rmax, t)) continue;
            }
            largestOverlap = std::max(largestOverlap, overlap);

            bool duplicate = false;
            for (const BendKey& k : keys) {
                if (std::abs(dot(k.axis, ci.axis)) <= 0.98) continue;
                if (std::abs(k.innerRadius - rmin) > 0.15 || std::abs(k.outerRadius - rmax) > 0.15)
                    continue;
                const gp_Vec e(k.point, ci.axisPoint);
                if (std::abs(e.Dot(gp_Vec(ci.axis))) >= overlap) continue;
                if (e.Crossed(gp_Vec(ci.axis)).Magnitude() >= 1.0) continue;
                duplicate = true;
                break;
            }
            if (duplicate) continue;
            keys.push_back({ci.axis, rmin, rmax, ci.axisPoint});

            const CylFace& inner = ci.radius <= cj.radius ? ci : cj;
            const PlanarNeighbours nb = planar_neighbours(w, inner, ci.axis);
            double angle = 0.0, confidence = 0.0;
            if (nb.normals == 2) {
                // Both normals point away from the material of faces on the
                // same side of the sheet, so their angle is the bend angle.
                angle = angle_between(nb.first, nb.second);
                confidence = 0.9;
            } else {
                angle = inner.angularSpan;
                confidence = 0.7;
            }

            MvBendCandidate b;
            b.innerRadius = rmin;
            b.outerRadius = rmax;
            b.radiused = 1;
            b.point = vec3(ci.axisPoint.XYZ());
            b.axis = vec3(ci.axis.XYZ());
            b.angle = degrees(angle);
            b.adjacentPlanes = nb.count;
            b.confidence = confidence;
            b.evidence = "koaxiales Zylinderpaar, Radiendifferenz " + fixed(dr, 2) +
                         " mm, axiale Überdeckung " + fixed(overlap, 2) + " mm";
            a.bends.push_back(b);
        }
    }
    const size_t radiusedCount = a.bends.size();

    if (!w.anyCluster || t <= 0.0) return;

    // Sheet-skin faces of the leading thickness cluster: the flanges.
    TopTools_MapOfShape skinFaces;
    for (size_t i = 0; i < w.planes.size() && i < w.skin.size(); ++i)
        if (w.skin[i]) skinFaces.Add(w.planes[i].face);

    const gp_Dir& N = w.sheetNormal;
    std::vector<double> sharpLengths;  // edge length of each sharp candidate
    const double minLength = std::max(4.0 * t, 12.0);
    for (TopExp_Explorer ex(w.shape, TopAbs_EDGE); ex.More(); ex.Next()) {
        const TopoDS_Edge& edge = TopoDS::Edge(ex.Current());
        if (BRep_Tool::Degenerated(edge)) continue;
        BRepAdaptor_Curve curve(edge);
        if (curve.GetType() != GeomAbs_Line) continue;
        const double L = std::abs(curve.LastParameter() - curve.FirstParameter());
        const gp_Dir d = curve.Line().Direction();
        if (L < minLength) continue;
        if (a.closedProfile && std::abs(dot(d, w.profileAxis)) > 0.98) continue;
        if (largestOverlap > 0.0 && L < 0.25 * largestOverlap) continue;

        if (!w.edgeFaces.Contains(edge)) continue;
        const TopTools_ListOfShape& faces = w.edgeFaces.FindFromKey(edge);
        if (faces.Extent() != 2) continue;
        const TopoDS_Face A = TopoDS::Face(faces.First());
        const TopoDS_Face B = TopoDS::Face(faces.Last());
        gp_Dir nA, nB;
        if (!face_plane(A, nA) || !face_plane(B, nB)) continue;
        if (std::abs(dot(nA, nB)) > 0.5) continue;
        // Both normals point away from the material, so at the inner or the
        // outer corner of the fold their angle is the bend angle.
        const double angle = degrees(angle_between(nA, nB));

        // One face is a skin across the sheet normal; the other is a flange
        // that rises along it by more than 2.5 t. Both must be skins of the
        // sheet (faces of the leading thickness cluster): the end faces of
        // an extruded part meet the skins at right angles too, and a leg's
        // end cap lies across the normal, but neither is a flange.
        if (!skinFaces.Contains(A) || !skinFaces.Contains(B)) continue;
        const bool aSkin = std::abs(dot(nA, N)) > 0.95, bSkin = std::abs(dot(nB, N)) > 0.95;
        bool flange = false;
        if (aSkin && !bSkin)
            flange = extent_along(B, N) > 2.5 * t;
        else if (bSkin && !aSkin)
            flange = extent_along(A, N) > 2.5 * t;
        if (!flange) continue;

        bool onRadiused = false;
        for (size_t k = 0; k < radiusedCount; ++k) {
            const MvBendCandidate& r = a.bends[k];
            const gp_Vec ax(r.axis[0], r.axis[1], r.axis[2]);
            if (ax.Magnitude() > 0.0 && std::abs(gp_Dir(ax).Dot(d)) > 0.95) onRadiused = true;
        }
        if (onRadiused) continue;

        MvBendCandidate b;
        b.radiused = 0;
        b.point = vec3(curve.Value(curve.FirstParameter()).XYZ());
        b.axis = vec3(d.XYZ());
        b.angle = angle;
        b.adjacentPlanes = 2;
        b.confidence = 0.72;
        b.evidence = "scharfe Kante zwischen Blechhaut und Flansch, Länge " + fixed(L, 1) +
                     " mm, kein Zylinder";

        bool duplicate = false;
        for (size_t k = radiusedCount; k < a.bends.size(); ++k) {
            MvBendCandidate& s = a.bends[k];
            double& sLength = sharpLengths[k - radiusedCount];
            const gp_Vec ax(s.axis[0], s.axis[1], s.axis[2]);
            if (std::abs(gp_Dir(ax).Dot(d)) > 0.98 && std::abs(s.angle - angle) <= 3.0) {
                // Parallel edges of one fold (inner and outer corner, or the
                // same edge seen from its second face) give one candidate; it
                // keeps the longest edge whatever order the edges come in.
                duplicate = true;
                if (L > sLength + 1e-9) {
                    s = b;
                    sLength = L;
                }
                break;
            }
        }
        if (!duplicate) {
            a.bends.push_back(b);
            sharpLengths.push_back(L);
        }
    }
}
