// The span of a DXF companion's blank and the k-factor calibration of the
// flat pattern against it.
#include <algorithm>
#include <cmath>
#include <sstream>
#include <vector>

#include "analysis/outline_frame.h"
#include "drawings/dxf_reader.h"
#include "report/json_text.h"
#include "report/report_records.h"

using namespace morvane;

namespace {

// Measures the blank drawn in a DXF model and solves for the k-factor that makes the flat pattern
// match it. measure_blank_span drops edges with non-finite numbers, then lets the outline search
// call extents_at for trial angles. calibrate_k_factor takes that span and the first flat build,
// probes a second k-factor, interpolates linearly and rebuilds to check the result. Each way out
// before the last step leaves calibrated unset and puts the reason in calibrationNote.
constexpr double kPi = 3.14159265358979323846;

// Calibration constants.
constexpr double kProbeK = 0.3;
constexpr double kMinDelta = 1e-9;
// Both limits are exclusive, and the failure note spells them out as text, so a change here needs
// the same change there.
constexpr double kMinK = 0.05;
constexpr double kMaxK = 0.95;
constexpr double kMaxResidualMm = 0.25;

// Leaves z untested because the span is measured in the XY plane and reads no z.
bool finite_point(const MvPoint3& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// A circle without a centre fails this test and is then measured by its start and end points, like
// a straight edge.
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

// fmod keeps the sign of its first argument, hence the added turn: -30 stays -30 and becomes 330.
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
    // Counts counterclockwise from the start, so an arc across zero works: a0 = 350 and deg = 10
    // give 20, which is on the arc when the sweep is at least 20. A negative sweep would match
    // nothing.
    return reduce360(deg - a0) <= e.sweepDeg;
}

struct Box {
    // The limits start inverted so that the first point sets both ends; w() and h() mean nothing
    // before one add.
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
            // Turning the sheet leaves a radius unchanged, so only the centre is projected. These
            // values are already in u and v and go to b.add directly, not through the rotating
            // lambda.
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
        // An arc can bulge past its end points, but only in the directions of plus or minus u and
        // v. A half circle of radius 10 from 0 to 180 degrees has end points of equal height; at t
        // = 0 the 90 degree point raises h from 0 to 10.
        for (int q = 0; q < 4; ++q) {
            const double deg = tDeg + 90.0 * q;
            if (!on_arc(*e, a0, deg)) continue;
            const double r = deg * kPi / 180.0;
            add(e->center.x + e->radius * std::cos(r), e->center.y + e->radius * std::sin(r));
        }
    }
    return b;
}

// A blank that does not match may be drawn in the unit its header declares.
void append_unit_note(KCalibration& cal, const DxfBlankSpan& span) {
    const std::string note = dxf_unit_note(span);
    if (!note.empty()) cal.calibrationNote += "; " + note;
}

}  // namespace

DxfBlankSpan measure_blank_span(const MvGeometryModel& model) {
    DxfBlankSpan span;
    // Copied before the early returns so that an invalid span still carries the reader's reason.
    // The header unit is not set here; the caller adds it.
    span.readError = model.error;
    // Pointers into model.edges, used only during this call.
    std::vector<const MvEdge*> edges;
    edges.reserve(model.edges.size());
    for (const MvEdge& e : model.edges)
        if (usable(e)) edges.push_back(&e);

    // Measured like the flat pattern: along the direction in which the
    // drawing's straight edges have the most length, so a blank drawn turned
    // on its sheet gives the same span.
    std::vector<MvSegment2> lines;
    std::vector<std::pair<double, double>> points;
    for (const MvEdge* e : edges) {
        if (e->kind == MV_EDGE_LINE) lines.push_back(MvSegment2{e->start.x, e->start.y, e->end.x, e->end.y});
        points.emplace_back(is_circle(*e) ? e->center.x : e->start.x,
                            is_circle(*e) ? e->center.y : e->start.y);
    }
    // A blank drawn as one lone circle also ends here, without a valid span.
    if (edges.size() < 3) return span;
    const MvOutlineSpan outline = mv_outline_span(
        lines,
        [&](double angle) {
            const Box r = extents_at(edges, angle);
            return MvSpan2{r.w(), r.h()};
        },
        mv_principal_angle(points));
    if (!outline.valid) return span;
    const double w = outline.longMm, h = outline.shortMm;
    const double longer = std::max(w, h), shorter = std::min(w, h);
    // Edges that all lie on one slanted line enclose no blank.
    if (!(shorter > 1e-9 * std::max(1.0, longer)) || !std::isfinite(longer)) return span;
    // The limit above grows with the part: a longer side of 2000 mm needs a shorter one above
    // 0.000002 mm. Its negated comparison also refuses a NaN.
    span.valid = true;
    span.longMm = longer;
    span.shortMm = shorter;
    return span;
}

std::string dxf_not_read_reason(const std::string& readerError) {
    std::string why = readerError;
    // The match is on the exact message text; a message worded differently is passed on unchanged.
    if (readerError == "Binary DXF stays on the legacy parser")
        why = "it is binary DXF, which is not read";
    else if (readerError == "DXF could not be opened")
        why = "DXF could not be opened (a missing or unreadable file, not a regular file, or "
              "one over " + std::to_string(morvane::kDxfMaxFileBytes >> 20) + " MiB)";
    return "companion DXF not read: " + why;
}

std::string dxf_unit_note(const DxfBlankSpan& span) {
    std::string unit;
    double mm = 0.0;
    if (!morvane::dxf_unit_of(span.insUnits, unit, mm)) return std::string();
    std::ostringstream os;
    json_stream_setup(os);
    os << "the DXF header declares its unit as " << unit << " ($INSUNITS " << span.insUnits
       << ") while its coordinates were read as millimetres";
    // The sizes are scaled only for a valid span: with a factor of 25.4, a span of 10 x 5 is
    // reported as 254 x 127 mm.
    if (span.valid)
        os << "; if the header is right, the blank spans " << span.longMm * mm << " x "
           << span.shortMm * mm << " mm";
    return os.str();
}

KCalibration calibrate_k_factor(const char* stepPath, const MvFlatBuild& first,
                                const DxfBlankSpan& span, MvFlatBuilder build) {
    KCalibration cal;
    if (!span.valid) {
        cal.calibrationNote = span.readError.empty()
                                  ? "companion DXF has too few entities for a blank span"
                                  : dxf_not_read_reason(span.readError) +
                                        "; no blank span to calibrate against";
        return cal;
    }
    if (first.graph.bends.empty()) {
        cal.calibrationNote = "no bend in the sheet graph, nothing to calibrate";
        return cal;
    }
    const double kEst = first.flat.kFactor;
    const std::pair<double, double> e1 = flat_extent(first.flat.lengthTerms);

    // Declared outside the block so that the probe build is released before the check build
    // starts.
    double k = 0.0;
    {
        const MvFlatBuild probe = build(stepPath, kProbeK, GEOMETRY);
        if (!probe.error.empty()) {
            cal.calibrationNote = "probe build failed: " + probe.error;
            return cal;
        }
        const std::pair<double, double> ep = flat_extent(probe.flat.lengthTerms);
        // Solves on the side that reacts more to the k-factor, since a side that no bend crosses
        // hardly changes and would give a useless divisor.
        const bool longAxis = std::fabs(e1.first - ep.first) >= std::fabs(e1.second - ep.second);
        const double delta = longAxis ? e1.first - ep.first : e1.second - ep.second;
        const double D = longAxis ? span.longMm : span.shortMm;
        const double p = longAxis ? ep.first : ep.second;
        if (std::fabs(delta) < kMinDelta) {
            cal.calibrationNote = "flat span does not depend on the k-factor";
            return cal;
        }
        // Straight line through the two builds: with 100.0 mm at k 0.3, 100.2 mm at k 0.4 and a
        // blank of 100.3 mm, k = 0.3 + 0.1 * 0.3 / 0.2 = 0.45.
        k = kProbeK + (kEst - kProbeK) * (D - p) / delta;
    }
    if (!(std::isfinite(k) && k > kMinK && k < kMaxK)) {
        // The literal is split after the last hex escape because the following 0 would otherwise
        // be read as part of it.
        cal.calibrationNote =
            "back-calculated k-factor outside 0.05\xE2\x80\xA6" "0.95; DXF span does not match this solid";
        append_unit_note(cal, span);
        return cal;
    }

    // The solution used one side only; this build tests both sides at the new k-factor.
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
    // The worse side decides: a blank of 200 x 100 against a flat of 200.1 x 100.3 leaves 0.3 mm
    // and is refused.
    if (!(residual <= kMaxResidualMm)) {
        cal.calibrationNote =
            "calibrated flat still deviates from the DXF blank; DXF is not the flat pattern of "
            "this solid";
        cal.spanResidualMm = residual;
        append_unit_note(cal, span);
        return cal;
    }
    cal.calibrated = true;
    cal.calibratedK = k;
    cal.spanResidualMm = residual;
    cal.calibrationNote = "k-factor back-calculated from the companion flat-pattern DXF span";
    return cal;
}
