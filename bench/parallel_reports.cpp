// Reports of several parts made on as many threads at once against the same
// reports made one after another in the same process: the median wall time
// of each over several runs and their ratio (at most 1 when the calls gain
// from running together). Every report made at once must equal the one made
// alone; a difference is printed and the exit status is 1.
// Usage: parallel_reports [--runs N] <file.stp>[,companion] ...
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "plankor.h"

namespace {

struct Call {
    std::string step;
    std::string companion;
};

std::string report_of(const Call& call) {
    const char* companion = call.companion.empty() ? nullptr : call.companion.c_str();
    char* text = mv_plankor_json(call.step.c_str(), companion);
    std::string out = text != nullptr ? text : "(null)";
    mv_plankor_free(text);
    return out;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 5;
    std::vector<Call> calls;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
            continue;
        }
        const std::string arg = argv[i];
        const size_t comma = arg.find(',');
        calls.push_back({arg.substr(0, comma),
                         comma == std::string::npos ? std::string() : arg.substr(comma + 1)});
    }
    if (calls.empty()) {
        std::fprintf(stderr, "usage: parallel_reports [--runs N] <file.stp>[,companion] ...\n");
        return 2;
    }

    // The first call of a process sets the kernel up; it is not measured.
    std::vector<std::string> alone;
    for (const Call& call : calls) alone.push_back(report_of(call));

    int differences = 0;
    std::vector<double> serial, together;
    for (int run = 0; run < runs; ++run) {
        auto start = std::chrono::steady_clock::now();
        for (const Call& call : calls) report_of(call);
        serial.push_back(seconds_since(start));

        std::vector<std::string> got(calls.size());
        start = std::chrono::steady_clock::now();
        std::vector<std::thread> threads;
        for (size_t i = 0; i < calls.size(); ++i)
            threads.emplace_back([&, i] { got[i] = report_of(calls[i]); });
        for (std::thread& t : threads) t.join();
        together.push_back(seconds_since(start));
        for (size_t i = 0; i < calls.size(); ++i) {
            if (got[i] == alone[i]) continue;
            ++differences;
            std::printf("run %d: the report of %s made at once differs from the one made alone\n",
                        run, calls[i].step.c_str());
        }
    }
    const double s = median(serial), t = median(together);
    std::printf("%zu reports one after another %.2f s, on %zu threads at once %.2f s: ratio %.2f "
                "(median of %d runs)\n",
                calls.size(), s, calls.size(), t, s > 0 ? t / s : 0.0, runs);
    return differences == 0 ? 0 : 1;
}
