// The report's "bends" array and "flat" object.
#include "report/json_text.h"
#include "report/report_records.h"

using namespace morvane;

// Writes bends and a flat pattern as JSON text straight to the caller's stream, and puts the two
// extents of a flat in order. Punctuation is written by hand: a comma goes before each array
// element but the first, so an empty list still gives []. Free text passes through emit_string,
// while numbers go out as the stream formats them, with no precision set here and no check for
// non-finite values. A length term is looked up by name; the first match counts and a missing one
// reads as 0.
std::pair<double, double> flat_extent(const std::vector<MvLengthTerm>& terms) {
    double a = 0.0, b = 0.0;
    bool haveA = false, haveB = false;
    for (const MvLengthTerm& t : terms) {
        // Once a name has been found its flag blocks later terms of that name, so a duplicate
        // cannot overwrite the first value, even when that value is 0.
        if (!haveA && t.name == "flat-long") {
            a = t.millimeters;
            haveA = true;
        } else if (!haveB && t.name == "flat-short") {
            b = t.millimeters;
            haveB = true;
        }
    }
    // The larger value goes first whatever the terms are called: flat-long 40 with flat-short 60
    // returns {60, 40}. Equal values stay as they are.
    if (a < b) return {b, a};
    return {a, b};
}

namespace {

void write_xy(std::ostream& os, const MvFlatPoint& p) { os << '[' << p.x << ',' << p.y << ']'; }

void write_xyz(std::ostream& os, const MvXYZ& v) {
    os << '[' << v[0] << ',' << v[1] << ',' << v[2] << ']';
}

// Returns the first term of that name. A result of 0 can mean either a missing term or a term that
// is itself 0; the caller cannot tell them apart. Unlike flat_extent it does not order anything.
double first_term(const std::vector<MvLengthTerm>& terms, const char* name) {
    for (const MvLengthTerm& t : terms)
        if (t.name == name) return t.millimeters;
    return 0.0;
}

}  // namespace

void write_bends(std::ostream& os, const MvSheetGraph& graph) {
    os << '[';
    for (size_t i = 0; i < graph.bends.size(); ++i) {
        const MvGraphBend& b = graph.bends[i];
        // The length comes from the bend itself, while its source, confidence, extents, warnings
        // and intervals come from this result record.
        const MvBendLengthResult& lr = b.lengthResult;
        if (i) os << ',';
        os << "{\"id\":" << b.id << ",\"type\":";
        emit_string(os, b.type);
        os << ",\"flangeA\":" << b.flangeA << ",\"flangeB\":" << b.flangeB
           << ",\"length\":" << b.length << ",\"lengthSource\":";
        emit_string(os, lr.source);
        os << ",\"lengthConfidence\":" << lr.confidence << ",\"flangeExtent\":" << lr.flangeExtent
           << ",\"bendAxisExtent\":" << lr.bendAxisExtent
           << ",\"commonBoundaryLength\":" << lr.commonBoundaryLength << ",\"axis\":";
        write_xyz(os, b.axis);
        os << ",\"origin\":";
        write_xyz(os, b.origin);
        os << ",\"innerRadius\":" << b.innerRadius << ",\"outerRadius\":" << b.outerRadius
           << ",\"includedInsideAngle\":" << b.includedInsideAngle
           << ",\"bendRotationAngle\":" << b.bendRotationAngle
           << ",\"appliedUnfoldDeg\":" << b.appliedUnfoldDeg
           << ",\"bendAllowance\":" << b.bendAllowance << ",\"bendDeduction\":" << b.bendDeduction
           << ",\"setback\":" << b.setback << ",\"kFactor\":" << b.kFactor
           << ",\"directionSign\":" << b.directionSign << ",\"deduplicationReason\":";
        emit_string(os, b.deduplicationReason);
        os << ",\"sourceRawBendIds\":[";
        for (size_t k = 0; k < b.sourceRawBendIds.size(); ++k) {
            if (k) os << ',';
            // Raw bend ids become strings with a prefix, so 3 and 7 are written as ["RB3","RB7"],
            // while the bend's own id stays a plain number.
            os << "\"RB" << b.sourceRawBendIds[k] << '"';
        }
        // The words are written out because a stream prints a bool as 1 or 0 by default, which a
        // JSON reader would take for a number.
        os << "],\"traversalEdge\":" << (b.traversalEdge ? "true" : "false") << ",\"evidence\":";
        emit_string(os, b.evidence);
        os << ",\"warnings\":";
        emit_string_array(os, lr.warnings);
        os << ",\"intervals\":[";
        for (size_t k = 0; k < lr.intervals.size(); ++k) {
            const MvBendInterval& iv = lr.intervals[k];
            if (k) os << ',';
            os << "{\"start\":" << iv.start << ",\"end\":" << iv.end << ",\"length\":" << iv.length
               << ",\"confidence\":" << iv.confidence << ",\"sourceTopology\":";
            emit_string_array(os, iv.sourceTopology);
            os << '}';
        }
        // Closes both the intervals array and the bend's object, so a new field must go before the
        // intervals or after their bracket.
        os << "]}";
    }
    os << ']';
}

void write_flat(std::ostream& os, const MvFlatPattern& f, const KCalibration& cal,
                const DxfBlankSpan& span, const std::string& companionPath) {
    // The mv_name texts are put between quotes without passing through emit_string, so those names
    // must hold no quote, backslash or control character. The two extents are the terms as named,
    // without the swap flat_extent makes.
    os << "{\"status\":\"" << mv_name(f.status) << "\",\"kFactor\":" << f.kFactor
       << ",\"kSource\":\"" << mv_name(f.kSource) << '"'
       << ",\"longExtent\":" << first_term(f.lengthTerms, "flat-long")
       << ",\"shortExtent\":" << first_term(f.lengthTerms, "flat-short")
       << ",\"kCalibratedFromDxf\":" << (cal.calibrated ? "true" : "false")
       << ",\"kCalibrationNote\":";
    emit_string(os, cal.calibrationNote);
    // The measured sizes count only when the span is valid; otherwise both are written as 0. The
    // residual comes from the calibration and is written whatever the span says.
    os << ",\"measuredLongExtent\":" << (span.valid ? span.longMm : 0.0)
       << ",\"measuredShortExtent\":" << (span.valid ? span.shortMm : 0.0)
       << ",\"measuredResidualMm\":" << cal.spanResidualMm << ",\"measuredSource\":";
    // With an invalid span the source is an empty string even if a companion path was given, so
    // the path appears only beside sizes that were measured from it.
    emit_string(os, span.valid ? companionPath : std::string());
    os << ",\"geometryConfidence\":\"" << mv_name(f.geometryConfidence) << '"'
       << ",\"parameterConfidence\":\"" << mv_name(f.parameterConfidence) << '"'
       << ",\"flatConfidence\":\"" << mv_name(f.flatConfidence) << '"'
       << ",\"selfIntersection\":" << (f.selfIntersection ? "true" : "false") << ",\"note\":";
    emit_string(os, f.note);
    os << ",\"flangeLengths\":[";
    for (size_t i = 0; i < f.flangeLengths.size(); ++i) os << (i ? "," : "") << f.flangeLengths[i];
    os << "],\"contours\":[";
    // Contours nest as arrays of [x,y] pairs. Points are written as stored: no closing point is
    // added, and a contour without points gives [].
    for (size_t i = 0; i < f.contours.size(); ++i) {
        if (i) os << ',';
        os << '[';
        for (size_t k = 0; k < f.contours[i].size(); ++k) {
            if (k) os << ',';
            write_xy(os, f.contours[i][k]);
        }
        os << ']';
    }
    os << "],\"bendLines\":[";
    // The points are taken in pairs, start then end. Testing i + 1 against the size avoids the
    // unsigned wrap of size() - 1 on an empty list and drops a last point without a partner: five
    // points give two lines, from indices 0-1 and 2-3.
    for (size_t i = 0; i + 1 < f.bendLines.size(); i += 2) {
        if (i) os << ',';
        os << '[';
        write_xy(os, f.bendLines[i]);
        os << ',';
        write_xy(os, f.bendLines[i + 1]);
        os << ']';
    }
    os << "],\"flatBendLines\":[";
    // Here each record holds both of its ends and the bend id, so nothing depends on pairing
    // neighbours.
    for (size_t i = 0; i < f.flatBendLines.size(); ++i) {
        const MvFlatBendLine& l = f.flatBendLines[i];
        if (i) os << ',';
        os << "{\"bendId\":" << l.bendId << ",\"start\":";
        write_xy(os, l.start);
        os << ",\"end\":";
        write_xy(os, l.end);
        os << '}';
    }
    os << "],\"holes\":[";
    // Holes, slots and cutouts share one record type, and each array writes just the fields that
    // apply: a diameter for holes, width and length for slots, and a kind as well for cutouts.
    for (size_t i = 0; i < f.holes.size(); ++i) {
        const MvFlatFeature& h = f.holes[i];
        os << (i ? "," : "") << "{\"id\":" << h.id << ",\"diameter\":" << h.diameter
           << ",\"x\":" << h.x << ",\"y\":" << h.y << '}';
    }
    os << "],\"slots\":[";
    for (size_t i = 0; i < f.slots.size(); ++i) {
        const MvFlatFeature& s = f.slots[i];
        os << (i ? "," : "") << "{\"id\":" << s.id << ",\"width\":" << s.width
           << ",\"length\":" << s.length << ",\"x\":" << s.x << ",\"y\":" << s.y << '}';
    }
    os << "],\"cutouts\":[";
    for (size_t i = 0; i < f.cutouts.size(); ++i) {
        const MvFlatFeature& c = f.cutouts[i];
        os << (i ? "," : "") << "{\"id\":" << c.id << ",\"kind\":";
        emit_string(os, c.kind);
        os << ",\"width\":" << c.width << ",\"length\":" << c.length << ",\"x\":" << c.x
           << ",\"y\":" << c.y << '}';
    }
    os << "],\"conflicts\":[";
    for (size_t i = 0; i < f.conflicts.size(); ++i) {
        os << (i ? "," : "") << "{\"kind\":";
        emit_string(os, f.conflicts[i].kind);
        os << ",\"detail\":";
        emit_string(os, f.conflicts[i].detail);
        os << '}';
    }
    os << "],\"lengthTerms\":[";
    // Every term is listed in its stored order, duplicates included, whereas longExtent and
    // shortExtent above show the first match alone.
    for (size_t i = 0; i < f.lengthTerms.size(); ++i) {
        const MvLengthTerm& t = f.lengthTerms[i];
        os << (i ? "," : "") << "{\"name\":";
        emit_string(os, t.name);
        os << ",\"millimeters\":" << t.millimeters << ",\"note\":";
        emit_string(os, t.note);
        os << '}';
    }
    os << "]}";
}
