// STEP text preparation on arbitrary bytes: never throws, and a healed copy
// it writes is gone again once its record is destroyed.
#include <cstdint>
#include <string>

#include "analysis/analysis_records.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input = fuzzing::write_input("input.stp", data, size);
    std::string healedCopy;
    {
        MvStepHeal heal = mv_prepare_step(input.c_str());
        if (heal.ownsTemp) {
            healedCopy = heal.path;
            if (healedCopy.rfind("/tmp/morvane-step-", 0) != 0)
                fuzzing::fail("healed copy outside /tmp/morvane-step-*");
            if (!fuzzing::file_exists(healedCopy)) fuzzing::fail("healed copy missing");
        } else if (heal.path != input) {
            fuzzing::fail("unhealed preparation names another file");
        }
        if (heal.status != "IMPORT_OK" && heal.status != "IMPORT_HEALED" &&
            heal.status != "IMPORT_FAILED")
            fuzzing::fail("unknown import status");
    }
    if (!healedCopy.empty() && fuzzing::file_exists(healedCopy))
        fuzzing::fail("healed copy left behind in /tmp");
    return 0;
}
