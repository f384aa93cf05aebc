// Runs the stages of a flat build on a kernel shape, without the build's own
// analysis and STEP read: bend detection, sheet graph, unfolding, flat
// contours, cycle checks and the final stage.
#pragma once

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <BRep_Builder.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS_Shape.hxx>
#include <TopoDS_Shell.hxx>
#include <TopoDS_Solid.hxx>

#include "flat/flat_work.h"

namespace flat_test {

struct StageRun {
    morvane::FlatWork w;
    morvane::MvFlatBuild b;
    bool unfolded = false;  // the graph had an unfoldable flange pair
};

// The build's k-factor and its source, in the work record and the flat.
inline void set_k_factor(StageRun& r, double k, morvane::MvKFactorSource source) {
    r.w.k = k;
    r.w.kSource = source;
    r.w.kSourceRank = morvane::mv_k_source_rank(source);
    r.w.kSourceWeight = morvane::mv_k_source_weight(source);
    r.b.flat.kFactor = k;
    r.b.flat.kSource = source;
}

// The build's state as the entry leaves it for the stages on the shape: the
// shape, t, the k-factor and its source, a trusted thickness, an exact
// representation.
inline void start_stages(StageRun& r, const TopoDS_Shape& shape, double t, double k = 0.5,
                         morvane::MvKFactorSource source = morvane::DEFAULT_ESTIMATE) {
    using namespace morvane;
    r.w.shape = shape;
    r.w.t = t;
    set_k_factor(r, k, source);
    r.b.graph.thickness = t;
    r.b.graph.thicknessConfidence = 0.9;
    r.b.graph.thicknessKnown = true;
    r.b.graph.representation = "EXACT_ANALYTIC";
}

inline void run_stages(StageRun& r, const TopoDS_Shape& shape, double t, double k = 0.5,
                       morvane::MvKFactorSource source = morvane::DEFAULT_ESTIMATE) {
    using namespace morvane;
    start_stages(r, shape, t, k, source);
    list_cylinders(r.w);
    find_cylindrical_bends(r.w, r.b);
    find_sheet_skins(r.w);
    find_sharp_bends(r.w, r.b);
    if (!build_sheet_graph(r.w, r.b)) return;
    unfold_sheet_graph(r.w, r.b);
    build_flat_contours(r.w, r.b);
    check_bend_cycles(r.w, r.b);
    finish_flat_pattern(r.w, r.b);
    r.unfolded = true;
}

// The stages of a flat build on a STEP file, as the build runs them on a bent
// part: the build's own analysis and thickness, the read, bend detection,
// sheet graph, unfolding, flat contours, flat features, cycle checks,
// overlaps and the final stage. False when the file gives no thickness or no
// shape; `unfolded` tells whether the graph was unfolded.
inline bool run_file_stages(StageRun& r, const std::string& path, double k = 0.5,
                            morvane::MvKFactorSource source = morvane::DEFAULT_ESTIMATE) {
    using namespace morvane;
    r.w.analysis = mv_analyze_step_without_mesh(path.c_str());
    if (!r.w.analysis.ok) return false;
    if (!pass_thickness_gate(r.w.analysis, r.b, r.w.t)) return false;
    if (r.w.analysis.closedProfile) return true;  // refused before any bend is sought
    r.w.input = mv_read_step(path.c_str());
    if (r.w.input.result != MvStepReadResult::Ok) return false;
    r.w.shape = r.w.input.shape;
    set_k_factor(r, k, source);
    r.b.graph.representation = r.w.analysis.representation;
    list_cylinders(r.w);
    find_cylindrical_bends(r.w, r.b);
    find_sheet_skins(r.w);
    find_sharp_bends(r.w, r.b);
    if (!build_sheet_graph(r.w, r.b)) return true;
    unfold_sheet_graph(r.w, r.b);
    build_flat_contours(r.w, r.b);
    place_flat_features(r.w, r.b);
    check_bend_cycles(r.w, r.b);
    find_overlap_conflicts(r.w, r.b);
    finish_flat_pattern(r.w, r.b);
    r.unfolded = true;
    return true;
}

// The same solid with its faces listed in another order: rotated by `shift`,
// after reversing the list when `reverse` is set.
inline TopoDS_Shape reordered(const TopoDS_Shape& s, size_t shift, bool reverse) {
    std::vector<TopoDS_Shape> faces;
    for (TopExp_Explorer ex(s, TopAbs_FACE); ex.More(); ex.Next()) faces.push_back(ex.Current());
    if (reverse) std::reverse(faces.begin(), faces.end());
    std::rotate(faces.begin(), faces.begin() + static_cast<long>(shift % faces.size()), faces.end());
    BRep_Builder bb;
    TopoDS_Shell shell;
    bb.MakeShell(shell);
    for (const TopoDS_Shape& f : faces) bb.Add(shell, f);
    shell.Closed(Standard_True);
    TopoDS_Solid solid;
    bb.MakeSolid(solid);
    bb.Add(solid, shell);
    return solid;
}

inline double term(const morvane::MvFlatBuild& b, const std::string& name) {
    for (const morvane::MvLengthTerm& t : b.flat.lengthTerms)
        if (t.name == name) return t.millimeters;
    return std::nan("");
}

inline bool starts_with(const std::string& s, const std::string& head) { return s.compare(0, head.size(), head) == 0; }

inline bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace flat_test
