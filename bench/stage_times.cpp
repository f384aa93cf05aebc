// The analysis's and the flat build's own stages, without the kernel's read
// and mesh: for each STEP file, the analysis and a flat build share a single
// read (as inside one report), and the times of their own stages are printed
// with the face count, so that the growth with the number of faces shows.
//
//     stage_times <file.step>...
#include <cstdio>

#include "analysis/analysis_records.h"
#include "analysis/step_read.h"
#include "flat/flat_records.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: stage_times <file.step>...\n");
        return 2;
    }
    std::printf("%-28s %7s %12s %12s %12s\n", "part", "faces", "analysis_ms", "flat_ms",
                "us_per_face");
    for (int i = 1; i < argc; ++i) {
        MvStepReadScope reads;
        const MvAnalysis a = mv_analyze_step(argv[i]);  // reads and meshes the file
        // The flat build takes the read, the mesh and the analysis of the
        // scope: its time past its analysis is its own stages.
        const morvane::MvFlatBuild b =
            morvane::mv_make_flat_pattern(argv[i], -1.0, morvane::DEFAULT_ESTIMATE);
        // The analysis's own stages: census to geometry model.
        const double analysis = a.traverseMs + a.thicknessMs + a.openingMs + a.bendMs + a.modelMs;
        const double flat = b.totalMs - b.analysisMs;
        const char* name = argv[i];
        for (const char* c = argv[i]; *c; ++c)
            if (*c == '/') name = c + 1;
        std::printf("%-28s %7d %12.1f %12.1f %12.1f\n", name, a.faces, analysis, flat,
                    a.faces > 0 ? 1000.0 * (analysis + flat) / a.faces : 0.0);
    }
    return 0;
}
