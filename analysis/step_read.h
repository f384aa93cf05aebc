// The one way this program reads a STEP file: text preparation, then the
// kernel's read and transfer in millimetres. Every analysis and flat build
// goes through mv_read_step; stage code never opens the file itself.
#pragma once

#include <memory>
#include <string>

#include <STEPControl_Reader.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Shape.hxx>

#include "analysis/analysis_records.h"

enum class MvStepReadResult {
    PrepareFailed,   // heal.status is "IMPORT_FAILED"; heal.notes say why
    ReadFailed,      // ReadFile was not done, the reader could not read what the
                     // shape needs, no root transferred, or the transfer failed
                     // on an entity
    EmptyShape,      // the transfer gave a null shape
    Ok,
};

// The analysis of a read shared inside an MvStepReadScope: the first
// analysis of the file in the scope leaves it here for the later ones.
struct MvSharedAnalysis {
    bool made = false;
    MvAnalysis analysis;
    // The exact box of the shape along the world axes, as the first flat
    // build measured it (the kernel's optimal box takes seconds on an
    // assembly with tori, and the shape does not change).
    bool bodyBoxMade = false;
    double bodyBox[6] = {0, 0, 0, 0, 0, 0};  // xmin ymin zmin xmax ymax zmax
    bool bodyBoxVoid = true;
};

struct MvStepRead {
    // Owns the healed copy when the read is not shared; a read handed out by
    // an MvStepReadScope holds a non-owning view and the scope owns the copy.
    MvStepHeal heal;
    MvStepReadResult result = MvStepReadResult::PrepareFailed;
    std::shared_ptr<STEPControl_Reader> reader;  // its model holds the STEP entities
    TopoDS_Shape shape;
    // The kernel's exception type when a kernel fault ended the read (the
    // result is then ReadFailed); empty otherwise.
    std::string fault;
    // Why the file was not read: the reader could not read an entity or a
    // reference that the part's shape needs (text it could not parse,
    // references that resolve nowhere or to an entity of the wrong type;
    // nothing is then transferred), or the transfer's check list holds a
    // failure (the shape is then not used). Empty otherwise. What the reader
    // could not read and the shape does not use is left out with a note in
    // heal.notes.
    std::string rejected;
    // Why the kernel's parser gave up on the file, in plain words, when
    // ReadFile failed and the parser said why ("the file cannot be parsed at
    // line 1: the parser met a word where it expected ISO-10303-21;"); the
    // parser's message is then kept from standard error. Empty otherwise.
    std::string parserReason;
    std::shared_ptr<MvSharedAnalysis> analysis;  // null outside a scope
};

// Prepares `path` and, when the preparation did not fail, reads it through
// the kernel. Inside an MvStepReadScope a file that was already read (same
// path, size and modification time) is not read again: the prepared text,
// the kernel's transfer, the shape (with any mesh already on it) and the
// file's analysis are shared. A kernel fault during the read and transfer
// gives ReadFailed with the fault's kind; a file of which the reader could not
// read what its shape needs, or whose transfer failed on an entity, gives
// ReadFailed with the reason. May be
// called from several threads at once; the kernel's read and transfer run one
// at a time.
MvStepRead mv_read_step(const char* path);

// While one of these lives, mv_read_step on the same thread keeps what it
// read and hands it out again; the healed copies are removed when the scope
// ends. One report runs inside one scope, on one thread; other threads keep
// their own. Scopes do not nest: an inner one reuses the outer's reads.
class MvStepReadScope {
   public:
    MvStepReadScope();
    ~MvStepReadScope();
    MvStepReadScope(const MvStepReadScope&) = delete;
    MvStepReadScope& operator=(const MvStepReadScope&) = delete;

   private:
    bool owner_ = false;
};

// Part of the read's healing, run on each face before the translator heals
// it: an edge of a plane face whose 3-D curve leaves the plane by more than
// the edge's tolerance and that has no curve on the plane gets the plane
// projection of its 3-D curve stored (the kernel would otherwise compute it
// anew at every request). Other edges and faces are left as they are.
void mv_keep_offplane_projections(const TopoDS_Face& face);

// Why the kernel's transfer by `reader` did not translate the file whole:
// the failures in its check list (an entity it could not translate, "Curve
// geometry definition is incorrect", and the entities left untranslated
// around it; the shape then lacks a face or a whole solid), counted, with
// the first in the file. Warnings ("Surface forced to be periodic") are no
// failures. Empty when there is none. mv_read_step refuses a file with it.
std::string mv_transfer_failures(STEPControl_Reader& reader);

// A record naming the same file, status, representation and notes that does
// not own the healed copy.
MvStepHeal mv_heal_view(const MvStepHeal& heal);

// Sends the kernel's default message output to standard error, so standard
// output carries only the report; what the STEP parser says while a file is
// read goes to that read's parserReason instead. Idempotent; called before
// any kernel use.
void mv_route_kernel_messages();

// Monotonic clock in milliseconds.
double mv_now_ms();
