// Records of the sheet model analysis: the prepared STEP input and the result
// of one analysis with all its member records.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "analysis/geometry_model.h"

// The prepared STEP input. Owns the healed temporary copy, when there is one,
// and removes it exactly once: the record is move-only.
struct MvStepHeal {
    std::string path;
    bool ownsTemp = false;
    std::string status = "IMPORT_FAILED";
    std::string representation = "FACETED";
    std::vector<std::string> notes;
    // References the file wrote beyond the kernel's range of instance names
    // (exporters write a reference they lost as #18446744073709551615): the
    // prepared copy names each by a name no instance has, so that it resolves
    // nowhere, as it does in the file. Each such name with the reference as
    // the file wrote it, for what is said about them.
    std::vector<std::pair<int32_t, std::string>> renamedReferences;
    // Measure values the file writes "*" (a unit's conversion factor, an
    // uncertainty): the kernel's reader takes such a value as none, without
    // a fail. Each instance name with the type that holds the value, for the
    // reader's judgement of what the part's shape needs.
    std::vector<std::pair<int32_t, std::string>> starredMeasures;

    MvStepHeal() = default;
    MvStepHeal(const MvStepHeal&) = delete;
    MvStepHeal& operator=(const MvStepHeal&) = delete;
    MvStepHeal(MvStepHeal&& other) noexcept;
    MvStepHeal& operator=(MvStepHeal&& other) noexcept;
    ~MvStepHeal();

   private:
    void release() noexcept;
};

using MvVec3 = std::array<double, 3>;

struct MvThicknessCandidate {
    double value = 0.0;
    double confidence = 0.0;
    int32_t pairs = 0;
    double area = 0.0;
    int32_t cylinderPairs = 0;
    std::string evidence;
    // Why this separation cannot be the sheet's thickness (its confidence is
    // then below any that is trusted); empty when it can be.
    std::string withheld;
};

struct MvHoleFeature {
    double diameter = 0.0;
    MvVec3 center{0, 0, 0};
    MvVec3 axis{0, 0, 0};
    int32_t through = 0;
    double confidence = 0.0;
    int32_t faces = 0;
};

struct MvSlotFeature {
    double width = 0.0;
    double length = 0.0;
    MvVec3 center{0, 0, 0};
    MvVec3 direction{0, 0, 0};
    double endRadius = 0.0;
    double confidence = 0.0;
    int32_t wires = 0;
};

struct MvCutoutFeature {
    double width = 0.0;
    double length = 0.0;
    MvVec3 center{0, 0, 0};
    MvVec3 direction{0, 0, 0};
    MvVec3 normal{0, 0, 0};
    double perimeter = 0.0;
    int32_t edgeCount = 0;
    int32_t arcCount = 0;
    double confidence = 0.0;
    int32_t count = 0;
};

struct MvSteppedHoleFeature {
    std::array<double, 4> diameters{0, 0, 0, 0};
    int32_t stepCount = 0;
    MvVec3 center{0, 0, 0};
    MvVec3 axis{0, 0, 0};
    double confidence = 0.0;
    int32_t faces = 0;
};

struct MvBendCandidate {
    double innerRadius = 0.0;
    double outerRadius = 0.0;
    int32_t radiused = 0;
    MvVec3 point{0, 0, 0};
    MvVec3 axis{0, 0, 0};
    double angle = 0.0;
    int32_t adjacentPlanes = 0;
    double confidence = 0.0;
    std::string evidence;
};

struct MvMaterialNote {
    std::string value;
    std::string kind;
    std::string provenance;
};

struct MvMeshTriangle {
    std::array<double, 9> vertices{};
};

struct MvAnalysis {
    int32_t ok = 0;
    std::string error;
    int32_t solids = 0, shells = 0, faces = 0, wires = 0, edges = 0, vertices = 0;
    int32_t planeFaces = 0, cylinderFaces = 0, coneFaces = 0, torusFaces = 0, bsplineFaces = 0,
            otherFaces = 0;
    int32_t lineEdges = 0, circleEdges = 0, ellipseEdges = 0, bsplineEdges = 0, otherEdges = 0;
    int32_t closedWires = 0, openWires = 0;
    // Edges that bound one face only: the body's skin is not closed there (an
    // exporter lost a face, or the file holds open surfaces).
    int32_t freeEdges = 0;
    // A shape of several solids: the volume of each (mm3, in the order of the
    // shape's solid map), and which of them the selected thickness is
    // measured on (indices into that order). Both empty for one solid.
    std::vector<double> solidVolumes;
    std::vector<int32_t> sheetSolids;
    double readMs = 0, traverseMs = 0, thicknessMs = 0, openingMs = 0, bendMs = 0, totalMs = 0,
           modelMs = 0;
    int64_t peakRss = 0;
    std::vector<MvThicknessCandidate> thicknessCandidates;
    int32_t selectedThickness = -1;
    std::vector<MvHoleFeature> holes;
    std::vector<MvSlotFeature> slots;
    std::vector<MvCutoutFeature> cutouts;
    std::vector<MvSteppedHoleFeature> steppedHoles;
    std::vector<MvBendCandidate> bends;
    std::vector<MvMaterialNote> materials;
    std::vector<MvMeshTriangle> previewMesh;
    morvane::MvGeometryModel geometry;
    MvVec3 sheetNormal{0, 0, 1};
    int32_t sheetNormalKnown = 0;
    int32_t closedProfile = 0;
    std::string importStatus;
    std::string representation;
    std::vector<std::string> importNotes;
};

// Prepares a STEP file for the kernel: heals polygon loops that list vertices
// into a temporary copy when needed. Never throws for bad input.
MvStepHeal mv_prepare_step(const char* path);

// The largest magnitude of any number of a STEP file, and of any coordinate
// of the part it describes (1e9, in the file's unit and in millimetres): the
// preparation refuses a file with a number beyond it, and the analysis a
// shape whose bounding box reaches beyond it. At that magnitude a double
// still resolves 2e-7, about the kernel's confusion distance of 1e-7;
// beyond it the kernel cannot keep apart points that a part needs apart. It
// is 1000 km: no part of any maker comes near it in any unit of length, nor
// does any parameter or count of a sound file.
constexpr double kMvMaxStepNumber = 1e9;

// Runs the whole sheet model analysis of one STEP file.
MvAnalysis mv_analyze_step(const char* path);

// The same analysis with its preview mesh left empty, for callers that do
// not read the mesh (the flat builds): inside a report it spares copying the
// mesh with every build. The mesh is still made for the report's own
// analysis.
MvAnalysis mv_analyze_step_without_mesh(const char* path);

// Writes an analysis to standard output as plain text, one fact per line,
// for diagnosis. Does not flush.
void mv_print_analysis(const char* path, const MvAnalysis& a);
