// plankor: prints the JSON report of a sheet-metal STEP model.
#include <cstdio>

#include "plankor.h"

// Prints the JSON report for a STEP file and an optional drawing; a report whose "ok" is false
// still goes to stdout with exit code 0.
int main(int argc, char** argv) {
    if (argc <= 1) {
        std::fputs("usage: plankor <file.stp> [file.dxf|file.pdf]\n", stderr);
        return 2;
    }
    char* report = mv_plankor_json(argv[1], argc >= 3 ? argv[2] : nullptr);
    if (report == nullptr) {
        std::fputs("{\"ok\":false,\"error\":\"allocation failed\"}\n", stderr);
        return 1;
    }
    std::fputs(report, stdout);
    std::fputc('\n', stdout);
    mv_plankor_free(report);
    return 0;
}
