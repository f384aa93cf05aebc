// Last stage of a flat build: the named length terms that explain the flat
// dimensions, the final status and note, and the three confidence grades.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "flat/flat_work.h"

namespace morvane {

namespace {

constexpr double kPi = 3.141592653589793;

void add_length_term(MvFlatPattern& flat, const std::string& name, double mm, const std::string& note) {
    flat.lengthTerms.push_back(MvLengthTerm{name, mm, note});
}

void append_length_terms(const FlatWork& w, const MvSheetGraph& g, MvFlatPattern& flat) {
    // Flat extents over every contour point, in the blank's own frame.
    const MvOutlineSpan extent = flat_contour_span(flat.contours, {});
    const double dx = extent.valid ? extent.longMm : 0.0;
    const double dy = extent.valid ? extent.shortMm : 0.0;
    const char* extentNote = "FLAT_PATTERN_EXTENT bounding span of placed flange contours";
    const double flatLong = dx;
    add_length_term(flat, "flat-long", dx, extentNote);
    add_length_term(flat, "flat-short", dy, extentNote);

    const char* bodyNote = "BODY_EXTENT axis-aligned solid span";
    add_length_term(flat, "body-extent-x", g.bodyExtent.x, bodyNote);
    add_length_term(flat, "body-extent-y", g.bodyExtent.y, bodyNote);
    add_length_term(flat, "body-extent-z", g.bodyExtent.z, bodyNote);

    for (const MvGraphBend& bend : g.bends) {
        const std::string id = std::to_string(bend.id);
        const MvBendLengthResult& lr = bend.lengthResult;
        add_length_term(flat, "bend-contact-length-" + id, lr.length, "BEND_CONTACT_LENGTH source " + lr.source);
        add_length_term(flat, "flange-extent-along-bend-" + id, lr.flangeExtent,
                        "FLANGE_EXTENT along the bend axis; not the bend contact length");
        for (size_t n = 0; n < lr.intervals.size(); ++n) {
            const MvBendInterval& iv = lr.intervals[n];
            add_length_term(flat, "bend-interval-" + id + "-" + std::to_string(n), iv.length,
                            "COMMON_BOUNDARY interval " + std::to_string(iv.start) + ".." + std::to_string(iv.end));
        }
    }

    double allowance = 0.0, neutral = 0.0, insideArc = 0.0, outsideArc = 0.0;
    const double k = flat.kFactor;
    const double t = g.thickness;
    for (const MvGraphBend& bend : g.bends) {
        if (!bend.traversalEdge) continue;
        const double A = bend.bendRotationAngle * kPi / 180.0;
        allowance += bend.bendAllowance;
        neutral += k * t * A;
        insideArc += bend.innerRadius * A;
        outsideArc += bend.outerRadius * A;
    }
    add_length_term(flat, "bend-allowance-sum", allowance, "A*(insideRadius + k*thickness) on traversal bends");
    add_length_term(flat, "neutral-axis", neutral, "k*thickness*A, the allowance beyond the inside arc");
    add_length_term(flat, "inside-arc", insideArc, "insideRadius*A");
    add_length_term(flat, "outside-arc", outsideArc, "outsideRadius*A");
    add_length_term(flat, "rigid-plus-allowance-check", flatLong - allowance,
                    "long span minus the allowance sum; equals rigid leg extent only when every allowance "
                    "extends that axis");

    for (size_t i = 0; i < g.bends.size(); ++i) {
        if (!g.bends[i].traversalEdge) continue;
        const double gap = i < w.rigidGaps.size() ? w.rigidGaps[i] : 0.0;
        add_length_term(flat, "rigid-gap-bend-" + std::to_string(i), gap,
                        "contour separation along the bend outward, after subtracting bend allowance");
    }
}

// Seam candidates of the closures that miss; true when one of them marks a
// cycle that does not lie in one plane.
bool add_seam_candidates(MvSheetGraph& g) {
    bool nonPlanar = false;
    for (const MvClosureConstraint& c : g.closures) {
        if (!(c.positionResidual > 2.0 || c.angleResidual > 2.0)) continue;
        MvSeamCandidate s;
        s.bendId = c.bendId;
        s.confidence = 0.2;
        s.decision = "edge kept; the sheet is not cut";
        if (c.angleResidual > 20.0) {
            s.reason = "the two paths disagree in orientation, so this edge is not a flat seam";
            nonPlanar = true;
        } else {
            s.reason = "the two paths are parallel but do not meet; a later phase could cut here";
        }
        g.seams.push_back(std::move(s));
    }
    return nonPlanar;
}

void decide_status(const FlatWork& w, MvSheetGraph& g, MvFlatPattern& flat) {
    if (flat.placedFlanges != static_cast<int32_t>(g.flanges.size()) || g.components > 1) {
        flat.status = UNSUPPORTED_TOPOLOGY;
        flat.note = "logical graph is not one connected sheet; unplaced flanges were not given a flat position";
        return;
    }
    if (w.extraBend) {
        flat.status = AMBIGUOUS_TOPOLOGY;
        flat.note = "an extra bend between the same flanges does not repeat the traversal bend";
        return;
    }
    if (w.failingCycles >= 1) {
        if (add_seam_candidates(g)) {
            flat.status = CLOSED_SHEET_STRUCTURE;
            flat.note = "a real bend cycle does not lie in one plane; no seam was selected";
        } else {
            flat.status = REQUIRES_SEAM;
            g.requiresSeam = true;
            flat.note = "a bend cycle meets only if one edge is cut; no seam was selected";
        }
        g.topology = CLOSED_SHEET_LOOP;
        return;
    }
    if (!flat.conflicts.empty()) {
        const bool geometric = std::any_of(flat.conflicts.begin(), flat.conflicts.end(),
                                           [](const MvFlatConflict& c) { return c.kind == "geometric"; });
        if (geometric) {
            flat.status = GEOMETRIC_CONFLICT;
            flat.note = "flat contours overlap away from a shared bend";
        } else {
            flat.status = UNSUPPORTED_TOPOLOGY;
            flat.note = "adjacent flange overlap is classified as an unfolding artifact; flat contours remain "
                        "unresolved";
        }
        return;
    }
    // Sheet faces that no flange stands for are material the flat pattern
    // does not show; such a blank must not pass as complete.
    if (w.orphanSkins > 0) {
        flat.status = UNSUPPORTED_TOPOLOGY;
        flat.note = "sheet faces outside every logical flange were not given a flat position";
        return;
    }
    flat.note = flat.kSource == DEFAULT_ESTIMATE
                    ? "logical flanges placed; bend allowance uses bendRotationAngle and an estimated k-factor"
                    : "logical flanges placed; bend allowance uses bendRotationAngle and the supplied k-factor";
}

void grade(const FlatWork& w, const MvSheetGraph& g, MvFlatPattern& flat) {
    const bool estimatedK =
        std::any_of(g.bends.begin(), g.bends.end(), [](const MvGraphBend& b) { return b.kSourceRank == 0; });
    flat.parameterConfidence = estimatedK ? CONFIDENCE_ESTIMATED : MEDIUM;

    // A child is seated when it lands in either skin plane of its parent:
    // the residual is taken against the parent's chosen side, which may be
    // the skin one thickness away from the one the child's side meets.
    double worstResidual = -1e99;
    bool anyTree = false;
    for (const MvGraphBend& b : g.bends) {
        if (!b.traversalEdge) continue;
        anyTree = true;
        const double r = b.placementResidual;
        worstResidual = std::max(worstResidual, std::min(r, std::abs(r - g.thickness)));
    }
    const bool seated = !anyTree || worstResidual < 0.5;
    const bool exactSurface = g.representation != "FACETED" && g.representation != "HEALED_ANALYTIC" &&
                              g.representation != "APPROXIMATED";
    // Guessed structure: sheet faces that no flange stands for, or cylinder
    // pairs that looked like bends and were refused.
    const bool complete = w.orphanSkins == 0 && g.rejectedBends.empty();
    // A body whose skin is not closed lost faces, and with them their
    // openings and outlines: the flat shows only what is left.
    const bool closedSkin = w.analysis.freeEdges == 0;
    if (g.thicknessConfidence >= 0.8 && seated && flat.conflicts.empty() && w.failingCycles == 0 &&
        exactSurface && complete && closedSkin)
        flat.geometryConfidence = HIGH;
    else if (w.failingCycles != 0 || !flat.conflicts.empty() || w.orphanSkins > 0 || !closedSkin)
        flat.geometryConfidence = LOW;
    else
        flat.geometryConfidence = MEDIUM;

    switch (flat.status) {
        case EXACT_GEOMETRY: flat.flatConfidence = HIGH; break;
        case PARAMETRIC: flat.flatConfidence = MEDIUM; break;
        case ESTIMATED: flat.flatConfidence = CONFIDENCE_ESTIMATED; break;
        default: flat.flatConfidence = UNRESOLVED; break;
    }
}

}  // namespace

void finish_flat_pattern(FlatWork& w, MvFlatBuild& b) {
    append_length_terms(w, b.graph, b.flat);
    decide_status(w, b.graph, b.flat);
    grade(w, b.graph, b.flat);
    apply_flat_self_check(w, b);
    const double now = mv_now_ms();
    const double checksStart = w.checksStartMs > 0.0 ? w.checksStartMs : w.featuresStartMs;
    b.checksMs = now - checksStart;
    b.totalMs = now - w.callStartMs;
}

}  // namespace morvane
