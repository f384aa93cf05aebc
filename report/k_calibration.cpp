// The span of a DXF companion's blank and the k-factor calibration of the
// flat pattern against it.
#include <algorithm>
#include <cmath>
#include <vector>

#include "report/report_records.h"

using namespace morvane;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Finest and coarsest angular step (degrees) of the arc samples that give
// the candidate directions of the rotated rectangle, and the most samples
// taken in all.
constexpr double kSampleStepDeg = 2.0;
constexpr size_t kMaxSamples = 2000000;
// A rotated rectangle replaces the axis-aligned box only when its area is
// smaller by more than this fraction.
constexpr double kRotatedGain = 1e-7;
// Exact evaluations of the best candidate directions, and of the golden
// section around the best of them.
constexpr size_t kCandidates = 16;
constexpr int kRefineSteps = 48;

// Calibration constants.
constexpr double kProbeK = 0.3;
constexpr double kMinDelta = 1e-9;
constexpr double kMinK = 0.05;
constexpr double kMaxK = 0.95;
constexpr double kMaxResidualMm = 0.25;

struct P2 {
    double x = 0.0;
    double y = 0.0;
};

bool finite_point(const MvPoint3& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

bool is_circle(const MvEdge& e) { return e.kind == MV_EDGE_CIRCLE && e.hasCenter; }
bool is_arc(const MvEdge& e) { return e.kind == MV_EDGE_ARC && e.hasCenter && e.hasSweep; }

// Edges the span can use: every point it reads is a finite number.
bool usable(const MvEdge& e) {
    if (is_circle(e)) return finite_point(e.center) && std::isfinite(e.radius);
    if (!finite_point(e.start) || !finite_point(e.end)) return false;
    if (is_arc(e))
        return finite_point(e.center) && std::isfinite(e.radius) && std::isfinite(e.sweepDeg);
    return true;
}

double reduce360(double a) {
    a = std::fmod(a, 360.0);
    if (a < 0.0) a += 360.0;
    return a;
}

// Angle of an arc's start seen from its centre, in [0, 360).
double start_angle(const MvEdge& e) {
    return reduce360(std::atan2(e.start.y - e.center.y, e.start.x - e.center.x) * 180.0 / kPi);
}

// Whether the direction `deg` lies on the arc.
bool on_arc(const MvEdge& e, double a0, double deg) {
    return reduce360(deg - a0) <= e.sweepDeg;
}

struct Box {
    double minX = 1e300, maxX = -1e300, minY = 1e300, maxY = -1e300;
    void add(double x, double y) {
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    double w() const { return maxX - minX; }
    double h() const { return maxY - minY; }
};

// Extents of the edges along u = (cos t, sin t) and v = (-sin t, cos t);
// arcs and circles contribute their exact extreme points.
Box extents_at(const std::vector<const MvEdge*>& edges, double t) {
    const double c = std::cos(t), s = std::sin(t);
    const double tDeg = t * 180.0 / kPi;
    Box b;
    auto add = [&](double x, double y) { b.add(x * c + y * s, -x * s + y * c); };
    for (const MvEdge* e : edges) {
        if (is_circle(*e)) {
            const double cu = e->center.x * c + e->center.y * s;
            const double cv = -e->center.x * s + e->center.y * c;
            b.add(cu - e->radius, cv - e->radius);
            b.add(cu + e->radius, cv + e->radius);
            continue;
        }
        add(e->start.x, e->start.y);
        add(e->end.x, e->end.y);
        if (!is_arc(*e)) continue;
        const double a0 = start_angle(*e);
        for (int q = 0; q < 4; ++q) {
            const double deg = tDeg + 90.0 * q;
            if (!on_arc(*e, a0, deg)) continue;
            const double r = deg * kPi / 180.0;
            add(e->center.x + e->radius * std::cos(r), e->center.y + e->radius * std::sin(r));
        }
    }
    return b;
}

double area_at(const std::vector<const MvEdge*>& edges, double t) {
    const Box b = extents_at(edges, t);
    return b.w() * b.h();
}

double cross(const P2& o, const P2& a, const P2& b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Convex hull, counter-clockwise, without collinear points.
std::vector<P2> convex_hull(std::vector<P2> pts) {
    std::sort(pts.begin(), pts.end(),
              [](const P2& a, const P2& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    pts.erase(std::unique(pts.begin(), pts.end(),
                          [](const P2& a, const P2& b) { return a.x == b.x && a.y == b.y; }),
              pts.end());
    if (pts.size() < 3) return pts;
    std::vector<P2> h(2 * pts.size());
    size_t k = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
        while (k >= 2 && cross(h[k - 2], h[k - 1], pts[i]) <= 0) --k;
        h[k++] = pts[i];
    }
    for (size_t i = pts.size() - 1, t = k + 1; i > 0; --i) {
        while (k >= t && cross(h[k - 2], h[k - 1], pts[i - 1]) <= 0) --k;
        h[k++] = pts[i - 1];
    }
    h.resize(k - 1);
    return h;
}

// Points of the drawing: ends of every edge and samples along arcs and
// circles, for the hull that proposes the rectangle's directions.
std::vector<P2> sample_points(const std::vector<const MvEdge*>& edges) {
    double totalSweep = 0.0;
    for (const MvEdge* e : edges)
        if (is_circle(*e))
            totalSweep += 360.0;
        else if (is_arc(*e))
            totalSweep += std::min(std::fabs(e->sweepDeg), 360.0);
    const double step = std::max(kSampleStepDeg, totalSweep / double(kMaxSamples));
    std::vector<P2> pts;
    for (const MvEdge* e : edges) {
        if (is_circle(*e) || is_arc(*e)) {
            const double a0 = is_circle(*e) ? 0.0 : start_angle(*e);
            const double sweep = is_circle(*e) ? 360.0 : std::min(std::fabs(e->sweepDeg), 360.0);
            const int n = std::max(1, int(std::ceil(sweep / step)));
            for (int i = 0; i <= n; ++i) {
                const double r = (a0 + sweep * i / n) * kPi / 180.0;
                pts.push_back({e->center.x + e->radius * std::cos(r),
                               e->center.y + e->radius * std::sin(r)});
            }
        }
        if (!is_circle(*e)) {
            pts.push_back({e->start.x, e->start.y});
            pts.push_back({e->end.x, e->end.y});
        }
    }
    return pts;
}

struct Candidate {
    double area;
    double angle;  // radians, in [0, pi/2)
};

// Rotating calipers over the hull: the area of the enclosing rectangle with
// one side along each hull edge.
std::vector<Candidate> hull_candidates(const std::vector<P2>& hull) {
    std::vector<Candidate> out;
    const size_t n = hull.size();
    if (n < 3) return out;
    auto dot = [](const P2& p, double ux, double uy) { return p.x * ux + p.y * uy; };
    size_t j = 0, k = 0, l = 0;
    for (size_t i = 0; i < n; ++i) {
        const P2& p = hull[i];
        const P2& q = hull[(i + 1) % n];
        const double len = std::hypot(q.x - p.x, q.y - p.y);
        if (!(len > 0.0)) continue;
        const double ux = (q.x - p.x) / len, uy = (q.y - p.y) / len;
        const double nx = -uy, ny = ux;
        if (out.empty()) {
            for (size_t m = 0; m < n; ++m) {
                if (dot(hull[m], ux, uy) > dot(hull[j], ux, uy)) j = m;
                if (dot(hull[m], nx, ny) > dot(hull[k], nx, ny)) k = m;
                if (dot(hull[m], ux, uy) < dot(hull[l], ux, uy)) l = m;
            }
        } else {
            for (size_t s = 0; s < n && dot(hull[(j + 1) % n], ux, uy) > dot(hull[j], ux, uy); ++s)
                j = (j + 1) % n;
            for (size_t s = 0; s < n && dot(hull[(k + 1) % n], nx, ny) > dot(hull[k], nx, ny); ++s)
                k = (k + 1) % n;
            for (size_t s = 0; s < n && dot(hull[(l + 1) % n], ux, uy) < dot(hull[l], ux, uy); ++s)
                l = (l + 1) % n;
        }
        const double width = dot(hull[j], ux, uy) - dot(hull[l], ux, uy);
        const double height = dot(hull[k], nx, ny) - dot(p, nx, ny);
        double angle = std::fmod(std::atan2(uy, ux), kPi / 2.0);
        if (angle < 0.0) angle += kPi / 2.0;
        out.push_back({width * height, angle});
    }
    return out;
}

// The direction of the smallest enclosing rectangle; `area` receives its
// exact area.
double min_area_direction(const std::vector<const MvEdge*>& edges, double& area) {
    const std::vector<P2> hull = convex_hull(sample_points(edges));
    if (hull.size() == 2) {
        // Every point on one line: the rectangle along it has no width.
        double t = std::fmod(std::atan2(hull[1].y - hull[0].y, hull[1].x - hull[0].x), kPi / 2.0);
        if (t < 0.0) t += kPi / 2.0;
        area = area_at(edges, t);
        return t;
    }
    std::vector<Candidate> cands = hull_candidates(hull);
    std::sort(cands.begin(), cands.end(),
              [](const Candidate& a, const Candidate& b) { return a.area < b.area; });
    double bestT = 0.0;
    double best = area_at(edges, 0.0);
    std::vector<double> tried;
    for (const Candidate& c : cands) {
        if (tried.size() >= kCandidates) break;
        bool seen = false;
        for (double t : tried)
            if (std::fabs(t - c.angle) < 1e-12) seen = true;
        if (seen) continue;
        tried.push_back(c.angle);
        const double a = area_at(edges, c.angle);
        if (a < best) {
            best = a;
            bestT = c.angle;
        }
    }
    // Where the rectangle rests on arcs its best direction lies between the
    // sampled ones: a golden section around the best candidate finds it.
    const double span = kSampleStepDeg * kPi / 180.0;
    double lo = bestT - span, hi = bestT + span;
    const double g = (std::sqrt(5.0) - 1.0) / 2.0;
    double x1 = hi - g * (hi - lo), x2 = lo + g * (hi - lo);
    double f1 = area_at(edges, x1), f2 = area_at(edges, x2);
    for (int i = 0; i < kRefineSteps; ++i) {
        if (f1 < best) best = f1, bestT = x1;
        if (f2 < best) best = f2, bestT = x2;
        if (f1 < f2) {
            hi = x2;
            x2 = x1;
            f2 = f1;
            x1 = hi - g * (hi - lo);
            f1 = area_at(edges, x1);
        } else {
            lo = x1;
            x1 = x2;
            f1 = f2;
            x2 = lo + g * (hi - lo);
            f2 = area_at(edges, x2);
        }
    }
    area = best;
    return bestT;
}

}  // namespace

DxfBlankSpan measure_blank_span(const MvGeometryModel& model) {
    DxfBlankSpan span;
    std::vector<const MvEdge*> edges;
    edges.reserve(model.edges.size());
    for (const MvEdge& e : model.edges)
        if (usable(e)) edges.push_back(&e);

    // The axis-aligned box, with the quadrant points of arcs and circles.
    Box box;
    for (const MvEdge* e : edges) {
        if (is_circle(*e)) {
            box.add(e->center.x - e->radius, e->center.y - e->radius);
            box.add(e->center.x + e->radius, e->center.y + e->radius);
            continue;
        }
        box.add(e->start.x, e->start.y);
        box.add(e->end.x, e->end.y);
        if (!is_arc(*e)) continue;
        const double a0 = start_angle(*e);
        for (double deg : {0.0, 90.0, 180.0, 270.0}) {
            if (!on_arc(*e, a0, deg)) continue;
            const double r = deg * kPi / 180.0;
            box.add(e->center.x + e->radius * std::cos(r), e->center.y + e->radius * std::sin(r));
        }
    }
    if (edges.size() < 3 || !(box.minX < box.maxX) || !(box.minY < box.maxY)) return span;

    double w = box.w(), h = box.h();
    double rotatedArea = 0.0;
    const double t = min_area_direction(edges, rotatedArea);
    if (rotatedArea < w * h * (1.0 - kRotatedGain)) {
        const Box r = extents_at(edges, t);
        w = r.w();
        h = r.h();
    }
    const double longer = std::max(w, h), shorter = std::min(w, h);
    // Edges that all lie on one slanted line enclose no blank.
    if (!(shorter > 1e-9 * std::max(1.0, longer)) || !std::isfinite(longer)) return span;
    span.valid = true;
    span.longMm = longer;
    span.shortMm = shorter;
    return span;
}

KCalibration calibrate_k_factor(const char* stepPath, const MvFlatBuild& first,
                                const DxfBlankSpan& span, MvFlatBuilder build) {
    KCalibration cal;
    if (!span.valid) {
        cal.calibrationNote = "companion DXF has too few entities for a blank span";
        return cal;
    }
    if (first.graph.bends.empty()) {
        cal.calibrationNote = "no bend in the sheet graph, nothing to calibrate";
        return cal;
    }
    const double kEst = first.flat.kFactor;
    const std::pair<double, double> e1 = flat_extent(first.flat.lengthTerms);

    double k = 0.0;
    {
        const MvFlatBuild probe = build(stepPath, kProbeK, GEOMETRY);
        if (!probe.error.empty()) {
            cal.calibrationNote = "probe build failed: " + probe.error;
            return cal;
        }
        const std::pair<double, double> ep = flat_extent(probe.flat.lengthTerms);
        const bool longAxis = std::fabs(e1.first - ep.first) >= std::fabs(e1.second - ep.second);
        const double delta = longAxis ? e1.first - ep.first : e1.second - ep.second;
        const double D = longAxis ? span.longMm : span.shortMm;
        const double p = longAxis ? ep.first : ep.second;
        if (std::fabs(delta) < kMinDelta) {
            cal.calibrationNote = "flat span does not depend on the k-factor";
            return cal;
        }
        k = kProbeK + (kEst - kProbeK) * (D - p) / delta;
    }
    if (!(std::isfinite(k) && k > kMinK && k < kMaxK)) {
        cal.calibrationNote =
            "back-calculated k-factor outside 0.05\xE2\x80\xA6" "0.95; DXF span does not match this solid";
        return cal;
    }

    const MvFlatBuild check = build(stepPath, k, GEOMETRY);
    if (!check.error.empty()) {
        cal.calibrationNote = "calibrated build failed: " + check.error;
        return cal;
    }
    const std::pair<double, double> ec = flat_extent(check.flat.lengthTerms);
    const double dLong = std::fabs(ec.first - span.longMm);
    const double dShort = std::fabs(ec.second - span.shortMm);
    // A residual that is not a number never passes the check.
    const double residual =
        (std::isfinite(dLong) && std::isfinite(dShort)) ? std::max(dLong, dShort) : NAN;
    if (!(residual <= kMaxResidualMm)) {
        cal.calibrationNote =
            "calibrated flat still deviates from the DXF blank; DXF is not the flat pattern of "
            "this solid";
        cal.spanResidualMm = residual;
        return cal;
    }
    cal.calibrated = true;
    cal.calibratedK = k;
    cal.spanResidualMm = residual;
    cal.calibrationNote = "k-factor back-calculated from the companion flat-pattern DXF span";
    return cal;
}
