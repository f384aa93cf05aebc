// Reader of companion DXF drawings (ASCII group-code form) into the drawing
// geometry model: lines, arcs and circles from LINE, CIRCLE, ARC, LWPOLYLINE
// and POLYLINE entities (also inside blocks placed by INSERT), texts from TEXT
// and MTEXT.
#pragma once

#include <cstddef>
#include <string>

#include "analysis/geometry_model.h"

namespace morvane {

// Largest DXF file the reader takes in (bytes); a larger file is treated as
// one that cannot be opened.
constexpr size_t kDxfMaxFileBytes = size_t(64) << 20;

// Most edges and texts one drawing may produce; block insertions that would
// go beyond it are not expanded and the model gets a note.
constexpr size_t kDxfMaxItems = 250000;

// Deepest nesting of block insertions that is expanded; deeper insertions,
// and insertions of a block into itself (directly or through other blocks),
// are left out with a note.
constexpr int kDxfMaxBlockDepth = 8;

// Record and field visits inside block insertions; past it the emission
// stops with a note. The top level is bounded by the file itself.
constexpr size_t kDxfMaxBlockWork = 10000000;

// Total bytes of annotation text one drawing may produce; past it the
// emission stops with a note.
constexpr size_t kDxfMaxTextBytes = size_t(32) << 20;

// Longest numeric prefix looked at when a value is converted.
constexpr size_t kDxfMaxNumberChars = 1024;

// Reads the DXF at `path`. Failures are reported in the model's `error`
// ("DXF could not be opened", "Binary DXF stays on the legacy parser");
// partial reads (skipped entities, the limits above) leave notes.
MvGeometryModel import_dxf(const std::string& path);

}  // namespace morvane
