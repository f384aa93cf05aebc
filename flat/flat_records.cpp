/*
 * Turns the flat pattern's enumerations into report text and k-factor sources into numbers. Each
 * name table is indexed by the enumerator's value, so its order and the upper bound tested beside
 * it must change together with the enumeration in the header.
 */
#include "flat/flat_records.h"

namespace morvane {

// A value is range-checked before it indexes the table: 3 gives "MACHINE_RULE", while 0, -1 and 9
// all give "DEFAULT_ESTIMATE".
const char* mv_name(MvKFactorSource v) {
    static const char* const names[] = {"DEFAULT_ESTIMATE", "GEOMETRY", "MATERIAL_TABLE",
                                        "MACHINE_RULE", "USER_INPUT"};
    return (v >= 1 && v <= 4) ? names[v] : names[0];
}

const char* mv_name(MvSheetTopology v) {
    static const char* const names[] = {"EMPTY",
                                        "TREE",
                                        "BRANCH",
                                        "TOPOLOGY_DUPLICATE_CYCLE",
                                        "CLOSED_SHEET_LOOP",
                                        "AMBIGUOUS_CONNECTION",
                                        "INVALID_SHEET_TOPOLOGY"};
    return (v >= 1 && v <= 6) ? names[v] : names[0];
}

const char* mv_name(MvFlatStatus v) {
    static const char* const names[] = {"INVALID_GEOMETRY",     "EXACT_GEOMETRY",
                                        "PARAMETRIC",           "ESTIMATED",
                                        "AMBIGUOUS_TOPOLOGY",   "GEOMETRIC_CONFLICT",
                                        "UNSUPPORTED_TOPOLOGY", "REQUIRES_SEAM",
                                        "CLOSED_SHEET_STRUCTURE"};
    return (v >= 1 && v <= 8) ? names[v] : names[0];
}

const char* mv_name(MvConfidence v) {
    static const char* const names[] = {"UNRESOLVED", "HIGH", "MEDIUM", "LOW", "ESTIMATED"};
    return (v >= 1 && v <= 4) ? names[v] : names[0];
}

// The rank does not follow the enumerator values: MACHINE_RULE (3) ranks above MATERIAL_TABLE (2),
// and GEOMETRY (1) ranks highest.
int32_t mv_k_source_rank(MvKFactorSource s) {
    switch (s) {
        case GEOMETRY: return 4;
        case MATERIAL_TABLE: return 2;
        case MACHINE_RULE: return 3;
        case USER_INPUT: return 1;
        default: return 0;
    }
}

// Weight and rank order the sources differently: USER_INPUT has the full weight 1.0 but rank 1,
// and GEOMETRY has rank 4 but weight 0.5.
double mv_k_source_weight(MvKFactorSource s) {
    switch (s) {
        case GEOMETRY: return 0.5;
        case MATERIAL_TABLE: return 0.7;
        case MACHINE_RULE: return 0.7;
        case USER_INPUT: return 1.0;
        default: return 0.25;
    }
}

}  // namespace morvane
