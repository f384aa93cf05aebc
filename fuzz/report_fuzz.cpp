// The whole report of a small generated part with a fuzzed companion drawing:
// the first byte picks a .dxf (even) or .pdf (odd) companion, the rest is its
// content. Every report is a 7-bit ASCII JSON object; a PDF companion is read
// inside the driver's guarded region and so never ends in the fixed
// "native exception" report.
//
// The part never changes, so a read scope held for the whole process lets
// every report reuse one kernel transfer and mesh of it, as the reports of one
// process would within a single run; each input still goes through the
// analyses, the flat builds, the calibration and the comparison.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "analysis/step_read.h"
#include "fixtures/fixtures.h"
#include "fuzz/fuzz_input.h"
#include "plankor.h"

namespace {

std::string g_step;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fixtures::PlateSpec spec;
    spec.length = 60.0;
    spec.width = 40.0;
    spec.t = 2.0;
    spec.holes.push_back({20.0, 20.0, 8.0});
    g_step = fuzzing::scratch_dir() + "/part.step";
    if (!fixtures::write_step(fixtures::make_plate(spec), g_step))
        fuzzing::fail("cannot write the part");
    static MvStepReadScope* const reads = new MvStepReadScope();  // lives until exit
    (void)reads;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool pdf = (data[0] & 1) != 0;
    const std::string companion =
        fuzzing::write_input(pdf ? "companion.pdf" : "companion.dxf", data + 1, size - 1);
    char* report = mv_plankor_json(g_step.c_str(), companion.c_str());
    if (report == nullptr) fuzzing::fail("no report");
    const std::string text(report);
    mv_plankor_free(report);
    if (text.empty() || text.front() != '{' || text.back() != '}')
        fuzzing::fail("report is no JSON object");
    if (!fuzzing::is_ascii(text)) fuzzing::fail("report is not 7-bit ASCII");
    if (pdf && text == "{\"ok\":false,\"error\":\"native exception\"}")
        fuzzing::fail("a PDF companion ended the report");
    return 0;
}
