// Records of quenlo: the recognised labels and the output object.
#pragma once

#include <string>
#include <vector>

namespace morvane {

// One recognised line with the centre of its box, in pixels of the decoded
// bitmap (origin top-left, y growing downwards, not rounded).
struct MvOcrLabel {
    double x = 0.0;
    double y = 0.0;
    std::string text;
};

// What quenlo prints: the lines joined with "\n" and one label per line,
// both in the recogniser's order.
struct MvOcrOutput {
    std::vector<std::string> lines;
    std::vector<MvOcrLabel> labels;
};

}  // namespace morvane
