#include "analysis/kernel_faults.h"

#include <signal.h>

#include <OSD.hxx>
#include <Standard_ErrorHandler.hxx>
#include <Standard_Failure.hxx>
#include <Standard_Type.hxx>

#ifndef OCC_CONVERT_SIGNALS
#error "the kernel's signal conversion needs OCC_CONVERT_SIGNALS (see CMakeLists.txt)"
#endif

namespace {

// Signals raised by a faulting instruction, which the kernel turns into its
// exceptions inside a guard.
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

// The kernel's own handlers, learnt once from OSD::SetSignal.
struct sigaction g_kernel[NSIG];
// The process's handlers, saved while this program's handler is in place.
struct sigaction g_host[NSIG];
// Live MvKernelSignals scopes.
int g_depth = 0;

// A stack overflow (the kernel recursing along a cycle of entity references,
// say) can only be handled on a stack of its own: the calling thread gets this
// one while the handler is in place, unless it has one already.
alignas(16) char g_faultStack[256 * 1024];
stack_t g_hostStack{};
bool g_ownStack = false;

bool same_action(const struct sigaction& a, const struct sigaction& b) {
    return a.sa_flags == b.sa_flags &&
           ((a.sa_flags & SA_SIGINFO) != 0 ? a.sa_sigaction == b.sa_sigaction
                                           : a.sa_handler == b.sa_handler);
}

// OSD::SetSignal installs the kernel's handlers for many signals (hang-up and
// interrupt among them) and changes the floating-point traps. Only its fault
// handlers are kept, to be called from on_fault; everything else is put back
// as it was.
void learn_kernel_handlers() {
    static const bool learnt = [] {
        static struct sigaction before[NSIG];
        for (int s = 1; s < NSIG; ++s) sigaction(s, nullptr, &before[s]);
        std::fenv_t env;
        std::fegetenv(&env);
        OSD::SetSignal(OSD_SignalMode_Set, Standard_False);
        std::fesetenv(&env);
        for (int s : kFaultSignals) sigaction(s, nullptr, &g_kernel[s]);
        for (int s = 1; s < NSIG; ++s) {
            struct sigaction now;
            if (sigaction(s, nullptr, &now) == 0 && !same_action(now, before[s]))
                sigaction(s, &before[s], nullptr);
        }
        return true;
    }();
    (void)learnt;
}

// A fault outside any guard: whatever the process had set handles it. The
// default action is taken by putting it back and letting the instruction
// fault again (or, for a signal that was sent, sending it again).
void pass_on(int sig, siginfo_t* info, void* context) {
    const struct sigaction& host = g_host[sig];
    if ((host.sa_flags & SA_SIGINFO) != 0) {
        if (host.sa_sigaction != nullptr) {
            host.sa_sigaction(sig, info, context);
            return;
        }
    } else if (host.sa_handler != SIG_DFL && host.sa_handler != SIG_IGN) {
        host.sa_handler(sig);
        return;
    }
    const bool sent = info == nullptr || info->si_code <= 0;
    if (sent && (host.sa_flags & SA_SIGINFO) == 0 && host.sa_handler == SIG_IGN) return;
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    if (sent) raise(sig);
}

void on_fault(int sig, siginfo_t* info, void* context) {
    const struct sigaction& kernel = g_kernel[sig];
    if (Standard_ErrorHandler::IsInTryBlock() && (kernel.sa_flags & SA_SIGINFO) != 0 &&
        kernel.sa_sigaction != nullptr) {
        // The kernel's handler jumps to the innermost guard of this thread and
        // does not come back; the jump leaves the signal blocked unless it is
        // unblocked here.
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, sig);
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        kernel.sa_sigaction(sig, info, context);
        return;
    }
    pass_on(sig, info, context);
}

}  // namespace

MvKernelSignals::MvKernelSignals() {
    learn_kernel_handlers();
    std::feholdexcept(&fenv_);
    if (g_depth++ > 0) return;
    struct sigaction ours {};
    ours.sa_sigaction = on_fault;
    ours.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&ours.sa_mask);
    for (int s : kFaultSignals) sigaction(s, &ours, &g_host[s]);
    g_ownStack = false;
    if (sigaltstack(nullptr, &g_hostStack) == 0 && (g_hostStack.ss_flags & SS_DISABLE) != 0) {
        stack_t stack{};
        stack.ss_sp = g_faultStack;
        stack.ss_size = sizeof g_faultStack;
        g_ownStack = sigaltstack(&stack, nullptr) == 0;
    }
}

MvKernelSignals::~MvKernelSignals() {
    if (--g_depth == 0) {
        for (int s : kFaultSignals) sigaction(s, &g_host[s], nullptr);
        if (g_ownStack) {
            stack_t none{};
            none.ss_flags = SS_DISABLE;
            sigaltstack(&none, nullptr);
            g_ownStack = false;
        }
    }
    std::fesetenv(&fenv_);
}

MvKernelFault mv_guard_kernel(const std::function<void()>& work) {
    MvKernelSignals signals;
    MvKernelFault fault;
    try {
        OCC_CATCH_SIGNALS
        work();
    } catch (const Standard_Failure& failure) {
        fault.happened = true;
        const Handle(Standard_Type)& type = failure.DynamicType();
        fault.kind = type.IsNull() ? "Standard_Failure" : type->Name();
    }
    return fault;
}
