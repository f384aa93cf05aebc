// Feature sets of the model (from its analysis) and of companion DXF and PDF
// drawings (from their geometry models).
#include "drawings/feature_sets.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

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

// Arc of a DXF drawing, a possible slot end.
struct Arc {
    double centerX = 0.0;
    double centerY = 0.0;
    double radius = 0.0;
    double sweepDeg = 0.0;
    bool used = false;
};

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

    if (!edges.empty()) {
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

    std::vector<Arc> arcs;
    for (const MvEdge& e : edges) {
        if (e.kind == MV_EDGE_ARC && e.hasCenter && e.hasSweep) {
            arcs.push_back(Arc{e.center.x, e.center.y, e.radius, e.sweepDeg, false});
        } else if (e.kind == MV_EDGE_CIRCLE && e.hasCenter) {
            MvHoleEvidence h;
            h.x = e.center.x;
            h.y = e.center.y;
            h.z = e.center.z;
            h.through = false;
            h.provenance = e.provenance;
            h.provenance.reader = "DXF CIRCLE candidate";
            h.provenance.locator =
                "full circle; not classified as a material opening without independent geometry "
                "evidence";
            h.diameter.state = MV_STATE_STATED;
            h.diameter.level = MV_LEVEL_KEPT_APART;
            h.diameter.known = true;
            h.diameter.value = 2.0 * e.radius;
            h.diameter.unit = "mm";
            h.diameter.sources.push_back(h.provenance);
            h.diameter.status =
                "DXF circle requires a STEP/topology match before it can be treated as a hole";
            s.holeCandidates.push_back(std::move(h));
        }
    }

    // Slots from pairs of end arcs near 180 degrees: each arc, in order,
    // takes the nearest free arc of about its radius (the earlier one on
    // equal distance). The arcs are searched outward in the order of their
    // centres along one axis, so a drawing of many arcs is not compared pair
    // by pair; the search stops at a work limit with a note.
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

    if (!arcs.empty()) {
        size_t unused = 0;
        for (const Arc& a : arcs)
            if (!a.used && a.sweepDeg >= 40.0) ++unused;
        if (unused > 0)
            s.notes.push_back(std::to_string(unused) +
                              " DXF arcs were not classified as holes or slots");
    }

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
    s.notes.push_back("PDF vectors stay in page space and are not read as millimetre features");
    return s;
}

}  // namespace morvane
