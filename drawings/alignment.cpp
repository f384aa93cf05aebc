// Alignment of a DXF drawing to the model: the rigid transform (rotation,
// sign flip of either in-plane axis, exchange of the axes, translation) that
// lays the model's features, projected onto its sheet plane, over the drawn
// ones; then the confirmation of the model's holes and slots by the drawing.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "drawings/cross_format.h"

namespace morvane {

namespace {

// Every bound below includes itself; the slack keeps a decimal bound (a
// circle drawn exactly 1.5 mm away) inside despite binary rounding.
constexpr double kSlack = 1e-9;
constexpr double kMatchRadius = 1.5 + kSlack;    // mm, a drawn feature within this matches
constexpr double kHoleSizeTol = 0.08 + kSlack;   // mm, diameters
constexpr double kSlotWidthTol = 0.15 + kSlack;  // mm
constexpr double kSlotLengthTol = 0.2 + kSlack;  // mm
constexpr double kRatioTol = 0.02;               // a distance ratio this close to 1 is rigid
constexpr double kDifferentMm = 2.0;             // transforms further apart than this differ
constexpr double kMinPairMm = 1.0;               // shorter pair distances give no direction

// Bounds of the pair search. Only the rarest model anchors (fewest compatible
// drawing anchors) start pairs; a part with up to this many anchors is
// searched in full.
constexpr size_t kPairAnchorLimit = 48;
// Work units (one pair test, or one model anchor visited while scoring a
// transform) before the search stops and keeps what it found.
constexpr uint64_t kWorkLimit = 15000000;
// Most candidate transforms kept.
constexpr size_t kCandidateLimit = 20000;
// Distance ratios kept exactly; beyond, a histogram holds them.
constexpr size_t kExactRatioLimit = size_t(1) << 18;
// Competitors whose contour hits are measured (beyond a quarter of it, only
// one of each group of alike transforms).
constexpr size_t kScoredCompetitorLimit = 256;

struct V3 {
    double x = 0.0, y = 0.0, z = 0.0;
};

double dot(const V3& a, const V3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 cross(const V3& a, const V3& b) {
    return V3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double norm(const V3& a) { return std::sqrt(dot(a, a)); }

struct Anchor {
    char kind = 'C';  // 'H' hole or circle, 'S' slot, 'C' contour point
    double sizeA = 0.0;
    double sizeB = 0.0;
    V3 position;
    double drawingX = 0.0;
    double drawingY = 0.0;
};

struct Frame {
    V3 u, v;
};

struct Xform {
    double cosAngle = 1.0, sinAngle = 0.0;
    double tx = 0.0, ty = 0.0;
    int32_t signU = 1, signV = 1;
    int32_t swapped = 0;
    int32_t matched = 0;
    double meanResidual = 1e9;
    V3 u, v;
};

bool compatible(const Anchor& m, const Anchor& d) {
    if (m.kind != d.kind) return false;
    if (m.kind == 'H') return std::fabs(m.sizeA - d.sizeA) <= kHoleSizeTol;
    if (m.kind == 'S')
        return std::fabs(m.sizeA - d.sizeA) <= kSlotWidthTol &&
               std::fabs(m.sizeB - d.sizeB) <= kSlotLengthTol;
    return true;
}

std::vector<Anchor> feature_anchors(const MvFeatureSet& s, bool drawing) {
    std::vector<Anchor> out;
    out.reserve(s.holes.size() + s.holeCandidates.size() + s.slots.size());
    auto hole = [&](const MvHoleEvidence& h) {
        Anchor a;
        a.kind = 'H';
        a.sizeA = h.diameter.value;
        a.position = V3{h.x, h.y, h.z};
        if (drawing) {
            a.drawingX = h.x;
            a.drawingY = h.y;
        }
        out.push_back(a);
    };
    for (const MvHoleEvidence& h : s.holes) hole(h);
    for (const MvHoleEvidence& h : s.holeCandidates) hole(h);
    for (const MvSlotEvidence& sl : s.slots) {
        Anchor a;
        a.kind = 'S';
        a.sizeA = sl.width.value;
        a.sizeB = sl.length.value;
        a.position = V3{sl.center.x, sl.center.y, sl.center.z};
        if (drawing) {
            a.drawingX = sl.center.x;
            a.drawingY = sl.center.y;
        }
        out.push_back(a);
    }
    return out;
}

// Projection of a model point onto the sheet frame with the hypothesis's
// axis exchange and signs, before rotation and translation.
void project(const V3& p, const Frame& f, int32_t signU, int32_t signV, int32_t swapped, double& a,
             double& b) {
    a = dot(f.u, p);
    b = dot(f.v, p);
    if (swapped) std::swap(a, b);
    a *= signU;
    b *= signV;
}

void map_point(const Xform& t, const V3& p, double& x, double& y) {
    double a = dot(t.u, p), b = dot(t.v, p);
    if (t.swapped) std::swap(a, b);
    a *= t.signU;
    b *= t.signV;
    x = t.cosAngle * a - t.sinAngle * b + t.tx;
    y = t.sinAngle * a + t.cosAngle * b + t.ty;
}

bool different_xform(const Xform& a, const Xform& b, const std::vector<Anchor>& probe) {
    for (const Anchor& an : probe) {
        double xa, ya, xb, yb;
        map_point(a, an.position, xa, ya);
        map_point(b, an.position, xb, yb);
        if (std::hypot(xa - xb, ya - yb) > kDifferentMm) return true;
    }
    return false;
}

// Grid of drawing anchors for the lookups within the match radius. Cells are
// a little wider than twice the radius, so the 2 x 2 cells nearest a point
// hold every anchor within reach; a very large drawing gets wider cells, so
// the grid never has more than kGridDim x kGridDim cells. Each cell lists its
// anchors in drawing order.
class DrawingGrid {
   public:
    explicit DrawingGrid(const std::vector<Anchor>& d) : anchors_(d) {
        double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
        for (const Anchor& a : d) {
            if (!std::isfinite(a.drawingX) || !std::isfinite(a.drawingY)) continue;
            lo[0] = std::min(lo[0], a.drawingX);
            hi[0] = std::max(hi[0], a.drawingX);
            lo[1] = std::min(lo[1], a.drawingY);
            hi[1] = std::max(hi[1], a.drawingY);
        }
        if (lo[0] > hi[0]) return;  // no finite anchor
        x0_ = lo[0];
        y0_ = lo[1];
        cell_ = std::max({kMatchRadius * 2.1, (hi[0] - lo[0]) / (kGridDim - 1),
                          (hi[1] - lo[1]) / (kGridDim - 1)});
        if (!std::isfinite(cell_)) return;  // extents beyond the double range
        nx_ = static_cast<int64_t>((hi[0] - lo[0]) / cell_) + 1;
        ny_ = static_cast<int64_t>((hi[1] - lo[1]) / cell_) + 1;
        nx_ = std::min<int64_t>(nx_, kGridDim);
        ny_ = std::min<int64_t>(ny_, kGridDim);
        start_.assign(static_cast<size_t>(nx_ * ny_ + 1), 0);
        std::vector<int64_t> cellOf(d.size(), -1);
        for (size_t k = 0; k < d.size(); ++k) {
            int64_t cx, cy;
            double fx, fy;
            if (!cell_of(d[k].drawingX, d[k].drawingY, cx, cy, fx, fy) || !inside(cx, cy)) continue;
            cellOf[k] = cy * nx_ + cx;
            ++start_[static_cast<size_t>(cellOf[k] + 1)];
        }
        for (size_t c = 1; c < start_.size(); ++c) start_[c] += start_[c - 1];
        items_.resize(start_.back());
        std::vector<uint32_t> fill(start_.begin(), start_.end() - 1);
        for (size_t k = 0; k < d.size(); ++k)
            if (cellOf[k] >= 0)
                items_[fill[static_cast<size_t>(cellOf[k])]++] = static_cast<int32_t>(k);
    }
    // Calls fn(k, distance) for every anchor within the match radius of
    // (x, y) until fn returns true; returns the number of anchors looked at.
    template <class Fn>
    size_t visit(double x, double y, Fn fn) const {
        if (nx_ == 0) return 0;
        int64_t cx, cy;
        double fx, fy;
        if (!cell_of(x, y, cx, cy, fx, fy)) return 0;
        const int64_t nx = fx < 0.5 ? cx - 1 : cx + 1;
        const int64_t ny = fy < 0.5 ? cy - 1 : cy + 1;
        size_t seen = 0;
        for (int64_t gx : {cx, nx}) {
            for (int64_t gy : {cy, ny}) {
                if (!inside(gx, gy)) continue;
                const size_t c = static_cast<size_t>(gy * nx_ + gx);
                for (uint32_t n = start_[c]; n < start_[c + 1]; ++n) {
                    const int32_t k = items_[n];
                    ++seen;
                    const double dx = anchors_[k].drawingX - x, dy = anchors_[k].drawingY - y;
                    const double dist = std::sqrt(dx * dx + dy * dy);
                    if (dist <= kMatchRadius && fn(k, dist)) return seen;
                }
            }
        }
        return seen;
    }

   private:
    static constexpr int64_t kGridDim = 1024;
    bool inside(int64_t cx, int64_t cy) const { return cx >= 0 && cy >= 0 && cx < nx_ && cy < ny_; }
    bool cell_of(double x, double y, int64_t& cx, int64_t& cy, double& fx, double& fy) const {
        if (!std::isfinite(x) || !std::isfinite(y)) return false;
        // Far outside the grid every cell is out of reach; clamping keeps the
        // conversion to an integer defined.
        const double gx = std::clamp((x - x0_) / cell_, -4.0, double(kGridDim) + 4.0);
        const double gy = std::clamp((y - y0_) / cell_, -4.0, double(kGridDim) + 4.0);
        const double flx = std::floor(gx), fly = std::floor(gy);
        cx = static_cast<int64_t>(flx);
        cy = static_cast<int64_t>(fly);
        fx = gx - flx;
        fy = gy - fly;
        return true;
    }
    const std::vector<Anchor>& anchors_;
    double x0_ = 0.0, y0_ = 0.0, cell_ = 1.0;
    int64_t nx_ = 0, ny_ = 0;
    std::vector<uint32_t> start_;
    std::vector<int32_t> items_;
};

// Distance ratios of pairs that were not rigid: kept exactly up to a bound,
// then in a histogram (kBinsPerOctave bins per power of two, a relative bin
// width below 5e-4) whose bins keep the sum of their ratios.
class RatioStore {
   public:
    void add(double r) {
        if (!std::isfinite(r) || r <= 0.0) return;
        ++count_;
        if (bins_.empty()) {
            exact_.push_back(r);
            if (exact_.size() > kExactRatioLimit) {
                bins_.assign(kBins, 0);
                sums_.assign(kBins, 0.0);
                for (double e : exact_) bin_add(e);
                exact_.clear();
                exact_.shrink_to_fit();
            }
        } else {
            bin_add(r);
        }
    }
    bool empty() const { return count_ == 0; }
    uint64_t total() const { return count_; }
    bool exact() const { return bins_.empty(); }
    // The element at index floor(count / 2) of the sorted ratios (from the
    // histogram: the mean of its bin).
    double median() {
        if (exact()) {
            std::nth_element(exact_.begin(), exact_.begin() + exact_.size() / 2, exact_.end());
            return exact_[exact_.size() / 2];
        }
        uint64_t seen = 0;
        const uint64_t want = count_ / 2;
        for (size_t b = 0; b < kBins; ++b) {
            if (seen + bins_[b] > want) return sums_[b] / bins_[b];
            seen += bins_[b];
        }
        return 1.0;
    }
    // Ratios r with |r - m| <= rel * |m| (from the histogram: whole bins
    // whose mean lies in that range).
    uint64_t count_near(double m, double rel) const {
        const double lo = m - rel * std::fabs(m), hi = m + rel * std::fabs(m);
        uint64_t n = 0;
        if (exact()) {
            for (double r : exact_)
                if (r >= lo && r <= hi) ++n;
            return n;
        }
        for (size_t b = 0; b < kBins; ++b) {
            if (bins_[b] == 0) continue;
            const double c = sums_[b] / bins_[b];
            if (c >= lo && c <= hi) n += bins_[b];
        }
        return n;
    }

   private:
    static constexpr int kMinExp = -20, kMaxExp = 21;  // ratios 2^-21 .. 2^21
    static constexpr size_t kBinsPerOctave = 2048;
    static constexpr size_t kBins = size_t(kMaxExp - kMinExp + 1) * kBinsPerOctave;
    void bin_add(double r) {
        int e = 0;
        const double mant = std::frexp(r, &e);  // in [0.5, 1)
        size_t b;
        if (e < kMinExp) {
            b = 0;
        } else if (e > kMaxExp) {
            b = kBins - 1;
        } else {
            const size_t in = std::min(kBinsPerOctave - 1,
                                       static_cast<size_t>((mant - 0.5) * 2.0 * kBinsPerOctave));
            b = size_t(e - kMinExp) * kBinsPerOctave + in;
        }
        ++bins_[b];
        sums_[b] += r;
    }
    uint64_t count_ = 0;
    std::vector<double> exact_;
    std::vector<uint32_t> bins_;
    std::vector<double> sums_;
};

struct Search {
    uint64_t work = 0;
    bool stopped = false;  // the work or candidate limit was reached
};

// Scores one transform: the coverage check (every model anchor that some
// drawing anchor could match claims the first free compatible one within
// reach) and the greedy matching (nearest free compatible within reach, the
// later on equal distance). Returns false when the transform is not kept.
class Scorer {
   public:
    Scorer(const std::vector<Anchor>& model, const std::vector<Anchor>& drawing,
           const std::vector<char>& hasPartner)
        : model_(model),
          drawing_(drawing),
          hasPartner_(hasPartner),
          grid_(drawing),
          stamp_(drawing.size(), 0) {}

    // Model anchors tried before the full coverage check: each must have
    // some compatible drawing anchor within reach, which the coverage check
    // demands too, so a miss rejects the transform at once.
    void set_probes(std::vector<size_t> probes) { probes_ = std::move(probes); }

    bool score(Xform& t, Search& s) {
        for (size_t i : probes_) {
            ++s.work;
            double x, y;
            map_point(t, model_[i].position, x, y);
            bool any = false;
            s.work += grid_.visit(x, y, [&](int32_t k, double) {
                any = compatible(model_[i], drawing_[k]);
                return any;
            });
            if (!any) return false;
        }
        // Coverage: it rejects most remaining wrong transforms after a few
        // anchors.
        const uint32_t cover = next_stamp();
        for (size_t i = 0; i < model_.size(); ++i) {
            if (++s.work > kWorkLimit) return stop(s);
            if (!hasPartner_[i]) continue;
            double x, y;
            map_point(t, model_[i].position, x, y);
            int32_t found = -1;
            s.work += grid_.visit(x, y, [&](int32_t k, double) {
                if (stamp_[k] == cover || !compatible(model_[i], drawing_[k])) return false;
                if (found < 0 || k < found) found = k;
                return false;
            });
            if (found < 0) return false;
            stamp_[found] = cover;
        }
        const uint32_t taken = next_stamp();
        int32_t matched = 0;
        double sum = 0.0;
        for (size_t i = 0; i < model_.size(); ++i) {
            if (++s.work > kWorkLimit) return stop(s);
            double x, y;
            map_point(t, model_[i].position, x, y);
            int32_t best = -1;
            double bestD = 0.0;
            s.work += grid_.visit(x, y, [&](int32_t k, double d) {
                if (stamp_[k] == taken || !compatible(model_[i], drawing_[k])) return false;
                if (best < 0 || d < bestD || (d == bestD && k > best)) {
                    best = k;
                    bestD = d;
                }
                return false;
            });
            if (best < 0) continue;
            stamp_[best] = taken;
            ++matched;
            sum += bestD;
        }
        t.matched = matched;
        t.meanResidual = matched > 0 ? sum / matched : 1e9;
        return matched >= 2 && t.meanResidual <= kMatchRadius;
    }

    const DrawingGrid& grid() const { return grid_; }

   private:
    static bool stop(Search& s) {
        s.stopped = true;
        return false;
    }
    uint32_t next_stamp() {
        if (++current_ == 0) {
            std::fill(stamp_.begin(), stamp_.end(), 0);
            current_ = 1;
        }
        return current_;
    }
    const std::vector<Anchor>& model_;
    const std::vector<Anchor>& drawing_;
    const std::vector<char>& hasPartner_;
    std::vector<size_t> probes_;
    DrawingGrid grid_;
    std::vector<uint32_t> stamp_;
    uint32_t current_ = 0;
};

// For every model anchor, the drawing anchors compatible with it (drawing
// order). Holes are looked up by diameter in a sorted index, so this costs
// (model + drawing) log(drawing) for holes.
struct Compat {
    std::vector<int32_t> holeOrder;  // drawing 'H' anchors by diameter, then index
    const std::vector<Anchor>* drawing = nullptr;

    explicit Compat(const std::vector<Anchor>& d) : drawing(&d) {
        for (size_t k = 0; k < d.size(); ++k)
            if (d[k].kind == 'H' && !std::isnan(d[k].sizeA)) holeOrder.push_back(int32_t(k));
        std::sort(holeOrder.begin(), holeOrder.end(), [&](int32_t a, int32_t b) {
            return d[a].sizeA != d[b].sizeA ? d[a].sizeA < d[b].sizeA : a < b;
        });
    }
    // The drawing 'H' anchors compatible with a model hole: a range of
    // `holeOrder` (the bounds are widened a little and trimmed exactly).
    std::pair<size_t, size_t> hole_range(const Anchor& m) const {
        const std::vector<Anchor>& d = *drawing;
        size_t lo =
            std::lower_bound(holeOrder.begin(), holeOrder.end(), m.sizeA - kHoleSizeTol - 1e-9,
                             [&](int32_t k, double v) { return d[k].sizeA < v; }) -
            holeOrder.begin();
        size_t hi =
            std::upper_bound(holeOrder.begin(), holeOrder.end(), m.sizeA + kHoleSizeTol + 1e-9,
                             [&](double v, int32_t k) { return v < d[k].sizeA; }) -
            holeOrder.begin();
        while (lo < hi && !compatible(m, d[holeOrder[lo]])) ++lo;
        while (hi > lo && !compatible(m, d[holeOrder[hi - 1]])) --hi;
        return {lo, hi};
    }
    size_t count(const Anchor& m) const {
        if (m.kind == 'H') {
            const auto [lo, hi] = hole_range(m);
            return hi - lo;
        }
        size_t n = 0;
        for (const Anchor& a : *drawing)
            if (compatible(m, a)) ++n;
        return n;
    }
    std::vector<int32_t> list(const Anchor& m) const {
        std::vector<int32_t> out;
        if (m.kind == 'H') {
            const auto [lo, hi] = hole_range(m);
            out.assign(holeOrder.begin() + lo, holeOrder.begin() + hi);
            std::sort(out.begin(), out.end());
            return out;
        }
        const std::vector<Anchor>& d = *drawing;
        for (size_t k = 0; k < d.size(); ++k)
            if (compatible(m, d[k])) out.push_back(int32_t(k));
        return out;
    }
};

// The pair search over the eight hypotheses. Appends kept transforms to
// `candidates` and the distance ratios of non-rigid pairs to `ratios` (each
// stands for its eight hypotheses; the median and the share near it are the
// same with one entry as with eight).
void search_pairs(const std::vector<Anchor>& model, const std::vector<Anchor>& drawing,
                  const Frame& frame, std::vector<Xform>& candidates, RatioStore* ratios,
                  Search& search) {
    if (model.size() < 2 || drawing.size() < 2) return;
    const Compat compat(drawing);

    std::vector<std::array<double, 2>> raw(model.size());
    for (size_t i = 0; i < model.size(); ++i)
        raw[i] = {dot(frame.u, model[i].position), dot(frame.v, model[i].position)};

    // Rarity of each model anchor; only anchors with a compatible drawing
    // anchor can start pairs.
    std::vector<size_t> counts(model.size(), 0);
    std::vector<char> hasPartner(model.size(), 0);
    std::vector<size_t> order;
    for (size_t i = 0; i < model.size(); ++i) {
        counts[i] = compat.count(model[i]);
        hasPartner[i] = counts[i] > 0 ? 1 : 0;
        if (hasPartner[i]) order.push_back(i);
    }
    if (order.size() < 2) return;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return counts[a] < counts[b]; });

    Scorer scorer(model, drawing, hasPartner);
    {
        // The rarest anchors and the four outermost ones (extremes of a + b
        // and a - b in the sheet frame): a wrong transform loses one of them.
        std::vector<size_t> probes(order.begin(),
                                   order.begin() + std::min<size_t>(4, order.size()));
        size_t ext[4] = {order[0], order[0], order[0], order[0]};
        for (size_t i : order) {
            const double p = raw[i][0] + raw[i][1], q = raw[i][0] - raw[i][1];
            if (p > raw[ext[0]][0] + raw[ext[0]][1]) ext[0] = i;
            if (p < raw[ext[1]][0] + raw[ext[1]][1]) ext[1] = i;
            if (q > raw[ext[2]][0] - raw[ext[2]][1]) ext[2] = i;
            if (q < raw[ext[3]][0] - raw[ext[3]][1]) ext[3] = i;
        }
        for (size_t e : ext)
            if (std::find(probes.begin(), probes.end(), e) == probes.end()) probes.push_back(e);
        scorer.set_probes(std::move(probes));
    }

    // Only the rarest anchors start pairs.
    if (order.size() > kPairAnchorLimit) order.resize(kPairAnchorLimit);
    std::vector<std::vector<int32_t>> lists(model.size());
    for (size_t i : order) lists[i] = compat.list(model[i]);

    // Pairs with the fewest drawing pairs to test come first.
    std::vector<std::pair<size_t, size_t>> pairs;
    for (size_t i : order)
        for (size_t j : order)
            if (i != j) pairs.emplace_back(i, j);
    std::stable_sort(pairs.begin(), pairs.end(), [&](const auto& a, const auto& b) {
        return counts[a.first] * counts[a.second] < counts[b.first] * counts[b.second];
    });

    static const int32_t kHyp[8][3] = {{1, 1, 0},  {1, 1, 1},  {1, -1, 0},  {1, -1, 1},
                                       {-1, 1, 0}, {-1, 1, 1}, {-1, -1, 0}, {-1, -1, 1}};

    for (const auto& [i, j] : pairs) {
        const double rdx = raw[j][0] - raw[i][0], rdy = raw[j][1] - raw[i][1];
        const double dmLen = std::sqrt(rdx * rdx + rdy * rdy);
        if (!(dmLen >= kMinPairMm)) continue;
        for (int32_t k1 : lists[i]) {
            for (int32_t k2 : lists[j]) {
                if (k2 == k1) continue;
                if (++search.work > kWorkLimit || candidates.size() >= kCandidateLimit) {
                    search.stopped = true;
                    return;
                }
                const double ddx = drawing[k2].drawingX - drawing[k1].drawingX;
                const double ddy = drawing[k2].drawingY - drawing[k1].drawingY;
                const double ddLen = std::sqrt(ddx * ddx + ddy * ddy);
                if (!(ddLen >= kMinPairMm)) continue;
                const double ratio = ddLen / dmLen;
                if (!(std::fabs(ratio - 1.0) <= kRatioTol)) {
                    if (ratios) ratios->add(ratio);
                    continue;
                }
                for (const auto& h : kHyp) {
                    double ai, bi, aj, bj;
                    project(model[i].position, frame, h[0], h[1], h[2], ai, bi);
                    project(model[j].position, frame, h[0], h[1], h[2], aj, bj);
                    const double dmx = aj - ai, dmy = bj - bi;
                    // The rotation from dm to dd, as cosine and sine.
                    const double lens = dmLen * ddLen;
                    Xform t;
                    t.cosAngle = (dmx * ddx + dmy * ddy) / lens;
                    t.sinAngle = (dmx * ddy - dmy * ddx) / lens;
                    t.signU = h[0];
                    t.signV = h[1];
                    t.swapped = h[2];
                    t.u = frame.u;
                    t.v = frame.v;
                    t.tx = drawing[k1].drawingX - (t.cosAngle * ai - t.sinAngle * bi);
                    t.ty = drawing[k1].drawingY - (t.sinAngle * ai + t.cosAngle * bi);
                    if (scorer.score(t, search)) candidates.push_back(t);
                }
            }
        }
    }
}

// Drawing points within 2 mm of the nearest mapped model point, over the
// first 200 model and 80 drawing points.
int32_t contour_hits(const Xform& t, const MvFeatureSet& step, const MvFeatureSet& dxf) {
    if (step.points.size() < 3 || dxf.points.size() < 3) return 0;
    const size_t n = std::min<size_t>(200, step.points.size());
    const size_t k = std::min<size_t>(80, dxf.points.size());
    std::vector<std::array<double, 2>> mapped(n);
    for (size_t i = 0; i < n; ++i) {
        const MvVec3& p = step.points[i];
        map_point(t, V3{p.x, p.y, p.z}, mapped[i][0], mapped[i][1]);
    }
    int32_t hits = 0;
    for (size_t j = 0; j < k; ++j) {
        double best = 1e300;
        for (size_t i = 0; i < n; ++i)
            best = std::min(
                best, std::hypot(mapped[i][0] - dxf.points[j].x, mapped[i][1] - dxf.points[j].y));
        if (best <= kDifferentMm) ++hits;
    }
    return hits;
}

// A scale clearly away from 1: more than 10 percent off, or close to a
// common drawing scale or unit factor.
bool clearly_scaled(double m) {
    if (std::fabs(m - 1.0) > 0.10) return true;
    for (double s : {0.5, 2.0, 10.0, 0.1, 25.4, 1.0 / 25.4})
        if (std::fabs(m - s) <= 0.02 * s) return true;
    return false;
}

void warn_circles(MvAnalysisResult& r, size_t n, const char* tail) {
    if (n > 0) r.warnings.push_back("DXF_CIRCLE_UNVERIFIED: " + std::to_string(n) + tail);
}

void confirm_holes(const MvFeatureSet& dxf, const std::vector<Anchor>& drawing, MvAnalysisResult& r,
                   std::vector<char>& candidateUsed) {
    // Drawing anchors list the DXF holes, then its circles, then its slots,
    // each in order: the lowest index within reach is the first in the lists.
    const DrawingGrid grid(drawing);
    const size_t nHoles = dxf.holes.size();
    const size_t nCircles = dxf.holeCandidates.size();
    for (MvHoleEvidence& h : r.holes) {
        const V3 p{h.x, h.y, h.z};
        const double x = r.modelToDrawing[0][0] * p.x + r.modelToDrawing[0][1] * p.y +
                         r.modelToDrawing[0][2] * p.z + r.drawingOffset[0];
        const double y = r.modelToDrawing[1][0] * p.x + r.modelToDrawing[1][1] * p.y +
                         r.modelToDrawing[1][2] * p.z + r.drawingOffset[1];
        int32_t found = -1;
        grid.visit(x, y, [&](int32_t k, double) {
            if (size_t(k) >= nHoles + nCircles) return false;
            if (!(std::fabs(drawing[k].sizeA - h.diameter.value) <= kHoleSizeTol)) return false;
            if (found < 0 || k < found) found = k;
            return false;
        });
        if (found < 0) continue;
        const MvHoleEvidence& m =
            size_t(found) < nHoles ? dxf.holes[found] : dxf.holeCandidates[found - nHoles];
        if (size_t(found) >= nHoles) candidateUsed[found - nHoles] = 1;
        h.diameter.sources.insert(h.diameter.sources.end(), m.diameter.sources.begin(),
                                  m.diameter.sources.end());
        h.diameter.status = kConfirmed;
        h.diameter.level = MV_LEVEL_ACCEPTED;
    }
}

void confirm_slots(const MvFeatureSet& dxf, MvAnalysisResult& r) {
    if (dxf.slots.empty()) return;
    for (MvSlotEvidence& s : r.slots) {
        const V3 p{s.center.x, s.center.y, s.center.z};
        const double x = r.modelToDrawing[0][0] * p.x + r.modelToDrawing[0][1] * p.y +
                         r.modelToDrawing[0][2] * p.z + r.drawingOffset[0];
        const double y = r.modelToDrawing[1][0] * p.x + r.modelToDrawing[1][1] * p.y +
                         r.modelToDrawing[1][2] * p.z + r.drawingOffset[1];
        const MvSlotEvidence* match = nullptr;
        for (const MvSlotEvidence& d : dxf.slots) {
            if (std::fabs(d.width.value - s.width.value) <= kSlotWidthTol &&
                std::fabs(d.length.value - s.length.value) <= kSlotLengthTol &&
                std::hypot(d.center.x - x, d.center.y - y) <= kMatchRadius) {
                match = &d;
                break;
            }
        }
        if (!match) {
            s.width.level = MV_LEVEL_KEPT_APART;
            s.width.status = "no DXF position match";
            continue;
        }
        for (auto [num, from] : {std::pair<MvNumber*, const MvNumber*>{&s.width, &match->width},
                                 {&s.length, &match->length},
                                 {&s.endRadius, &match->endRadius}}) {
            num->status = kConfirmed;
            num->sources.insert(num->sources.end(), from->sources.begin(), from->sources.end());
        }
    }
}

}  // namespace

void align_step_dxf(const MvFeatureSet& step, const MvFeatureSet& dxf, MvAnalysisResult& r) {
    const size_t circles = dxf.holeCandidates.size();
    const char* unresolvedTail =
        " circle(s) could not be matched because STEP/DXF alignment is unresolved";

    auto uncertain = [&](const std::string& detail) {
        r.alignment = ALIGNMENT_UNCERTAIN;
        r.alignmentDetail = detail;
        r.warnings.push_back("ALIGNMENT_UNCERTAIN");
        warn_circles(r, circles, unresolvedTail);
    };

    if (!step.hasSheetPlane) {
        uncertain("no sheet plane");
        return;
    }
    V3 n{step.sheetNormal.x, step.sheetNormal.y, step.sheetNormal.z};
    const double nl = norm(n);
    if (nl > 1e-12 && std::isfinite(nl)) n = V3{n.x / nl, n.y / nl, n.z / nl};
    const V3 ref = std::fabs(n.z) > 0.9 ? V3{1, 0, 0} : V3{0, 0, 1};
    Frame frame;
    const V3 c = cross(n, ref);
    const double cl = norm(c);
    frame.u = cl < 1e-9 || !std::isfinite(cl) ? V3{1, 0, 0} : V3{c.x / cl, c.y / cl, c.z / cl};
    frame.v = cross(n, frame.u);

    const std::vector<Anchor> model = feature_anchors(step, false);
    const std::vector<Anchor> drawing = feature_anchors(dxf, true);
    std::vector<Xform> candidates;
    RatioStore ratios;
    Search search;
    if (model.size() >= 2 && drawing.size() >= 2)
        search_pairs(model, drawing, frame, candidates, &ratios, search);

    bool contourBased = false;
    if (candidates.empty() && step.points.size() >= 3 && dxf.points.size() >= 3) {
        std::vector<Anchor> mc, dc;
        for (size_t i = 0; i < 12 && i < step.points.size(); ++i) {
            Anchor a;
            a.position = V3{step.points[i].x, step.points[i].y, step.points[i].z};
            mc.push_back(a);
        }
        for (size_t i = 0; i < 12 && i < dxf.points.size(); ++i) {
            Anchor a;
            a.drawingX = dxf.points[i].x;
            a.drawingY = dxf.points[i].y;
            dc.push_back(a);
        }
        Search contour;
        search_pairs(mc, dc, frame, candidates, nullptr, contour);
        search.stopped = search.stopped || contour.stopped;
        if (!candidates.empty()) contourBased = true;
    }

    const char* limitNote = nullptr;
    if (search.stopped)
        limitNote =
            "ALIGNMENT_SEARCH_LIMIT: the feature pair search stopped at its work limit; "
            "the result rests on the pairs of the rarest features";

    if (candidates.empty()) {
        if (ratios.empty()) {
            uncertain("no rigid match");
        } else {
            const double m = ratios.median();
            const uint64_t near = ratios.count_near(m, 0.02);
            // Each stored ratio stands for its eight hypotheses. A drawing at
            // another scale gives nearly every pair the same ratio; a folded
            // model against its flat blank gives scattered ratios, and that
            // is no unit conflict.
            if (near * 8 > 3 && clearly_scaled(m) && near * 2 >= ratios.total()) {
                r.alignment = UNIT_CONFLICT;
                r.alignmentDetail = "distance scale " + std::to_string(m);
                r.warnings.push_back("UNIT_CONFLICT");
            } else {
                uncertain("no rigid match");
            }
        }
        if (limitNote) r.warnings.push_back(limitNote);
        return;
    }

    std::stable_sort(candidates.begin(), candidates.end(), [](const Xform& a, const Xform& b) {
        if (a.matched != b.matched) return a.matched > b.matched;
        return a.meanResidual < b.meanResidual;
    });
    const Xform& best = candidates.front();
    std::vector<const Xform*> competitors;
    if (!model.empty()) {
        for (size_t i = 1; i < candidates.size(); ++i) {
            const Xform& c2 = candidates[i];
            if (c2.matched < best.matched) break;
            if (c2.meanResidual <= best.meanResidual + 0.35 && different_xform(best, c2, model))
                competitors.push_back(&c2);
        }
    }

    if (!competitors.empty()) {
        contourBased = true;
        const int32_t h0 = contour_hits(best, step, dxf);
        int32_t h1 = 0;
        // Many competitors are mostly repeats of a few transforms (found from
        // many pairs): then only one of each group that maps every probe
        // anchor alike is measured.
        const bool dedupe = competitors.size() > kScoredCompetitorLimit / 4;
        std::vector<const Xform*> scored;
        for (const Xform* c2 : competitors) {
            bool seen = false;
            for (const Xform* s : scored) {
                if (!dedupe) break;
                if (!different_xform(*s, *c2, model)) {
                    seen = true;
                    break;
                }
            }
            if (seen) continue;
            if (scored.size() >= kScoredCompetitorLimit) break;
            scored.push_back(c2);
            h1 = std::max(h1, contour_hits(*c2, step, dxf));
        }
        if (h0 < 8 || h0 < h1 + 4) {
            r.alignment = ALIGNMENT_AMBIGUOUS;
            r.ambiguous = true;
            r.matchedFeatures = best.matched;
            r.residualMm = best.meanResidual;
            r.alignmentConfidence = 0.4;
            r.alignmentDetail = "identical features do not select a transform; contour hits " +
                                std::to_string(h0) + " vs " + std::to_string(h1);
            r.warnings.push_back("ALIGNMENT_AMBIGUOUS");
            if (limitNote) r.warnings.push_back(limitNote);
            return;
        }
    }

    r.alignment = ALIGNED;
    r.matchedFeatures = best.matched;
    r.residualMm = best.meanResidual;
    r.rotationDeg = std::atan2(best.sinAngle, best.cosAngle) * 180.0 / 3.141592653589793;
    r.translationX = best.tx;
    r.translationY = best.ty;
    r.mirrored = (best.signU < 0 || best.signV < 0) ? 1 : 0;
    r.swapped = best.swapped;
    const V3 A = best.swapped ? best.v : best.u;
    const V3 B = best.swapped ? best.u : best.v;
    const double su = best.signU, sv = best.signV, ca = best.cosAngle, sa = best.sinAngle;
    r.modelToDrawing[0][0] = su * ca * A.x - sv * sa * B.x;
    r.modelToDrawing[0][1] = su * ca * A.y - sv * sa * B.y;
    r.modelToDrawing[0][2] = su * ca * A.z - sv * sa * B.z;
    r.modelToDrawing[1][0] = su * sa * A.x + sv * ca * B.x;
    r.modelToDrawing[1][1] = su * sa * A.y + sv * ca * B.y;
    r.modelToDrawing[1][2] = su * sa * A.z + sv * ca * B.z;
    r.drawingOffset[0] = best.tx;
    r.drawingOffset[1] = best.ty;
    double conf = std::min(0.55 + 0.1 * best.matched, 0.95);
    if (best.meanResidual >= 0.5) conf *= 0.85;
    if (contourBased) conf *= 0.7;
    r.alignmentConfidence = conf;
    r.alignmentDetail = std::string(contourBased ? "contour" : "features") +
                        " matched=" + std::to_string(best.matched) +
                        " holes=" + std::to_string(step.holes.size()) +
                        " slots=" + std::to_string(step.slots.size());

    std::vector<char> used(circles, 0);
    confirm_holes(dxf, drawing, r, used);
    confirm_slots(dxf, r);
    size_t unused = 0;
    for (char u : used)
        if (!u) ++unused;
    warn_circles(r, unused,
                 " circle(s) have no matching STEP opening and were not counted as holes");
    if (limitNote) r.warnings.push_back(limitNote);
}

}  // namespace morvane
