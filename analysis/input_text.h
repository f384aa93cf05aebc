// Bounded reading of input files as bytes and the RE2 options used for every
// pattern that runs over file text.
#pragma once

#include <cstddef>
#include <string>

#include <re2/re2.h>

// Largest input file any reader takes in whole (bytes).
constexpr size_t kMvMaxInputBytes = size_t(1) << 30;

// Reads a regular file whole into `out`. False when the path is not a
// readable regular file or is larger than `maxBytes`.
bool mv_read_text_file(const std::string& path, std::string& out,
                       size_t maxBytes = kMvMaxInputBytes);

// Options for patterns over raw file bytes: Latin-1, case-sensitive, and
// quiet about patterns that fail (none should).
const RE2::Options& mv_latin1();
