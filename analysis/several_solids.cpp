// A file of several solids (a part with its press-in hardware, an assembly
// written as one shape): the analysis and the flat build take the whole
// shape as one part. The import note says how many solids there are and on
// which of them the sheet was measured and unfolded, so that a user can
// tell what the report is of.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

#include <BRepGProp.hxx>
#include <GProp_GProps.hxx>
#include <TopExp.hxx>
#include <TopTools_IndexedDataMapOfShapeListOfShape.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopTools_ListOfShape.hxx>

#include "analysis/analysis_stages.h"

namespace {

std::string number_text(double v, const char* format) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

// A volume as the note writes it: whole cubic millimetres, or three
// significant digits below one.
std::string volume_text(double v) { return number_text(v, v >= 1.0 ? "%.0f" : "%.3g"); }

std::string ordinal(size_t k) {
    if (k == 1) return "";
    const char* suffix = (k % 100 >= 11 && k % 100 <= 13) ? "th"
                         : k % 10 == 1                    ? "st"
                         : k % 10 == 2                    ? "nd"
                         : k % 10 == 3                    ? "rd"
                                                          : "th";
    return std::to_string(k) + suffix + " ";
}

// The solids of `set` by their place in size: "the largest of them (6041
// mm3)", "the largest and the 3rd largest of them (6041 and 24 mm3)", "both
// of them (6041 and 200 mm3)", or, for more than three, "5 of them (the
// largest 6041 mm3)" ("all 43 of them ..." when the set holds every solid).
std::string named(const std::vector<int32_t>& set, const std::vector<double>& volumes) {
    std::vector<size_t> bySize(volumes.size());
    std::iota(bySize.begin(), bySize.end(), size_t(0));
    // Equal volumes keep the order of the solid map.
    std::stable_sort(bySize.begin(), bySize.end(),
                     [&](size_t a, size_t b) { return volumes[a] > volumes[b]; });
    std::vector<char> in(volumes.size(), 0);
    for (int32_t i : set)
        if (i >= 0 && size_t(i) < in.size()) in[size_t(i)] = 1;
    std::vector<size_t> places;  // from 1, ascending
    for (size_t k = 0; k < bySize.size(); ++k)
        if (in[bySize[k]]) places.push_back(k + 1);
    if (places.empty()) return "none of them";
    auto listed = [&](auto text) {
        std::string out;
        for (size_t i = 0; i < places.size(); ++i)
            out += (i == 0 ? "" : i + 1 == places.size() ? " and " : ", ") + text(places[i]);
        return out;
    };
    const std::string how = places.size() == volumes.size()
                                ? (places.size() == 2 ? std::string("both") : "all " + std::to_string(places.size()))
                                : std::to_string(places.size());
    if (places.size() > 3)
        return how + " of them (the largest " + volume_text(volumes[bySize[places.front() - 1]]) +
               " mm3)";
    if (places.size() == volumes.size())
        return how + " of them (" +
               listed([&](size_t k) { return volume_text(volumes[bySize[k - 1]]); }) + " mm3)";
    return listed([](size_t k) { return "the " + ordinal(k) + "largest"; }) + " of them (" +
           listed([&](size_t k) { return volume_text(volumes[bySize[k - 1]]); }) + " mm3)";
}

}  // namespace

std::vector<int32_t> mv_solids_holding(const TopoDS_Shape& shape,
                                       const std::vector<TopoDS_Face>& faces) {
    std::vector<int32_t> out;
    TopTools_IndexedMapOfShape solids;
    TopExp::MapShapes(shape, TopAbs_SOLID, solids);
    if (solids.Extent() < 2 || faces.empty()) return out;
    TopTools_IndexedDataMapOfShapeListOfShape owners;
    TopExp::MapShapesAndAncestors(shape, TopAbs_FACE, TopAbs_SOLID, owners);
    std::vector<char> holds(static_cast<size_t>(solids.Extent()), 0);
    for (const TopoDS_Face& face : faces) {
        const Standard_Integer k = owners.FindIndex(face);
        if (k < 1) continue;
        for (TopTools_ListOfShape::Iterator it(owners(k)); it.More(); it.Next()) {
            const Standard_Integer s = solids.FindIndex(it.Value());
            if (s >= 1) holds[size_t(s - 1)] = 1;
        }
    }
    for (size_t i = 0; i < holds.size(); ++i)
        if (holds[i]) out.push_back(int32_t(i));
    return out;
}

std::string mv_several_solids_note(const MvAnalysis& a, const std::vector<int32_t>* flatSolids) {
    const std::vector<double>& volumes = a.solidVolumes;
    if (volumes.size() < 2) return std::string();
    std::string note = "the file holds " + std::to_string(volumes.size()) +
                       " solids; they are measured together as one part (the body extent spans "
                       "all of them, and openings and bends are looked for on all of them)";
    const bool thickness = a.selectedThickness >= 0 &&
                           size_t(a.selectedThickness) < a.thicknessCandidates.size();
    if (thickness && !a.sheetSolids.empty()) {
        note += "; the thickness of " +
                number_text(a.thicknessCandidates[size_t(a.selectedThickness)].value, "%g") +
                " mm is measured on " + named(a.sheetSolids, volumes);
    } else {
        note += "; no sheet thickness was found on them";
    }
    if (flatSolids != nullptr && !flatSolids->empty()) {
        if (*flatSolids == a.sheetSolids)
            note += std::string(", and the flat pattern unfolds ") +
                    (flatSolids->size() == 1 ? "that solid" : "those solids");
        else
            note += "; the flat pattern unfolds " + named(*flatSolids, volumes);
    }
    return note + "; to measure one part alone, export it in a file of its own";
}

void describe_solids(AnalysisWork& w, MvAnalysis& a) {
    a.solidVolumes.clear();
    a.sheetSolids.clear();
    if (a.solids < 2) return;
    TopTools_IndexedMapOfShape solids;
    TopExp::MapShapes(w.shape, TopAbs_SOLID, solids);
    // On this thread, where the stage's guard contains a fault of the kernel
    // on a damaged solid (some 3 ms a solid of screws and nuts, about as long
    // as their transfer).
    for (Standard_Integer i = 1; i <= solids.Extent(); ++i) {
        GProp_GProps props;
        BRepGProp::VolumeProperties(solids(i), props, Standard_True);
        const double v = std::abs(props.Mass());
        a.solidVolumes.push_back(std::isfinite(v) ? v : 0.0);
    }
    std::vector<TopoDS_Face> skins;
    for (size_t i = 0; i < w.planes.size() && i < w.skin.size(); ++i)
        if (w.skin[i]) skins.push_back(w.planes[i].face);
    a.sheetSolids = mv_solids_holding(w.shape, skins);
    a.importNotes.push_back(mv_several_solids_note(a, nullptr));
}
