// The whole STEP path on mutated STEP text: the report of the model alone,
// which prepares the file, reads and transfers it through the kernel, runs
// the analysis and one flat build and writes the JSON report. Whatever the
// text, a report comes back: a kernel fault ends the stage it hits, never the
// process, and no exception reaches the C interface's catch-all.
//
// Seeds: the generated test parts and, when present, the shared real parts
// (fuzz/make_seeds.cpp).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_input.h"
#include "plankor.h"

namespace {

bool has(const std::string& text, const char* what) { return text.find(what) != std::string::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string part = fuzzing::write_input("part.stp", data, size);
    char* report = mv_plankor_json(part.c_str(), nullptr);
    if (report == nullptr) fuzzing::fail("no report");
    const std::string text(report);
    mv_plankor_free(report);
    if (text.size() < 2 || text.front() != '{' || text.back() != '}')
        fuzzing::fail("report is no JSON object");
    if (!fuzzing::is_ascii(text)) fuzzing::fail("report is not 7-bit ASCII");
    if (text == "{\"ok\":false,\"error\":\"native exception\"}")
        fuzzing::fail("an exception reached the C interface");
    if (text.rfind("{\"ok\":true,", 0) == 0 && has(text, "\"importStatus\":\"IMPORT_FAILED\""))
        fuzzing::fail("a report is ok although its import failed");
    if (!has(text, ",\"crossFormat\":null}")) fuzzing::fail("report is cut short");
    return 0;
}
