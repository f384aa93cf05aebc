// Diagnostic text dump of one analysis: one fact per line, each line
// beginning with an upper-case key. Texts are printed as they are.
#include <cstdio>

#include "analysis/analysis_records.h"

// Prints the record in a fixed order with printf and changes nothing in it. A failed analysis ends
// after its error and two timings, while a successful one goes on through import texts, topology
// counts, the feature lists and the stage timings. Each feature list is preceded by its size,
// which is printed even when it is 0, and its entries carry their zero-based index in the vector.
// Output stays in the stdio buffer, so a caller that needs it at once must flush.
void mv_print_analysis(const char* path, const MvAnalysis& a) {
    std::printf("FILE %s\n", path ? path : "");
    // Measurements are withheld from a failed record, so no count or feature line follows. Both
    // times are 0.0 when the path was null or empty, since that return comes before any timing is
    // stored.
    if (!a.ok) {
        std::printf("OK no\n");
        std::printf("ERROR %s\n", a.error.c_str());
        std::printf("READ_MS %.1f\n", a.readMs);
        std::printf("TOTAL_MS %.1f\n", a.totalMs);
        return;
    }
    std::printf("OK yes\n");
    std::printf("IMPORT %s\n", a.importStatus.c_str());
    std::printf("REPRESENTATION %s\n", a.representation.c_str());
    // Edges that bound only one face have no key of their own; they show up here, through the note
    // the census adds.
    for (const std::string& note : a.importNotes) std::printf("IMPORT_NOTE %s\n", note.c_str());
    std::printf("SOLIDS %d\n", a.solids);
    std::printf("SHELLS %d\n", a.shells);
    std::printf("FACES %d\n", a.faces);
    std::printf("WIRES %d\n", a.wires);
    std::printf("EDGES %d\n", a.edges);
    std::printf("VERTICES %d\n", a.vertices);
    // The census puts each face in exactly one class, so these six add up to FACES. Bezier
    // surfaces count as bspline.
    std::printf("FACE_TYPES plane=%d cylinder=%d cone=%d torus=%d bspline=%d other=%d\n",
                a.planeFaces, a.cylinderFaces, a.coneFaces, a.torusFaces, a.bsplineFaces,
                a.otherFaces);
    std::printf("EDGE_TYPES line=%d circle=%d ellipse=%d bspline=%d other=%d\n", a.lineEdges,
                a.circleEdges, a.ellipseEdges, a.bsplineEdges, a.otherEdges);
    std::printf("WIRE_CLOSED %d\n", a.closedWires);
    std::printf("WIRE_OPEN %d\n", a.openWires);

    std::printf("THICKNESS_COUNT %zu\n", a.thicknessCandidates.size());
    for (size_t i = 0; i < a.thicknessCandidates.size(); ++i) {
        const MvThicknessCandidate& c = a.thicknessCandidates[i];
        // The index is cast to a signed type so that selectedThickness, -1 by default, matches no
        // entry: every line then says selected=0. Evidence is free text and comes last, so spaces
        // in it cannot disturb the numeric fields.
        std::printf("THICKNESS %zu value=%.3f conf=%.2f pairs=%d area=%.1f cyl=%d selected=%d "
                    "evidence=%s\n",
                    i, c.value, c.confidence, c.pairs, c.area, c.cylinderPairs,
                    static_cast<long long>(i) == a.selectedThickness ? 1 : 0, c.evidence.c_str());
    }

    std::printf("HOLES %zu\n", a.holes.size());
    for (size_t i = 0; i < a.holes.size(); ++i) {
        const MvHoleFeature& h = a.holes[i];
        std::printf("HOLE %zu d=%.3f c=(%.2f %.2f %.2f) axis=(%.3f %.3f %.3f) through=%d "
                    "conf=%.2f faces=%d\n",
                    i, h.diameter, h.center[0], h.center[1], h.center[2], h.axis[0], h.axis[1],
                    h.axis[2], h.through, h.confidence, h.faces);
    }

    std::printf("SLOTS %zu\n", a.slots.size());
    for (size_t i = 0; i < a.slots.size(); ++i) {
        const MvSlotFeature& s = a.slots[i];
        std::printf("SLOT %zu w=%.3f L=%.3f c=(%.2f %.2f %.2f) dir=(%.3f %.3f %.3f) endR=%.3f "
                    "conf=%.2f wires=%d\n",
                    i, s.width, s.length, s.center[0], s.center[1], s.center[2], s.direction[0],
                    s.direction[1], s.direction[2], s.endRadius, s.confidence, s.wires);
    }

    std::printf("STEPPED %zu\n", a.steppedHoles.size());
    for (size_t i = 0; i < a.steppedHoles.size(); ++i) {
        const MvSteppedHoleFeature& s = a.steppedHoles[i];
        // The line is built by several calls and ends with the last one. n is the uncapped count:
        // a stepCount of 6 prints n=6 but only d0 to d3.
        std::printf("STEPPED %zu n=%d", i, s.stepCount);
        // stepCount comes from the record; never read beyond the four slots.
        for (int j = 0; j < s.stepCount && j < 4; ++j) std::printf(" d%d=%.3f", j, s.diameters[j]);
        std::printf(" c=(%.2f %.2f %.2f) axis=(%.3f %.3f %.3f) conf=%.2f faces=%d\n", s.center[0],
                    s.center[1], s.center[2], s.axis[0], s.axis[1], s.axis[2], s.confidence,
                    s.faces);
    }

    std::printf("BENDS %zu\n", a.bends.size());
    for (size_t i = 0; i < a.bends.size(); ++i) {
        const MvBendCandidate& b = a.bends[i];
        // radius= shows the integer radiused, not a length; the lengths are ri and ro.
        std::printf("BEND %zu radius=%d ri=%.3f ro=%.3f angle=%.2f axis=(%.3f %.3f %.3f) "
                    "conf=%.2f adj=%d evidence=%s\n",
                    i, b.radiused, b.innerRadius, b.outerRadius, b.angle, b.axis[0], b.axis[1],
                    b.axis[2], b.confidence, b.adjacentPlanes, b.evidence.c_str());
    }

    std::printf("MATERIALS %zu\n", a.materials.size());
    for (size_t i = 0; i < a.materials.size(); ++i) {
        const MvMaterialNote& m = a.materials[i];
        std::printf("MATERIAL %zu kind=%s value=%s provenance=%s\n", i, m.kind.c_str(),
                    m.value.c_str(), m.provenance.c_str());
    }

    // The stage times need not add up to total, which also spans the preview mesh and the geometry
    // model. A copy of a shared analysis repeats the times of the run that made it. The unit of
    // rss is the platform's ru_maxrss unit, kilobytes on Linux.
    std::printf("PERF read=%.1f traverse=%.1f thickness=%.1f opening=%.1f bend=%.1f total=%.1f "
                "rss=%ld\n",
                a.readMs, a.traverseMs, a.thicknessMs, a.openingMs, a.bendMs, a.totalMs,
                static_cast<long>(a.peakRss));
}
