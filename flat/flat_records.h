// Records and enumerations of the flat pattern: one build, its logical sheet
// graph and its flat pattern.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace morvane {

// The values index the name table in flat_records.cpp, so a new source needs a name at the same
// position, a higher bound there and its own rank and weight cases; without those cases it counts
// as a default estimate.
enum MvKFactorSource : int32_t {
    DEFAULT_ESTIMATE = 0,
    GEOMETRY = 1,
    MATERIAL_TABLE = 2,
    MACHINE_RULE = 3,
    USER_INPUT = 4,
};

enum MvSheetTopology : int32_t {
    EMPTY = 0,
    TREE = 1,
    BRANCH = 2,
    TOPOLOGY_DUPLICATE_CYCLE = 3,
    CLOSED_SHEET_LOOP = 4,
    AMBIGUOUS_CONNECTION = 5,
    INVALID_SHEET_TOPOLOGY = 6,
};

// Zero is INVALID_GEOMETRY, so a pattern that nobody has given a status reads as invalid rather
// than exact.
enum MvFlatStatus : int32_t {
    INVALID_GEOMETRY = 0,
    EXACT_GEOMETRY = 1,
    PARAMETRIC = 2,
    ESTIMATED = 3,
    AMBIGUOUS_TOPOLOGY = 4,
    GEOMETRIC_CONFLICT = 5,
    UNSUPPORTED_TOPOLOGY = 6,
    REQUIRES_SEAM = 7,
    CLOSED_SHEET_STRUCTURE = 8,
};

// The numbers are not a scale of rising confidence: HIGH is 1 and LOW is 3, so comparing them with
// < does not rank them.
enum MvConfidence : int32_t {
    UNRESOLVED = 0,
    HIGH = 1,
    MEDIUM = 2,
    LOW = 3,
    // These enumerations are unscoped and share the namespace, where MvFlatStatus already has
    // ESTIMATED; a second one would not compile, hence the prefix.
    CONFIDENCE_ESTIMATED = 4,  // printed as "ESTIMATED"
};

// Names as the report prints them; a value outside the list gives the name
// of value 0.
const char* mv_name(MvKFactorSource v);
const char* mv_name(MvSheetTopology v);
const char* mv_name(MvFlatStatus v);
const char* mv_name(MvConfidence v);

// Rank and weight of a k-factor source.
int32_t mv_k_source_rank(MvKFactorSource s);
double mv_k_source_weight(MvKFactorSource s);

using MvXYZ = std::array<double, 3>;

struct MvBendInterval {
    double start = 0.0;
    double end = 0.0;
    double length = 0.0;
    double confidence = 0.0;
    std::vector<std::string> sourceTopology;
};

struct MvBendLengthResult {
    std::string source;
    double length = 0.0;
    double confidence = 0.0;
    double flangeExtent = 0.0;
    double bendAxisExtent = 0.0;
    double commonBoundaryLength = 0.0;
    std::vector<std::string> warnings;
    std::vector<MvBendInterval> intervals;
};

struct MvGraphFlange {
    int32_t id = 0;
    MvXYZ normal{0, 0, 0};
    MvXYZ origin{0, 0, 0};
    double area = 0.0;
    std::vector<int32_t> bendIds;
};

// Flat bend lines refer to a bend by its position in MvSheetGraph::bends. Flange numbers start at
// -1 because 0 is a valid flange.
struct MvGraphBend {
    int32_t id = 0;
    std::string type;
    int32_t flangeA = -1;
    int32_t flangeB = -1;
    // The self-check expects the flat bend line to have this length, but at least 1 mm: a bend of
    // 0.4 is compared with 1.0, one of 20 with 20.
    double length = 0.0;
    MvBendLengthResult lengthResult;
    MvXYZ axis{0, 0, 0};
    MvXYZ origin{0, 0, 0};
    double innerRadius = 0.0;
    double outerRadius = 0.0;
    double thickness = 0.0;
    double includedInsideAngle = 0.0;
    double bendRotationAngle = 0.0;
    double minAngle = 0.0;
    double appliedUnfoldDeg = 0.0;
    // Half its magnitude, plus the larger of 0.5 and the thickness, is how far a bend line may
    // stand from its flanges' edges: allowance 3 at thickness 1 gives 1.5 + 1 = 2.5.
    double bendAllowance = 0.0;
    double bendDeduction = 0.0;
    double setback = 0.0;
    double placementResidual = 0.0;
    double placementScore = 0.0;
    double allowanceThickness = 0.0;
    double allowanceRadius = 0.0;
    double allowanceAngle = 0.0;
    double kFactor = 0.5;
    int32_t kSourceRank = 0;
    double kSourceWeight = 0.0;
    int32_t directionSign = 1;
    std::string deduplicationReason;
    std::vector<int32_t> sourceRawBendIds;
    bool traversalEdge = false;
    std::string evidence;
};

// Brace initialisation as {x, y} relies on this member order. The contour helpers join the last
// point of a list to the first, so a square needs four points and no repeated closing point.
struct MvFlatPoint {
    double x = 0.0;
    double y = 0.0;
};

struct MvFlatBendLine {
    // Index into MvSheetGraph::bends; the self-check skips a line whose index is out of range.
    int32_t bendId = 0;
    MvFlatPoint start;
    MvFlatPoint end;
};

struct MvFlatFeature {
    // Counts from 1 within its own kind: the self-check finds the solid's opening at id - 1, so
    // hole 2 and slot 2 are different openings and the initial 0 matches none.
    int32_t id = 0;
    std::string kind;
    double x = 0.0;
    double y = 0.0;
    double diameter = 0.0;
    double width = 0.0;
    double length = 0.0;
    double endRadius = 0.0;
};

struct MvFlatConflict {
    int32_t flangeA = 0;
    int32_t flangeB = 0;
    // Starts at -1 since 0 is a valid bend index.
    int32_t bendId = -1;
    double area = 0.0;
    std::string kind;
    std::string detail;
};

struct MvLengthTerm {
    std::string name;
    double millimeters = 0.0;
    std::string note;
};

struct MvSeamCandidate {
    int32_t bendId = 0;
    double confidence = 0.0;
    std::string reason;
    std::string decision;
};

struct MvClosureConstraint {
    int32_t fromFlange = 0;
    int32_t toFlange = 0;
    int32_t bendId = 0;
    double positionResidual = 0.0;
    double angleResidual = 0.0;
    std::string verdict;
    std::string comparison;
    std::vector<std::string> treePath;
    std::vector<std::string> cyclePath;
    std::string branchPoint;
};

struct MvSheetGraph {
    std::string importStatus;
    std::string representation;
    std::vector<std::string> importNotes;
    double thickness = 0.0;
    double thicknessConfidence = 0.0;
    bool thicknessKnown = false;
    struct {
        double x = 0.0, y = 0.0, z = 0.0;
    } bodyExtent;
    std::vector<MvGraphFlange> flanges;
    // The position in this list identifies a bend to the flat bend lines, so removing or
    // reordering entries after those lines exist would make them point at other bends.
    std::vector<MvGraphBend> bends;
    std::vector<MvClosureConstraint> closures;
    std::vector<MvSeamCandidate> seams;
    bool requiresSeam = false;
    int32_t rawFlanges = 0;
    int32_t rawBends = 0;
    int32_t rawComponents = 0;
    int32_t components = 0;
    bool connected = false;
    MvSheetTopology topology = EMPTY;
    std::vector<std::string> rejectedBends;
    std::vector<std::string> rejectedMerges;
    std::string graphNote;
};

struct MvFlatPattern {
    MvFlatStatus status = INVALID_GEOMETRY;
    double kFactor = 0.0;
    MvKFactorSource kSource = DEFAULT_ESTIMATE;
    std::vector<std::vector<MvFlatPoint>> contours;
    std::vector<MvFlatPoint> bendLines;
    // The self-check measures these, not bendLines, because each one names its bend.
    std::vector<MvFlatBendLine> flatBendLines;
    std::vector<double> flangeLengths;
    // Holes, slots and cutouts run parallel to the flange lists kept in the build's working data:
    // entry i of one belongs to entry i of the other, so sorting or erasing here alone would
    // assign openings to the wrong flanges.
    std::vector<MvFlatFeature> holes;
    std::vector<MvFlatFeature> slots;
    std::vector<MvFlatFeature> cutouts;
    std::vector<MvFlatConflict> conflicts;
    std::vector<MvLengthTerm> lengthTerms;
    int32_t placedBendLines = 0;
    int32_t placedFlanges = 0;
    double maxClosureResidual = 0.0;
    bool selfIntersection = false;
    // A self-check failure that has text sets this to LOW whatever it held before, leaving status
    // and the other two confidences as they were.
    MvConfidence geometryConfidence = UNRESOLVED;
    MvConfidence parameterConfidence = UNRESOLVED;
    MvConfidence flatConfidence = UNRESOLVED;
    // Clauses are appended with "; " between them, so text already here survives a failed
    // self-check.
    std::string note;
};

// The graph and the flat belong together: bend indexes in the flat have meaning only against this
// graph's bends.
struct MvFlatBuild {
    MvSheetGraph graph;
    MvFlatPattern flat;
    double analysisMs = 0.0;
    double graphMs = 0.0;
    double placementMs = 0.0;
    double featuresMs = 0.0;
    double checksMs = 0.0;
    double totalMs = 0.0;
    std::string error;
};

// One flat-pattern build of a STEP file. A negative k-factor asks for the
// default estimate (0.5).
MvFlatBuild mv_make_flat_pattern(const char* stepPath, double kFactor, MvKFactorSource source);

}  // namespace morvane
