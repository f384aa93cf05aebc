// The C interface through which every report leaves the program.
#include <cstdlib>
#include <cstring>
#include <string>

#include "analysis/kernel_faults.h"
#include "plankor.h"
#include "report/json_text.h"
#include "report/report_records.h"

namespace {

char* copy_out(const std::string& text) {
    char* out = static_cast<char*>(std::malloc(text.size() + 1));
    if (out != nullptr) std::memcpy(out, text.c_str(), text.size() + 1);
    return out;
}

}  // namespace

extern "C" char* mv_plankor_json(const char* step_path, const char* companion_path) {
    // The kernel's fault handlers are in place for this call only; the
    // caller's own handlers are back when it returns.
    MvKernelSignals signals;
    std::string report;
    try {
        report = json_null_nonfinite(mv_plankor_json_string(step_path, companion_path));
    } catch (...) {
        return copy_out("{\"ok\":false,\"error\":\"native exception\"}");
    }
    return copy_out(report);
}

extern "C" void mv_plankor_free(char* report) { std::free(report); }
