// Flat build entry. Until the sheet graph and the unfolding stand, a build
// returns its empty record.
#include "flat/flat_records.h"

namespace morvane {

MvFlatBuild mv_make_flat_pattern(const char* stepPath, double kFactor, MvKFactorSource source) {
    (void)stepPath;
    (void)kFactor;
    (void)source;
    return MvFlatBuild{};
}

}  // namespace morvane
