// Containment of the kernel's failures. Every call into Open CASCADE runs
// inside mv_guard_kernel: a Standard_Failure that the kernel throws, or a fault
// signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL) raised on the calling thread while
// the guarded work runs, ends that work and comes back as an MvKernelFault
// instead of ending the process.
//
// The fault signals are turned into the kernel's exceptions as its own signal
// handler turns them (OSD_SIGSEGV and so on, thrown with Standard_Failure::Jump
// to the innermost OCC_CATCH_SIGNALS block of the thread); this program and
// the kernel are both built with OCC_CONVERT_SIGNALS for that. The kernel's
// handler itself (OSD::SetSignal) is never installed: it would take over
// other signals too and writes the process's handlers while it runs. This
// program's handler is in place only while an MvKernelSignals lives (every
// guard holds one); a fault outside any guard (on any thread, the kernel's
// worker threads running their own guarded jobs aside) goes to the handler
// the process had before, so a host program keeps its own.
#pragma once

#include <cfenv>
#include <functional>
#include <string>

// A failure that ended guarded kernel work.
struct MvKernelFault {
    bool happened = false;
    // The kernel's exception type: "OSD_SIGSEGV" for a segmentation fault,
    // "Standard_NullObject", "Standard_ConstructionError" and so on.
    std::string kind;
};

// Runs `work`. A Standard_Failure, or a fault signal of this thread, ends it
// and is returned; every other exception passes through unchanged. What the
// interrupted work had allocated is not released after a fault signal (the
// kernel jumps over the frames in between).
MvKernelFault mv_guard_kernel(const std::function<void()>& work);

// While one lives, the process's SIGSEGV, SIGBUS, SIGFPE and SIGILL go through
// this program's handler, the calling thread has an alternate signal stack
// (unless it had one), so that a stack overflow can be handled too, and it
// computes with floating-point traps off (as the kernel expects). Scopes may
// nest and may live on any number of threads at once: the handler is in
// place from the start of the first live scope to the end of the last one,
// anywhere in the process, and then the handlers the process had are put
// back (a handler the process set while scopes lived is the one it has
// afterwards); a thread's alternate stack is taken away when its last scope
// ends, and each scope restores its thread's floating-point state.
class MvKernelSignals {
   public:
    MvKernelSignals();
    ~MvKernelSignals();
    MvKernelSignals(const MvKernelSignals&) = delete;
    MvKernelSignals& operator=(const MvKernelSignals&) = delete;

   private:
    std::fenv_t fenv_{};
};
