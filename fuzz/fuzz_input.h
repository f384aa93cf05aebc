// Helpers shared by the fuzz targets: every reader under test takes a path,
// so each input is written to a file in a private temporary directory that
// lives as long as the fuzzing process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "analysis/geometry_model.h"

namespace fuzzing {

// The process's own scratch directory (created on first use under /tmp,
// removed with its files at exit).
const std::string& scratch_dir();

// Writes the bytes to <scratch>/<name> (replacing an earlier input) and
// returns the path; aborts when the file cannot be written.
std::string write_input(const std::string& name, const uint8_t* data, size_t size);

// True when the file exists.
bool file_exists(const std::string& path);

// Aborts with a message on stderr, so that libFuzzer records the input.
[[noreturn]] void fail(const char* what);

// True when every coordinate, radius and sweep of every edge is finite (the
// readers leave out what does not convert or overflows).
bool edges_finite(const morvane::MvGeometryModel& model);

// True when every byte is 7-bit ASCII.
bool is_ascii(const std::string& text);

}  // namespace fuzzing
