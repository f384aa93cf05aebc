// Containment of the kernel's failures. Every call into Open CASCADE runs
// inside mv_guard_kernel: a Standard_Failure that the kernel throws, or a fault
// signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL) raised on the calling thread while
// the guarded work runs, ends that work and comes back as an MvKernelFault
// instead of ending the process.
//
// The fault signals are turned into the kernel's exceptions by its own signal
// handlers (OSD::SetSignal) and the jump of OCC_CATCH_SIGNALS; this program and
// the kernel are both built with OCC_CONVERT_SIGNALS for that. The handlers are
// in place only while an MvKernelSignals lives (every guard holds one); a fault
// outside any guard, or on another thread, goes to the handler the process had
// before, so a host program keeps its own.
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
// computes with floating-point traps off (as the kernel expects). When the
// last one ends, the handlers the process had before are put back and the
// alternate stack is taken away again; the floating-point state is restored
// when each one ends. Scopes may nest; use them on one thread at a time.
class MvKernelSignals {
   public:
    MvKernelSignals();
    ~MvKernelSignals();
    MvKernelSignals(const MvKernelSignals&) = delete;
    MvKernelSignals& operator=(const MvKernelSignals&) = delete;

   private:
    std::fenv_t fenv_{};
};
