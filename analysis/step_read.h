// The one way this program reads a STEP file: text preparation, then the
// kernel's read and transfer in millimetres. Every analysis and flat build
// goes through mv_read_step; stage code never opens the file itself.
#pragma once

#include <memory>
#include <string>

#include <STEPControl_Reader.hxx>
#include <TopoDS_Shape.hxx>

#include "analysis/analysis_records.h"

enum class MvStepReadResult {
    PrepareFailed,   // heal.status is "IMPORT_FAILED"; heal.notes say why
    ReadFailed,      // ReadFile was not done or no root transferred
    EmptyShape,      // the transfer gave a null shape
    Ok,
};

struct MvStepRead {
    MvStepHeal heal;  // keeps the healed copy alive as long as the record lives
    MvStepReadResult result = MvStepReadResult::PrepareFailed;
    std::unique_ptr<STEPControl_Reader> reader;  // its model holds the STEP entities
    TopoDS_Shape shape;
};

// Prepares `path` and, when the preparation did not fail, reads it through
// the kernel. Kernel exceptions are not caught.
MvStepRead mv_read_step(const char* path);

// Sends the kernel's default message output to standard error, so standard
// output carries only the report. Idempotent; called before any kernel use.
void mv_route_kernel_messages();

// Monotonic clock in milliseconds.
double mv_now_ms();
