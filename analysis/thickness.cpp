// Sheet thickness from opposed parallel plane faces: pair scores, clusters of
// near-equal separations, the sheet normal, the sheet-skin faces and the
// thickness candidates with their confidence and evidence.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <BRepBndLib.hxx>
#include <Bnd_Box.hxx>
#include <TopLoc_Location.hxx>
#include <gp.hxx>
#include <gp_Ax3.hxx>
#include <gp_Trsf.hxx>
#include <gp_Vec.hxx>

#include "analysis/analysis_stages.h"

namespace {

// One accepted pair of opposed plane faces.
struct PairScore {
    double separation = 0.0;
    double weight = 0.0;
    int first = 0;   // earlier face in the plane table
    int second = 0;  // later face
};

// Pairs of near-equal separation.
struct Cluster {
    double mean = 0.0;   // running mean of the separations; decides who joins
    double value = 0.0;  // the cluster's thickness: area-weighted median
    double area = 0.0;
    int count = 0;
    std::vector<int> members;  // indices into the pair list, in joining order
};

// Slack on the separation bounds (mm) for the rounding of turned geometry.
constexpr double kBoundSlack = 1e-6;
// The confidence of a separation the body cannot hold: below the 0.5 that
// any reader of a thickness trusts.
constexpr double kMaxDoubtedConfidence = 0.2;

double dot(const gp_Dir& a, const gp_Dir& b) { return a.X() * b.X() + a.Y() * b.Y() + a.Z() * b.Z(); }

std::vector<PairScore> opposed_pairs(const std::vector<PlaneFace>& planes) {
    std::vector<PairScore> pairs;
    const int n = static_cast<int>(planes.size());
    for (int i = 0; i < n; ++i) {
        const PlaneFace& a = planes[i];
        for (int j = i + 1; j < n; ++j) {
            const PlaneFace& b = planes[j];
            if (dot(a.normal, b.normal) > -0.985) continue;
            const double d = std::abs(gp_Vec(b.origin, a.origin).Dot(gp_Vec(b.normal)));
            // The bounds hold to within a rounding error, so a wall 40 mm
            // wide measures alike wherever the part lies.
            if (d < 0.2 - kBoundSlack || d > 40.0 + kBoundSlack) continue;
            const PlaneFrame& fr = a.frame;
            const PlaneBounds ba = bounds_of(a.outline, a.origin, fr.u, fr.v);
            const PlaneBounds bb = bounds_of(b.outline, a.origin, fr.u, fr.v);
            const double wu = std::min(ba.uMax, bb.uMax) - std::max(ba.uMin, bb.uMin);
            const double wv = std::min(ba.vMax, bb.vMax) - std::max(ba.vMin, bb.vMin);
            const double overlap = (wu > 0.0 && wv > 0.0) ? wu * wv : 0.0;
            const double smaller = std::min(a.area, b.area);
            if (smaller < 1.0 || overlap < 0.25 * smaller) continue;
            pairs.push_back({d, std::min(smaller, overlap), i, j});
        }
    }
    return pairs;
}

// True when cluster a ranks before cluster b: clearly larger area first, and
// among areas within 1 mm2 of each other the one with more pairs first.
bool ranks_before(const Cluster& a, const Cluster& b) {
    const double diff = std::abs(a.area - b.area);
    if (diff > 1.0) return a.area > b.area;
    return a.count > b.count;
}

// The separation that half the members' weight lies at or below: a field of
// many small pairs a little off the sheet (shallow pockets, vents, embossed
// marks) cannot move it while the sheet's own pairs carry most of the area.
// When the halves split exactly between two members, their midpoint.
double weighted_median(const std::vector<PairScore>& pairs, const std::vector<int>& members) {
    std::vector<int> order(members);
    std::stable_sort(order.begin(), order.end(), [&](int x, int y) {
        return pairs[x].separation < pairs[y].separation;
    });
    double total = 0.0;
    for (int k : order) total += pairs[k].weight;
    if (!(total > 0.0)) return pairs[order[order.size() / 2]].separation;
    const double half = 0.5 * total;
    const double tie = 1e-9 * total;
    double below = 0.0;
    for (size_t i = 0; i < order.size(); ++i) {
        below += pairs[order[i]].weight;
        if (below < half - tie) continue;
        if (below <= half + tie && i + 1 < order.size())
            return 0.5 * (pairs[order[i]].separation + pairs[order[i + 1]].separation);
        return pairs[order[i]].separation;
    }
    return pairs[order.back()].separation;
}

std::vector<Cluster> cluster_pairs(const std::vector<PairScore>& pairs) {
    std::vector<int> order(pairs.size());
    for (size_t k = 0; k < order.size(); ++k) order[k] = static_cast<int>(k);
    // Stable, so pairs of equal separation keep the order of the plane table.
    std::stable_sort(order.begin(), order.end(), [&](int x, int y) {
        return pairs[x].separation < pairs[y].separation;
    });

    std::vector<Cluster> clusters;
    for (int k : order) {
        const PairScore& p = pairs[k];
        if (!clusters.empty() && std::abs(clusters.back().mean - p.separation) <= 0.08) {
            Cluster& c = clusters.back();
            c.mean = (c.mean * c.count + p.separation) / (c.count + 1);
            c.area += p.weight;
            ++c.count;
            c.members.push_back(k);
        } else {
            clusters.push_back({p.separation, p.separation, p.weight, 1, {k}});
        }
    }
    for (Cluster& c : clusters) c.value = weighted_median(pairs, c.members);

    // The ranking tolerates area differences up to 1 mm2, so it is not a
    // strict weak ordering (two clusters may each tie with a third but not
    // with each other) and must not be handed to std::sort. Order by area
    // first, which is one, then let a stable insertion pass move a cluster
    // ahead of a neighbour only when it ranks before it; as every move
    // needs that direct comparison, no cluster ever ends up behind one whose
    // area is more than 1 mm2 smaller.
    std::stable_sort(clusters.begin(), clusters.end(),
                     [](const Cluster& x, const Cluster& y) { return x.area > y.area; });
    for (size_t i = 1; i < clusters.size(); ++i) {
        for (size_t j = i; j > 0 && ranks_before(clusters[j], clusters[j - 1]); --j)
            std::swap(clusters[j], clusters[j - 1]);
    }
    return clusters;
}

// Number of coaxial cylinder pairs whose radius difference equals `value`.
int confirming_cylinder_pairs(const std::vector<CylFace>& cyls, const gp_Dir& n, double value) {
    int count = 0;
    const size_t m = cyls.size();
    for (size_t a = 0; a < m; ++a) {
        const CylFace& ca = cyls[a];
        if (std::abs(dot(ca.axis, n)) > 0.35 || ca.axialSpan < 3.0 * value) continue;
        for (size_t b = a + 1; b < m; ++b) {
            const CylFace& cb = cyls[b];
            if (std::abs(dot(ca.axis, cb.axis)) < 0.98) continue;
            const double dr = std::abs(ca.radius - cb.radius);
            if (dr < 0.05 || std::abs(dr - value) > 0.08) continue;
            const gp_Vec e(ca.axisPoint, cb.axisPoint);
            const double off = e.Crossed(gp_Vec(ca.axis)).Magnitude();
            if (off > 0.6) continue;
            ++count;
        }
    }
    return count;
}

std::string fixed(double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

std::string evidence_text(int pairs, double area, int cylinderPairs, bool leading) {
    std::string s = std::to_string(pairs);
    s += " parallele Flächenpaare mit entgegengesetzter Normale, überdeckte Fläche ";
    s += fixed(area, 2);
    s += " mm2";
    if (cylinderPairs < 1) {
        s += ", keine koaxiale Biegerundung mit dieser Differenz";
    } else {
        s += ", ";
        s += std::to_string(cylinderPairs);
        s += " koaxiale Zylinderpaare mit derselben Radiendifferenz";
    }
    if (!leading) s += ", kleinere Fläche als der führende Kandidat";
    return s;
}

// The smallest side of the body's box in a frame of its own: the sheet
// normal, the normal of the largest plane face across it (made square to the
// normal) and the third axis square to both. The frame turns with the part,
// so the box does not depend on how the part lies in space. The box holds
// the whole body (the mesh's deflection and the tolerances included), so no
// sheet of the body is thicker than its smallest side. 0 when there is no
// box.
double smallest_body_side(const TopoDS_Shape& shape, const gp_Dir& n,
                          const std::vector<PlaneFace>& planes) {
    const PlaneFace* across = nullptr;
    for (const PlaneFace& pf : planes)
        if (std::abs(dot(pf.normal, n)) < 0.9 && (across == nullptr || pf.area > across->area))
            across = &pf;
    gp_Vec second = across != nullptr ? gp_Vec(across->normal) : gp_Vec(plane_frame(n).u);
    second -= gp_Vec(n) * second.Dot(gp_Vec(n));
    if (second.Magnitude() < 1e-9) second = gp_Vec(plane_frame(n).u);
    const gp_Ax3 frame(gp::Origin(), n, gp_Dir(second));
    gp_Trsf toFrame;
    toFrame.SetTransformation(frame);  // world coordinates into the frame's
    Bnd_Box box;
    BRepBndLib::Add(shape.Moved(TopLoc_Location(toFrame)), box, Standard_True);
    if (box.IsVoid()) return 0.0;
    double x0, y0, z0, x1, y1, z1;
    box.Get(x0, y0, z0, x1, y1, z1);
    return std::min({x1 - x0, y1 - y0, z1 - z0});
}

}  // namespace

void find_thickness(AnalysisWork& w, MvAnalysis& a) {
    w.t = 0.0;
    w.anyCluster = false;
    w.skin.assign(w.planes.size(), false);
    w.skinNormals.clear();

    const std::vector<PairScore> pairs = opposed_pairs(w.planes);
    const std::vector<Cluster> clusters = cluster_pairs(pairs);
    if (clusters.empty()) return;
    w.anyCluster = true;

    // Sheet normal: the first face of the heaviest pair of the leading
    // cluster; on equal weights the earlier member stays.
    const Cluster& lead = clusters.front();
    int best = lead.members.front();
    for (int k : lead.members)
        if (pairs[k].weight > pairs[best].weight) best = k;
    const gp_Dir n = w.planes[pairs[best].first].normal;
    w.sheetNormal = n;
    a.sheetNormal = {n.X(), n.Y(), n.Z()};
    a.sheetNormalKnown = 1;

    for (int k : lead.members) {
        w.skin[pairs[k].first] = true;
        w.skin[pairs[k].second] = true;
    }
    for (size_t i = 0; i < w.planes.size(); ++i) {
        if (!w.skin[i]) continue;
        const gp_Dir& ni = w.planes[i].normal;
        bool known = false;
        for (const gp_Dir& s : w.skinNormals)
            if (std::abs(dot(s, ni)) > 0.995) known = true;
        if (!known) w.skinNormals.push_back(ni);
    }

    double total = 0.0;
    for (const Cluster& c : clusters) total += c.area;
    const double smallestSide = smallest_body_side(w.shape, n, w.planes);
    const size_t limit = std::min<size_t>(clusters.size(), 8);
    for (size_t k = 0; k < limit; ++k) {
        const Cluster& c = clusters[k];
        MvThicknessCandidate cand;
        cand.value = c.value;
        cand.pairs = c.count;
        cand.area = c.area;
        cand.cylinderPairs = confirming_cylinder_pairs(w.cyls, n, c.value);
        const double base = total > 1.0 ? 0.45 + 0.4 * c.area / total : 0.45;
        const double bonus = cand.cylinderPairs >= 1 ? 0.1 : 0.0;
        cand.confidence = std::min(base + bonus, 0.99);
        cand.evidence = evidence_text(cand.pairs, cand.area, cand.cylinderPairs, k == 0);
        // Two faces farther apart than the body is thin somewhere are two
        // walls of the part, not the two skins of one sheet (a part made of a
        // sheet thinner than the pairs' lower bound).
        if (smallestSide > 0.0 && cand.value > smallestSide) {
            cand.confidence = std::min(cand.confidence, kMaxDoubtedConfidence);
            cand.evidence += ", dicker als der Körper an seiner schmalsten Stelle (" +
                             fixed(smallestSide, 2) + " mm)";
            cand.withheld = "the thickness " + fixed(cand.value, 3) +
                            " mm is larger than the body's smallest extent of " +
                            fixed(smallestSide, 3) + " mm";
        }
        a.thicknessCandidates.push_back(cand);
    }
    a.selectedThickness = 0;
    w.t = a.thicknessCandidates.front().value;
}

void record_normal_extents(AnalysisWork& w, MvAnalysis&) {
    if (!w.anyCluster) return;
    const gp_Vec n(w.sheetNormal);
    for (PlaneFace& pf : w.planes) {
        if (pf.outline.empty()) {
            pf.normalExtent = 0.0;
            continue;
        }
        double lo = 0.0, hi = 0.0;
        for (size_t k = 0; k < pf.outline.size(); ++k) {
            const double s = gp_Vec(pf.outline[k].XYZ()).Dot(n);
            if (k == 0 || s < lo) lo = s;
            if (k == 0 || s > hi) hi = s;
        }
        pf.normalExtent = hi - lo;
    }
}
