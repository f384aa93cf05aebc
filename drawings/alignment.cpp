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

V3 centre_of(const MvHoleEvidence& h) { return V3{h.x, h.y, h.z}; }
V3 centre_of(const MvSlotEvidence& s) { return V3{s.center.x, s.center.y, s.center.z}; }

// Where a model opening is compared with the drawing: its centre on the flat
// pattern (z 0) when the model is compared in the flat pattern's plane, else
// its centre in the model. False when the flat left the opening out.
template <class Evidence>
bool compared_at(const Evidence& e, bool flat, V3& p) {
    if (!flat) {
        p = centre_of(e);
        return true;
    }
    if (!e.onFlat) return false;
    p = V3{e.flatX, e.flatY, 0.0};
    return true;
}

// The anchors of a set; a model compared in its flat pattern's plane gives
// only the openings that the flat placed, at their flat centres.
std::vector<Anchor> feature_anchors(const MvFeatureSet& s, bool drawing) {
    const bool flat = !drawing && s.flatAnchors;
    std::vector<Anchor> out;
    out.reserve(s.holes.size() + s.holeCandidates.size() + s.slots.size());
    auto add = [&](const auto& e, char kind, double sizeA, double sizeB) {
        Anchor a;
        a.kind = kind;
        a.sizeA = sizeA;
        a.sizeB = sizeB;
        if (!compared_at(e, flat, a.position)) return;
        if (drawing) {
            a.drawingX = a.position.x;
            a.drawingY = a.position.y;
        }
        out.push_back(a);
    };
    for (const MvHoleEvidence& h : s.holes) add(h, 'H', h.diameter.value, 0.0);
    for (const MvHoleEvidence& h : s.holeCandidates) add(h, 'H', h.diameter.value, 0.0);
    for (const MvSlotEvidence& sl : s.slots) add(sl, 'S', sl.width.value, sl.length.value);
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

// A drawn feature that a model feature may lie on under a transform: one of
// its kind, of its size or not. A hole drawn at another diameter is still
// the drawn hole (the confirmation names it); a model hole that lies on no
// drawn circle at all has no counterpart.
bool same_kind(const Anchor& m, const Anchor& d) { return m.kind == d.kind; }

// Scores one transform: the coverage check (every model anchor that some
// drawing anchor could match claims the first free compatible one within
// reach, or else a free drawn feature of its kind and another size; such
// anchors must not outnumber the matched ones) and the greedy matching
// (nearest free compatible within reach, the later on equal distance).
// Returns false when the transform is not kept.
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
    // some drawn feature of its kind within reach, which the coverage check
    // demands too, so a miss rejects the transform at once.
    void set_probes(std::vector<size_t> probes) { probes_ = std::move(probes); }

    // True when every probe anchor lies within reach of a drawn feature of
    // its kind under the transform.
    bool probe(const Xform& t, Search& s) {
        for (size_t i : probes_) {
            ++s.work;
            double x, y;
            map_point(t, model_[i].position, x, y);
            bool any = false;
            s.work += grid_.visit(x, y, [&](int32_t k, double) {
                any = same_kind(model_[i], drawing_[k]);
                return any;
            });
            if (!any) return false;
        }
        return true;
    }

    // The coverage check and the greedy matching of a transform that passed
    // the probes; fills its matched count and mean residual.
    bool score(Xform& t, Search& s) {
        // Coverage: it rejects most remaining wrong transforms after a few
        // anchors. Anchors that find no free compatible partner try, once
        // every compatible partner is claimed, the free drawn features of
        // their kind.
        const uint32_t cover = next_stamp();
        resized_.clear();
        for (size_t i = 0; i < model_.size(); ++i) {
            if (++s.work > kWorkLimit) return stop(s);
            if (!hasPartner_[i]) continue;
            double x, y;
            map_point(t, model_[i].position, x, y);
            int32_t found = -1;
            bool near = false;
            s.work += grid_.visit(x, y, [&](int32_t k, double) {
                if (stamp_[k] == cover || !same_kind(model_[i], drawing_[k])) return false;
                near = true;
                if (!compatible(model_[i], drawing_[k])) return false;
                if (found < 0 || k < found) found = k;
                return false;
            });
            if (found >= 0) {
                stamp_[found] = cover;
            } else {
                if (!near) return false;
                resized_.push_back(i);
            }
        }
        for (size_t i : resized_) {
            if (++s.work > kWorkLimit) return stop(s);
            double x, y;
            map_point(t, model_[i].position, x, y);
            int32_t found = -1;
            s.work += grid_.visit(x, y, [&](int32_t k, double) {
                if (stamp_[k] == cover || !same_kind(model_[i], drawing_[k])) return false;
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
        return matched >= 2 && t.meanResidual <= kMatchRadius &&
               resized_.size() <= size_t(matched);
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
    std::vector<size_t> resized_;  // covered by a drawn feature of another size
    DrawingGrid grid_;
    std::vector<uint32_t> stamp_;
    uint32_t current_ = 0;
};

std::vector<Anchor> plane_probe(const std::vector<Anchor>& model, const std::vector<MvVec3>& points,
                                const Frame& f);

// The distinct transforms kept by the pair search, with how often each was
// found again from another pair. A pattern with many symmetries (a ring of
// equal holes) finds each of its transforms from nearly every pair; once the
// search has used half of its work or candidate limit, a transform found
// kRepeatLimit times already is not scored again, so the search reaches the
// pairs that find the others.
class RepeatedTransforms {
   public:
    RepeatedTransforms(const std::vector<Anchor>& model, const Frame& frame)
        : probe_(plane_probe(model, {}, frame)) {}

    bool active() const { return active_; }
    // Starts counting with the candidates kept so far.
    void start(const std::vector<Xform>& kept, Search& s) {
        active_ = true;
        for (const Xform& t : kept) add(t, s);
    }
    void add(const Xform& t, Search& s) {
        const int64_t g = find(t, s);
        if (g >= 0) {
            ++counts_[size_t(g)];
        } else if (distinct_.size() < kDistinctLimit) {
            distinct_.push_back(t);
            counts_.push_back(1);
        }
    }
    bool exhausted(const Xform& t, Search& s) const {
        const int64_t g = find(t, s);
        return g >= 0 && counts_[size_t(g)] >= kRepeatLimit;
    }

   private:
    // Transforms that lay the model's features within this of each other
    // are one transform found again.
    static constexpr double kSameMm = 0.25;
    static constexpr size_t kRepeatLimit = 64;
    static constexpr size_t kDistinctLimit = 1024;
    int64_t find(const Xform& t, Search& s) const {
        for (size_t g = 0; g < distinct_.size(); ++g) {
            ++s.work;
            bool same = true;
            for (const Anchor& a : probe_) {
                double xa, ya, xb, yb;
                map_point(distinct_[g], a.position, xa, ya);
                map_point(t, a.position, xb, yb);
                if (!(std::hypot(xa - xb, ya - yb) <= kSameMm)) {
                    same = false;
                    break;
                }
            }
            if (same) return int64_t(g);
        }
        return -1;
    }
    std::vector<Anchor> probe_;
    std::vector<Xform> distinct_;
    std::vector<size_t> counts_;
    bool active_ = false;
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
    // anchor can start pairs. An anchor whose size the model has more often
    // than the drawing is short: some anchors of that size are drawn at
    // another size or not at all, and pairs of them mostly seed wrong
    // transforms (a diameter drawn mostly as marks can be the rarest drawn
    // one). Short anchors come after all others.
    const Compat sameInModel(model);
    std::vector<size_t> counts(model.size(), 0);
    std::vector<char> hasPartner(model.size(), 0), isShort(model.size(), 0);
    std::vector<size_t> order;
    for (size_t i = 0; i < model.size(); ++i) {
        counts[i] = compat.count(model[i]);
        hasPartner[i] = counts[i] > 0 ? 1 : 0;
        isShort[i] = sameInModel.count(model[i]) > counts[i] ? 1 : 0;
        if (hasPartner[i]) order.push_back(i);
    }
    if (order.size() < 2) return;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (isShort[a] != isShort[b]) return isShort[a] < isShort[b];
        return counts[a] < counts[b];
    });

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

    // Pairs with fewer short anchors, then with the fewest drawing pairs to
    // test, come first.
    std::vector<std::pair<size_t, size_t>> pairs;
    for (size_t i : order)
        for (size_t j : order)
            if (i != j) pairs.emplace_back(i, j);
    std::stable_sort(pairs.begin(), pairs.end(), [&](const auto& a, const auto& b) {
        const int shortA = isShort[a.first] + isShort[a.second];
        const int shortB = isShort[b.first] + isShort[b.second];
        if (shortA != shortB) return shortA < shortB;
        return counts[a.first] * counts[a.second] < counts[b.first] * counts[b.second];
    });

    // The eight hypotheses (signs of the two axes, exchanged or not) fall in
    // two families of four: those that keep the sense of the plane (++ and
    // -- unexchanged, +- and -+ exchanged) and those that mirror it. Within a
    // family the rotation found from one pair takes up the difference, and
    // since changing a sign or the order of two addends is exact, the four
    // transforms map every point to the same place, bit for bit, and score
    // alike. Only the first of each family in the order ++, +- and -+, --
    // (unexchanged before exchanged) is scored: ++ unexchanged and ++
    // exchanged.
    static const int32_t kHyp[2][3] = {{1, 1, 0}, {1, 1, 1}};
    RepeatedTransforms repeated(model, frame);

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
                    if (!scorer.probe(t, search)) continue;
                    if (!repeated.active() && (search.work > kWorkLimit / 2 ||
                                               candidates.size() >= kCandidateLimit / 2))
                        repeated.start(candidates, search);
                    if (repeated.active() && repeated.exhausted(t, search)) continue;
                    if (!scorer.score(t, search)) continue;
                    candidates.push_back(t);
                    if (repeated.active()) repeated.add(t, search);
                }
            }
        }
    }
}

// Drawing points within 2 mm of the nearest mapped model point, over the
// first 200 model and 80 drawing points.
int32_t contour_hits(const Xform& t, const std::vector<MvVec3>& model,
                     const std::vector<MvVec3>& drawing) {
    if (model.size() < 3 || drawing.size() < 3) return 0;
    const size_t n = std::min<size_t>(200, model.size());
    const size_t k = std::min<size_t>(80, drawing.size());
    std::vector<std::array<double, 2>> mapped(n);
    for (size_t i = 0; i < n; ++i) {
        const MvVec3& p = model[i];
        map_point(t, V3{p.x, p.y, p.z}, mapped[i][0], mapped[i][1]);
    }
    int32_t hits = 0;
    for (size_t j = 0; j < k; ++j) {
        double best = 1e300;  // squared distance
        for (size_t i = 0; i < n; ++i) {
            const double dx = mapped[i][0] - drawing[j].x, dy = mapped[i][1] - drawing[j].y;
            best = std::min(best, dx * dx + dy * dy);
        }
        if (best <= kDifferentMm * kDifferentMm) ++hits;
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

// Three points spanning the model's sheet plane around its features (the
// flat pattern's plane when the model is compared there): transforms that
// lay these alike, within the distance of different_xform, lay the whole part
// alike.
std::vector<Anchor> plane_probe(const std::vector<Anchor>& model, const std::vector<MvVec3>& points,
                                const Frame& f) {
    V3 c;
    for (const Anchor& a : model)
        c = V3{c.x + a.position.x, c.y + a.position.y, c.z + a.position.z};
    const double n = model.empty() ? 1.0 : double(model.size());
    c = V3{c.x / n, c.y / n, c.z / n};
    double reach = 10.0;
    auto widen = [&](const V3& p) {
        const double d = norm(V3{p.x - c.x, p.y - c.y, p.z - c.z});
        if (std::isfinite(d)) reach = std::max(reach, d);
    };
    for (const Anchor& a : model) widen(a.position);
    for (size_t i = 0; i < points.size() && i < 200; ++i)
        widen(V3{points[i].x, points[i].y, points[i].z});
    std::vector<Anchor> probe(3);
    probe[0].position = c;
    probe[1].position = V3{c.x + reach * f.u.x, c.y + reach * f.u.y, c.z + reach * f.u.z};
    probe[2].position = V3{c.x + reach * f.v.x, c.y + reach * f.v.y, c.z + reach * f.v.z};
    return probe;
}

// Most distinct transforms of an ambiguous alignment under which the
// confirmation is tried (a blank symmetric in both axes has four; turned and
// exchanged, eight); beyond it nothing is confirmed.
constexpr size_t kAmbiguousConfirmLimit = 16;

// What one model opening meets in the drawing under one transform: the first
// drawn feature of its size within reach (index into the drawing anchors),
// and for a hole without one, the nearest drawn circle of another diameter.
struct Meeting {
    int32_t same = -1;
    int32_t other = -1;
};

// The meetings of the result's holes, then of its slots, under one transform;
// an opening that the flat left out meets nothing. Drawing anchors list the
// DXF holes, then its circles, then its slots, each in order, so the lowest
// index within reach is the first in those lists.
std::vector<Meeting> meetings_under(const Xform& t, const MvAnalysisResult& r,
                                    const std::vector<Anchor>& drawing, const DrawingGrid& grid,
                                    size_t nRound, Search& work) {
    std::vector<Meeting> out(r.holes.size() + r.slots.size());
    for (size_t i = 0; i < out.size() && !work.stopped; ++i) {
        const bool hole = i < r.holes.size();
        Anchor m;
        V3 p;
        if (hole) {
            const MvHoleEvidence& h = r.holes[i];
            m.kind = 'H';
            m.sizeA = h.diameter.value;
            if (!compared_at(h, r.flatFrame, p)) continue;
        } else {
            const MvSlotEvidence& sl = r.slots[i - r.holes.size()];
            m.kind = 'S';
            m.sizeA = sl.width.value;
            m.sizeB = sl.length.value;
            if (!compared_at(sl, r.flatFrame, p)) continue;
        }
        double x, y;
        map_point(t, p, x, y);
        Meeting& mt = out[i];
        double otherD = 0.0;
        work.work += 1 + grid.visit(x, y, [&](int32_t k, double d) {
            if (compatible(m, drawing[k])) {
                if (mt.same < 0 || k < mt.same) mt.same = k;
            } else if (hole && size_t(k) < nRound &&
                       (mt.other < 0 || d < otherD || (d == otherD && k < mt.other))) {
                mt.other = k;
                otherD = d;
            }
            return false;
        });
        if (work.work > kWorkLimit) work.stopped = true;
    }
    return out;
}

// Confirms the result's holes and slots by the drawing. `under` holds the
// accepted transform, or every distinct transform of an ambiguous alignment:
// what is confirmed must be confirmed under each of them. A hole is confirmed
// by a drawn circle of its diameter within reach; a hole that meets only a
// circle of another diameter keeps its value, is marked, and is named in a
// warning. A slot is confirmed by a drawn slot of its width and length within
// reach and marked when it meets none under any transform. Openings that the
// flat left out are not compared and stay as they were. Appends the circle
// warnings.
void confirm_features(const MvFeatureSet& dxf, const std::vector<Anchor>& drawing,
                      const std::vector<const Xform*>& under, MvAnalysisResult& r, Search& work) {
    const DrawingGrid grid(drawing);
    const size_t nHoles = dxf.holes.size();
    const size_t nRound = nHoles + dxf.holeCandidates.size();
    const size_t nOpen = r.holes.size() + r.slots.size();
    std::vector<Meeting> first;
    std::vector<char> alwaysSame(nOpen, 1), alwaysOther(nOpen, 1), everSame(nOpen, 0);
    // Drawn circles that a model hole meets under some transform, with its
    // diameter or another one.
    std::vector<char> circleMet(nRound, 0);
    for (const Xform* t : under) {
        std::vector<Meeting> m = meetings_under(*t, r, drawing, grid, nRound, work);
        for (size_t i = 0; i < nOpen; ++i) {
            if (m[i].same < 0) alwaysSame[i] = 0;
            if (m[i].same >= 0) everSame[i] = 1;
            if (m[i].same >= 0 || m[i].other < 0) alwaysOther[i] = 0;
            const int32_t k = m[i].same >= 0 ? m[i].same : m[i].other;
            if (k >= 0 && size_t(k) < nRound) circleMet[k] = 1;
        }
        if (first.empty()) first = std::move(m);
    }
    if (work.stopped) return;  // the caller says that the search stopped

    struct Pair {
        std::string model, drawn;  // as the warning writes them
        size_t count;
    };
    std::vector<Pair> differs;
    size_t differing = 0;
    for (size_t i = 0; i < r.holes.size(); ++i) {
        MvHoleEvidence& h = r.holes[i];
        if (alwaysSame[i]) {
            const int32_t k = first[i].same;
            const MvHoleEvidence& d =
                size_t(k) < nHoles ? dxf.holes[k] : dxf.holeCandidates[k - nHoles];
            h.diameter.sources.insert(h.diameter.sources.end(), d.diameter.sources.begin(),
                                      d.diameter.sources.end());
            h.diameter.status = kConfirmed;
            h.diameter.level = MV_LEVEL_ACCEPTED;
        } else if (alwaysOther[i]) {
            const int32_t k = first[i].other;
            const double drawn = drawing[k].sizeA;
            h.diameter.level = MV_LEVEL_KEPT_APART;
            h.diameter.status = "DXF circle of another diameter";
            h.diameter.detail = short_number(h.diameter.value) + " vs " + short_number(drawn);
            ++differing;
            const Pair pair{short_number(h.diameter.value), short_number(drawn), 1};
            bool seen = false;
            for (Pair& p : differs) {
                if (p.model == pair.model && p.drawn == pair.drawn) {
                    ++p.count;
                    seen = true;
                    break;
                }
            }
            if (!seen) differs.push_back(pair);
        }
    }
    if (!dxf.slots.empty()) {
        for (size_t j = 0; j < r.slots.size(); ++j) {
            MvSlotEvidence& s = r.slots[j];
            const size_t i = r.holes.size() + j;
            V3 p;
            if (!compared_at(s, r.flatFrame, p)) continue;
            if (!everSame[i]) {
                s.width.level = MV_LEVEL_KEPT_APART;
                s.width.status = "no DXF position match";
                continue;
            }
            if (!alwaysSame[i]) continue;
            const MvSlotEvidence& d = dxf.slots[first[i].same - nRound];
            for (auto [num, from] : {std::pair<MvNumber*, const MvNumber*>{&s.width, &d.width},
                                     {&s.length, &d.length},
                                     {&s.endRadius, &d.endRadius}}) {
                num->status = kConfirmed;
                num->sources.insert(num->sources.end(), from->sources.begin(), from->sources.end());
            }
        }
    }

    size_t unmatched = 0;
    for (size_t k = nHoles; k < nRound; ++k)
        if (!circleMet[k]) ++unmatched;
    warn_circles(r, unmatched,
                 " circle(s) have no matching STEP opening and were not counted as holes");
    if (differing > 0) {
        std::string w = "HOLE_DIAMETER_CONFLICT: " + std::to_string(differing) +
                        " STEP hole(s) are drawn in the DXF at another diameter:";
        for (size_t n = 0; n < differs.size(); ++n) {
            if (n == 4) {
                w += " ...";
                break;
            }
            w += std::string(n ? ";" : "") + " " + differs[n].model + " mm drawn as " +
                 differs[n].drawn + " mm (" + std::to_string(differs[n].count) + ")";
        }
        r.warnings.push_back(w);
    }
}

}  // namespace

void align_step_dxf(const MvFeatureSet& step, const MvFeatureSet& dxf, MvAnalysisResult& r) {
    const size_t circles = dxf.holeCandidates.size();
    const char* unresolvedTail =
        " circle(s) could not be matched because STEP/DXF alignment is unresolved";

    // A bent part is compared where its openings lie on the flat pattern: in
    // the flat's own plane, whose frame is the identity.
    const bool flat = step.flatAnchors;
    r.flatFrame = flat;
    const std::vector<MvVec3>& modelPoints = flat ? step.flatPoints : step.points;
    size_t leftOut = 0;
    if (flat) {
        for (const MvHoleEvidence& h : step.holes) leftOut += h.onFlat ? 0 : 1;
        for (const MvSlotEvidence& sl : step.slots) leftOut += sl.onFlat ? 0 : 1;
    }
    auto warn_left_out = [&]() {
        if (leftOut > 0)
            r.warnings.push_back("STEP_OPENING_NOT_ON_FLAT: " + std::to_string(leftOut) +
                                 " model opening(s) have no place on the flat pattern and were "
                                 "not compared with the DXF");
    };

    auto uncertain = [&](const std::string& detail) {
        r.alignment = ALIGNMENT_UNCERTAIN;
        r.alignmentDetail = detail;
        r.warnings.push_back("ALIGNMENT_UNCERTAIN");
        warn_circles(r, circles, unresolvedTail);
    };

    Frame frame;
    if (flat) {
        frame.u = V3{1, 0, 0};
        frame.v = V3{0, 1, 0};
    } else {
        if (!step.hasSheetPlane) {
            uncertain("no sheet plane");
            return;
        }
        V3 n{step.sheetNormal.x, step.sheetNormal.y, step.sheetNormal.z};
        const double nl = norm(n);
        if (nl > 1e-12 && std::isfinite(nl)) n = V3{n.x / nl, n.y / nl, n.z / nl};
        const V3 ref = std::fabs(n.z) > 0.9 ? V3{1, 0, 0} : V3{0, 0, 1};
        const V3 c = cross(n, ref);
        const double cl = norm(c);
        frame.u = cl < 1e-9 || !std::isfinite(cl) ? V3{1, 0, 0} : V3{c.x / cl, c.y / cl, c.z / cl};
        frame.v = cross(n, frame.u);
    }

    const std::vector<Anchor> model = feature_anchors(step, false);
    const std::vector<Anchor> drawing = feature_anchors(dxf, true);
    std::vector<Xform> candidates;
    RatioStore ratios;
    Search search;
    if (model.size() >= 2 && drawing.size() >= 2)
        search_pairs(model, drawing, frame, candidates, &ratios, search);

    bool contourBased = false;
    if (candidates.empty() && modelPoints.size() >= 3 && dxf.points.size() >= 3) {
        std::vector<Anchor> mc, dc;
        for (size_t i = 0; i < 12 && i < modelPoints.size(); ++i) {
            Anchor a;
            a.position = V3{modelPoints[i].x, modelPoints[i].y, modelPoints[i].z};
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

    // The last warnings, whatever the outcome: the limits reached, then the
    // openings left out of the flat.
    Search confirmWork;
    bool allCompared = true;      // every transform as good as the best was compared
    bool confirmSkipped = false;  // an ambiguous alignment too wide to confirm
    auto finish = [&]() {
        if (search.stopped)
            r.warnings.push_back(
                "ALIGNMENT_SEARCH_LIMIT: the feature pair search stopped at its work limit; "
                "the result rests on the pairs of the rarest features");
        if (!allCompared)
            r.warnings.push_back(
                "ALIGNMENT_COMPARE_LIMIT: the comparison of the transforms as good as the best "
                "stopped at its limit; the result rests on those compared");
        if (confirmWork.stopped)
            r.warnings.push_back(
                "ALIGNMENT_CONFIRM_LIMIT: the confirmation stopped at its work limit; "
                "no hole or slot was confirmed");
        if (confirmSkipped)
            r.warnings.push_back(
                "ALIGNMENT_CONFIRM_LIMIT: the alignment is ambiguous among more transforms than "
                "the confirmation compares; no hole or slot was confirmed");
        warn_left_out();
    };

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
        finish();
        return;
    }

    std::stable_sort(candidates.begin(), candidates.end(), [](const Xform& a, const Xform& b) {
        if (a.matched != b.matched) return a.matched > b.matched;
        return a.meanResidual < b.meanResidual;
    });
    const Xform& best = candidates.front();

    // The transforms as good as the best on the features (as many matched,
    // a mean residual at most 0.35 mm more), in classes that lay every
    // feature anchor alike, the best's class first. Transforms of one class
    // can still differ elsewhere in the plane (a reflection across a line
    // through every feature); each one that does is scored by the contours,
    // and the one the contours prefer is taken.
    struct Scored {
        const Xform* t;
        int32_t hits;
    };
    std::vector<std::vector<Scored>> classes{{Scored{&best, 0}}};
    if (!model.empty()) {
        const std::vector<Anchor> plane = plane_probe(model, modelPoints, frame);
        size_t scoredCount = 1;
        uint64_t work = 0;
        for (size_t i = 1; i < candidates.size() && allCompared; ++i) {
            const Xform& c = candidates[i];
            if (c.matched < best.matched) break;
            if (!(c.meanResidual <= best.meanResidual + 0.35)) continue;
            size_t k = 0;
            for (; k < classes.size(); ++k) {
                work += model.size();
                if (!different_xform(*classes[k].front().t, c, model)) break;
            }
            bool seen = false;
            for (size_t m = 0; k < classes.size() && m < classes[k].size() && !seen; ++m)
                seen = !different_xform(*classes[k][m].t, c, plane);
            if (work > kWorkLimit || (!seen && scoredCount >= kScoredCompetitorLimit)) {
                allCompared = false;
                break;
            }
            if (seen) continue;
            if (k == classes.size()) classes.emplace_back();
            classes[k].push_back(Scored{&c, 0});
            ++scoredCount;
        }
        if (classes.size() > 1 || classes.front().size() > 1)
            for (std::vector<Scored>& cl : classes)
                for (Scored& sc : cl) sc.hits = contour_hits(*sc.t, modelPoints, dxf.points);
    }
    // The contours' choice in each class (the first on equal hits), and the
    // class they prefer (the best's on equal hits).
    std::vector<const Scored*> pick;
    for (const std::vector<Scored>& cl : classes) {
        const Scored* p = &cl.front();
        for (const Scored& sc : cl)
            if (sc.hits > p->hits) p = &sc;
        pick.push_back(p);
    }
    size_t chosenClass = 0;
    for (size_t k = 1; k < pick.size(); ++k)
        if (pick[k]->hits > pick[chosenClass]->hits) chosenClass = k;
    const Xform* chosen = pick[chosenClass]->t;
    if (chosen != &best) contourBased = true;

    if (classes.size() > 1) {
        contourBased = true;
        const int32_t h0 = pick[chosenClass]->hits;
        int32_t h1 = 0;
        for (size_t k = 0; k < pick.size(); ++k)
            if (k != chosenClass) h1 = std::max(h1, pick[k]->hits);
        if (h0 < 8 || h0 < h1 + 4) {
            r.alignment = ALIGNMENT_AMBIGUOUS;
            r.ambiguous = true;
            r.matchedFeatures = chosen->matched;
            r.residualMm = chosen->meanResidual;
            r.alignmentConfidence = 0.4;
            r.alignmentDetail = "identical features do not select a transform; contour hits " +
                                std::to_string(h0) + " vs " + std::to_string(h1);
            r.warnings.push_back("ALIGNMENT_AMBIGUOUS");
            // A symmetric blank: the classes differ only by the blank's own
            // symmetry, and what each of them confirms does not depend on the
            // choice. Transforms of one class lay the features alike.
            if (allCompared && classes.size() <= kAmbiguousConfirmLimit) {
                std::vector<const Xform*> under;
                for (const Scored* p : pick) under.push_back(p->t);
                confirm_features(dxf, drawing, under, r, confirmWork);
            } else {
                confirmSkipped = true;
            }
            finish();
            return;
        }
    }

    const Xform& acc = *chosen;
    r.alignment = ALIGNED;
    r.matchedFeatures = acc.matched;
    r.residualMm = acc.meanResidual;
    r.rotationDeg = std::atan2(acc.sinAngle, acc.cosAngle) * 180.0 / 3.141592653589793;
    r.translationX = acc.tx;
    r.translationY = acc.ty;
    r.mirrored = (acc.signU < 0 || acc.signV < 0) ? 1 : 0;
    r.swapped = acc.swapped;
    const V3 A = acc.swapped ? acc.v : acc.u;
    const V3 B = acc.swapped ? acc.u : acc.v;
    const double su = acc.signU, sv = acc.signV, ca = acc.cosAngle, sa = acc.sinAngle;
    r.modelToDrawing[0][0] = su * ca * A.x - sv * sa * B.x;
    r.modelToDrawing[0][1] = su * ca * A.y - sv * sa * B.y;
    r.modelToDrawing[0][2] = su * ca * A.z - sv * sa * B.z;
    r.modelToDrawing[1][0] = su * sa * A.x + sv * ca * B.x;
    r.modelToDrawing[1][1] = su * sa * A.y + sv * ca * B.y;
    r.modelToDrawing[1][2] = su * sa * A.z + sv * ca * B.z;
    r.drawingOffset[0] = acc.tx;
    r.drawingOffset[1] = acc.ty;
    double conf = std::min(0.55 + 0.1 * acc.matched, 0.95);
    if (acc.meanResidual >= 0.5) conf *= 0.85;
    if (contourBased) conf *= 0.7;
    r.alignmentConfidence = conf;
    r.alignmentDetail =
        std::string(contourBased ? "contour" : "features") +
        " matched=" + std::to_string(acc.matched) + " holes=" + std::to_string(step.holes.size()) +
        " slots=" + std::to_string(step.slots.size()) + (flat ? " on the flat pattern" : "");

    confirm_features(dxf, drawing, {&acc}, r, confirmWork);
    finish();
}

}  // namespace morvane
