// Flattening of the DXF reader's outline curves: B-splines are cut into
// rational Bezier segments knot span by knot span (by blossoming), fit-point
// splines become the cubic through their points, elliptic arcs become
// rational quadratic quarter arcs of their circle, mapped onto the ellipse.
// Every segment is placed by the reader's transform and halved until its
// control polygon lies within the tolerance of its chord; a rational Bezier
// with positive weights lies within its control polygon's hull, so each
// piece lies within the tolerance of the curve.
#include "drawings/dxf_curves.h"

#include <algorithm>
#include <cmath>

#include "analysis/segment_distance.h"

namespace morvane {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Halvings of one segment before its chord is taken as it is (numbers too
// large for the tolerance to resolve).
constexpr int kMaxHalvings = 48;

// Work of one look at a segment and of one halving beyond their control
// points' interpolations (projections, distances, the stack): a step is about
// one interpolation of a control point.
constexpr uint64_t kVisitSteps = 16;
constexpr uint64_t kHalvingSteps = 8;

// A point in homogeneous form: (x w, y w, w).
struct H {
    double x = 0.0, y = 0.0, w = 1.0;
};

H lerp(const H& a, const H& b, double t) {
    return H{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.w + (b.w - a.w) * t};
}

bool finite(const H& h) { return std::isfinite(h.x) && std::isfinite(h.y) && std::isfinite(h.w); }
bool finite(const DxfPoint2& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

DxfPoint2 apply(const DxfAffine& m, DxfPoint2 p) {
    return DxfPoint2{m.xx * p.x + m.xy * p.y + m.tx, m.yx * p.x + m.yy * p.y + m.ty};
}

// Subdivides placed rational Bezier segments into pieces.
class Flattener {
   public:
    Flattener(const DxfCurveLimits& limits, uint64_t& work, std::vector<DxfPiece>& out)
        : limits_(limits), work_(work), out_(out) {}

    // `q` holds the segment's control points (homogeneous, placed); its
    // weights are positive. The halves wait on a stack of at most
    // kMaxHalvings + 1 segments, the left one on top, so pieces come in order.
    DxfCurveResult segment(const std::vector<H>& q) {
        const size_t n = q.size();
        if (n < 2) return DxfCurveResult::Invalid;
        const size_t slots = size_t(kMaxHalvings) + 2;
        if (stack_.size() < slots * n) stack_.resize(slots * n);
        if (depths_.size() < slots) depths_.resize(slots);
        if (tmp_.size() < n) tmp_.resize(n);
        std::copy(q.begin(), q.end(), stack_.begin());
        depths_[0] = 0;
        size_t top = 1;  // segments on the stack
        auto euclid = [](const H& h) { return DxfPoint2{h.x / h.w, h.y / h.w}; };
        while (top > 0) {
            H* seg = stack_.data() + (top - 1) * n;
            const int depth = depths_[top - 1];
            for (size_t i = 0; i < n; ++i)
                if (!(seg[i].w > 0.0) || !finite(seg[i])) return DxfCurveResult::Invalid;
            const DxfPoint2 a = euclid(seg[0]), b = euclid(seg[n - 1]);
            if (!finite(a) || !finite(b)) return DxfCurveResult::Invalid;
            if (!charge(n + kVisitSteps)) return DxfCurveResult::OverWork;
            double deviation = 0.0;
            for (size_t i = 1; i + 1 < n && deviation <= limits_.tolerance; ++i) {
                // A distance that overflows is no distance within anything.
                const double d = segment_distance(euclid(seg[i]), a, b);
                deviation = std::isfinite(d) ? std::max(deviation, d) : HUGE_VAL;
            }
            if (deviation <= limits_.tolerance || depth >= kMaxHalvings) {
                const bool straight = depth == 0 && deviation <= kDxfStraightMm;
                --top;
                if (a.x == b.x && a.y == b.y) continue;
                if (out_.size() >= limits_.maxPieces) return DxfCurveResult::TooManyPieces;
                out_.push_back(DxfPiece{a, b, straight});
                continue;
            }
            // de Casteljau at the middle: the right half takes the segment's
            // slot, the left half the slot above it.
            if (!charge(n * (n - 1) / 2 + kHalvingSteps)) return DxfCurveResult::OverWork;
            H* left = seg + n;
            std::copy(seg, seg + n, tmp_.begin());
            left[0] = tmp_[0];
            seg[n - 1] = tmp_[n - 1];
            for (size_t r = 1; r < n; ++r) {
                for (size_t i = 0; i + r < n; ++i) tmp_[i] = lerp(tmp_[i], tmp_[i + 1], 0.5);
                left[r] = tmp_[0];
                seg[n - 1 - r] = tmp_[n - 1 - r];
            }
            depths_[top - 1] = depth + 1;
            depths_[top] = depth + 1;
            ++top;
        }
        return DxfCurveResult::Ok;
    }

    // Places the control points (Euclidean point and weight) and flattens.
    DxfCurveResult placed(const std::vector<H>& local, const DxfAffine& m) {
        placed_.resize(local.size());
        for (size_t i = 0; i < local.size(); ++i) {
            const H& h = local[i];
            if (!(h.w > 0.0) || !finite(h)) return DxfCurveResult::Invalid;
            const DxfPoint2 p = apply(m, DxfPoint2{h.x / h.w, h.y / h.w});
            placed_[i] = H{p.x * h.w, p.y * h.w, h.w};
            if (!finite(placed_[i])) return DxfCurveResult::Invalid;
        }
        return segment(placed_);
    }

    bool charge(uint64_t steps) {
        work_ += steps;
        return work_ <= limits_.maxWork;
    }

   private:
    const DxfCurveLimits& limits_;
    uint64_t& work_;
    std::vector<DxfPiece>& out_;
    std::vector<H> stack_, tmp_, placed_;
    std::vector<int> depths_;
};

// The B-spline of the control points, knots and weights, knot span by knot
// span; Invalid when they do not define one.
DxfCurveResult flatten_bspline(const DxfSpline& s, const DxfAffine& m, Flattener& f) {
    const int64_t p64 = s.degree;
    const size_t n = s.control.size();
    if (p64 < 1 || size_t(p64) >= n) return DxfCurveResult::Invalid;
    const size_t p = size_t(p64);
    const std::vector<double>& U = s.knots;
    if (U.size() != n + p + 1) return DxfCurveResult::Invalid;
    for (size_t i = 0; i < U.size(); ++i)
        if (!std::isfinite(U[i]) || (i > 0 && U[i] < U[i - 1])) return DxfCurveResult::Invalid;
    if (!(U[p] < U[n])) return DxfCurveResult::Invalid;
    if (!s.weights.empty() && s.weights.size() != n) return DxfCurveResult::Invalid;
    std::vector<H> pw(n);
    for (size_t i = 0; i < n; ++i) {
        const double w = s.weights.empty() ? 1.0 : s.weights[i];
        if (!(w > 0.0) || !std::isfinite(w) || !finite(s.control[i]))
            return DxfCurveResult::Invalid;
        pw[i] = H{s.control[i].x * w, s.control[i].y * w, w};
        if (!finite(pw[i])) return DxfCurveResult::Invalid;
    }
    std::vector<H> d(p + 1), bezier(p + 1);
    std::vector<double> args(p);
    for (size_t k = p; k < n; ++k) {
        if (!(U[k] < U[k + 1])) continue;
        // Bezier point j of the span is the blossom at (U[k] p-j times,
        // U[k+1] j times).
        for (size_t j = 0; j <= p; ++j) {
            for (size_t r = 0; r < p; ++r) args[r] = r < p - j ? U[k] : U[k + 1];
            for (size_t i = 0; i <= p; ++i) d[i] = pw[k - p + i];
            for (size_t r = 1; r <= p; ++r) {
                for (size_t i = p; i >= r; --i) {
                    const size_t gi = k - p + i;  // control point index
                    const double denom = U[gi + p + 1 - r] - U[gi];
                    const double alpha = (args[r - 1] - U[gi]) / denom;
                    d[i] = lerp(d[i - 1], d[i], alpha);
                }
            }
            if (!f.charge(p * (p + 1) / 2)) return DxfCurveResult::OverWork;
            bezier[j] = d[p];
            if (!finite(bezier[j])) return DxfCurveResult::Invalid;
        }
        const DxfCurveResult r = f.placed(bezier, m);
        if (r != DxfCurveResult::Ok) return r;
    }
    return DxfCurveResult::Ok;
}

// The cubic through the fit points, parametrised by chord length: slopes
// continuous in the second derivative, the given end tangents (as unit
// slopes) or free ends; a closed spline's ends meet with one tangent.
DxfCurveResult flatten_fit(const DxfSpline& s, const DxfAffine& m, Flattener& f) {
    std::vector<DxfPoint2> P;
    for (const DxfPoint2& q : s.fit) {
        if (!finite(q)) return DxfCurveResult::Invalid;
        if (P.empty() || q.x != P.back().x || q.y != P.back().y) P.push_back(q);
    }
    if (s.closed && P.size() >= 2 && (P.front().x != P.back().x || P.front().y != P.back().y))
        P.push_back(P.front());
    const size_t n = P.size();
    if (n < 2) return DxfCurveResult::Invalid;
    std::vector<double> h(n - 1);
    std::vector<DxfPoint2> delta(n - 1);
    for (size_t i = 0; i + 1 < n; ++i) {
        h[i] = std::hypot(P[i + 1].x - P[i].x, P[i + 1].y - P[i].y);
        if (!(h[i] > 0.0) || !std::isfinite(h[i])) return DxfCurveResult::Invalid;
        delta[i] = DxfPoint2{(P[i + 1].x - P[i].x) / h[i], (P[i + 1].y - P[i].y) / h[i]};
    }
    auto unit = [](DxfPoint2 t, DxfPoint2& out) {
        const double len = std::hypot(t.x, t.y);
        if (!(len > 0.0) || !std::isfinite(len)) return false;
        out = DxfPoint2{t.x / len, t.y / len};
        return true;
    };
    DxfPoint2 t0, t1;
    bool clamp0 = s.hasStartTangent && unit(s.startTangent, t0);
    bool clamp1 = s.hasEndTangent && unit(s.endTangent, t1);
    const bool loop = s.closed && n >= 3 && P.front().x == P.back().x && P.front().y == P.back().y;
    if (loop && !clamp0 && !clamp1) {
        DxfPoint2 t;
        if (unit(DxfPoint2{delta.front().x + delta.back().x, delta.front().y + delta.back().y}, t)) {
            t0 = t1 = t;
            clamp0 = clamp1 = true;
        }
    }
    // Tridiagonal system a D[i-1] + b D[i] + c D[i+1] = r for the slopes.
    std::vector<double> a(n, 0.0), b(n, 0.0), c(n, 0.0);
    std::vector<DxfPoint2> r(n);
    if (clamp0) {
        b[0] = 1.0;
        r[0] = t0;
    } else {
        b[0] = 2.0;
        c[0] = 1.0;
        r[0] = DxfPoint2{3.0 * delta[0].x, 3.0 * delta[0].y};
    }
    for (size_t i = 1; i + 1 < n; ++i) {
        a[i] = h[i];
        b[i] = 2.0 * (h[i - 1] + h[i]);
        c[i] = h[i - 1];
        r[i] = DxfPoint2{3.0 * (h[i] * delta[i - 1].x + h[i - 1] * delta[i].x),
                         3.0 * (h[i] * delta[i - 1].y + h[i - 1] * delta[i].y)};
    }
    if (clamp1) {
        a[n - 1] = 0.0;
        b[n - 1] = 1.0;
        r[n - 1] = t1;
    } else {
        a[n - 1] = 1.0;
        b[n - 1] = 2.0;
        r[n - 1] = DxfPoint2{3.0 * delta[n - 2].x, 3.0 * delta[n - 2].y};
    }
    if (!f.charge(8 * n)) return DxfCurveResult::OverWork;
    // Thomas algorithm; the system is diagonally dominant.
    for (size_t i = 1; i < n; ++i) {
        const double w = a[i] / b[i - 1];
        b[i] -= w * c[i - 1];
        r[i] = DxfPoint2{r[i].x - w * r[i - 1].x, r[i].y - w * r[i - 1].y};
    }
    std::vector<DxfPoint2> D(n);
    D[n - 1] = DxfPoint2{r[n - 1].x / b[n - 1], r[n - 1].y / b[n - 1]};
    for (size_t i = n - 1; i-- > 0;)
        D[i] = DxfPoint2{(r[i].x - c[i] * D[i + 1].x) / b[i], (r[i].y - c[i] * D[i + 1].y) / b[i]};
    std::vector<H> bezier(4);
    for (size_t i = 0; i + 1 < n; ++i) {
        const double k = h[i] / 3.0;
        bezier[0] = H{P[i].x, P[i].y, 1.0};
        bezier[1] = H{P[i].x + k * D[i].x, P[i].y + k * D[i].y, 1.0};
        bezier[2] = H{P[i + 1].x - k * D[i + 1].x, P[i + 1].y - k * D[i + 1].y, 1.0};
        bezier[3] = H{P[i + 1].x, P[i + 1].y, 1.0};
        const DxfCurveResult res = f.placed(bezier, m);
        if (res != DxfCurveResult::Ok) return res;
    }
    return DxfCurveResult::Ok;
}

}  // namespace

DxfCurveResult flatten_spline(const DxfSpline& s, const DxfAffine& place,
                              const DxfCurveLimits& limits, uint64_t& work,
                              std::vector<DxfPiece>& out) {
    out.clear();
    if (s.degree > limits.maxDegree) return DxfCurveResult::Invalid;
    Flattener f(limits, work, out);
    if (!s.control.empty()) {
        const DxfCurveResult r = flatten_bspline(s, place, f);
        if (r != DxfCurveResult::Invalid || s.fit.size() < 2) return r;
        out.clear();
    }
    return flatten_fit(s, place, f);
}

DxfCurveResult flatten_ellipse(DxfPoint2 center, DxfPoint2 major, DxfPoint2 minor, double start,
                               double sweep, const DxfAffine& place, const DxfCurveLimits& limits,
                               uint64_t& work, std::vector<DxfPiece>& out) {
    out.clear();
    if (!finite(center) || !finite(major) || !finite(minor) || !std::isfinite(start) ||
        !(sweep > 0.0) || !(sweep <= 2.0 * kPi + 1e-12))
        return DxfCurveResult::Invalid;
    Flattener f(limits, work, out);
    // Quarter arcs (at most) of the unit circle as rational quadratics,
    // mapped onto the ellipse.
    const int count = int(std::ceil(sweep / (kPi / 2.0) - 1e-9));
    const int pieces = count < 1 ? 1 : count;
    const double step = sweep / pieces;
    const double w = std::cos(step / 2.0);
    auto on = [&](double u, double v) {
        return DxfPoint2{center.x + u * major.x + v * minor.x, center.y + u * major.y + v * minor.y};
    };
    std::vector<H> q(3);
    for (int i = 0; i < pieces; ++i) {
        const double a0 = start + step * i, a1 = a0 + step, am = a0 + step / 2.0;
        const DxfPoint2 p0 = on(std::cos(a0), std::sin(a0));
        const DxfPoint2 p1 = on(std::cos(am) / w, std::sin(am) / w);
        const DxfPoint2 p2 = on(std::cos(a1), std::sin(a1));
        q[0] = H{p0.x, p0.y, 1.0};
        q[1] = H{p1.x * w, p1.y * w, w};
        q[2] = H{p2.x, p2.y, 1.0};
        const DxfCurveResult r = f.placed(q, place);
        if (r != DxfCurveResult::Ok) return r;
    }
    return DxfCurveResult::Ok;
}

}  // namespace morvane
