// quenlo: recognises the text lines of one image and prints them as JSON.
#pragma once

#include <cstdint>
#include <vector>

#include "ocr/ocr_records.h"
#include "ocr/platform.h"

namespace morvane {

// The whole program: argv[1] is the image path (further arguments are
// ignored). Prints the JSON object on standard output without a trailing
// newline and returns 0; on failure prints "no image" or "ocr failed" and a
// newline on standard error and returns 1.
int run(int argc, char** argv);

// The label of one observation box in an image of width × height pixels: the
// box centre, turned to pixels with the origin at the top-left.
MvOcrLabel label_from_box(const MvNormalizedRect& box, double width, double height, const std::string& text);

// Lines and labels from the recogniser's observations, in their order; an
// observation without a candidate is skipped.
MvOcrOutput assemble_output(const std::vector<MvTextObservation>& observations, double width, double height);

}  // namespace morvane
