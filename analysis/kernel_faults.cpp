#include "analysis/kernel_faults.h"

#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <OSD_SIGBUS.hxx>
#include <OSD_SIGILL.hxx>
#include <OSD_SIGSEGV.hxx>
#include <Standard_ErrorHandler.hxx>
#include <Standard_Failure.hxx>
#include <Standard_NumericError.hxx>
#include <Standard_Type.hxx>

#ifndef OCC_CONVERT_SIGNALS
#error "the kernel's signal conversion needs OCC_CONVERT_SIGNALS (see CMakeLists.txt)"
#endif

namespace {

// Signals raised by a faulting instruction, which the kernel turns into its
// exceptions inside a guard.
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

// The handlers are process-wide, the scopes live on any number of threads:
// this program's handler is in place from the start of the first live scope
// to the end of the last one, on whichever threads they run.
std::mutex g_lock;  // guards g_depth and the writing of g_host
int g_depth = 0;    // live scopes on all threads

// The process's own handler for each fault signal: the one it had when the
// first live scope began, or the one it set since (a scope that begins puts
// this program's back and keeps the new one here). The handler reads it
// without the lock: it is written into the copy not in use, and then the
// index flips.
struct HostAction {
    struct sigaction copies[2];
    std::atomic<int> current{0};
};
HostAction g_host[NSIG];

const struct sigaction& host_action(int sig) {
    return g_host[sig].copies[g_host[sig].current.load(std::memory_order_acquire)];
}

void keep_host_action(int sig, const struct sigaction& action) {
    HostAction& h = g_host[sig];
    const int next = 1 - h.current.load(std::memory_order_relaxed);
    h.copies[next] = action;
    h.current.store(next, std::memory_order_release);
}

// A stack overflow (the kernel recursing along a cycle of entity references,
// say) can only be handled on a stack of its own: a thread gets one for its
// live scopes, unless it has one already.
constexpr size_t kFaultStackBytes = 256 * 1024;
thread_local int t_depth = 0;            // live scopes on this thread
thread_local void* t_stack = nullptr;    // the stack this thread was given

void give_fault_stack() {
    stack_t current{};
    if (sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) == 0) return;
    void* memory = std::malloc(kFaultStackBytes);
    if (memory == nullptr) return;
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = kFaultStackBytes;
    if (sigaltstack(&stack, nullptr) == 0)
        t_stack = memory;
    else
        std::free(memory);
}

void take_fault_stack() {
    if (t_stack == nullptr) return;
    stack_t none{};
    none.ss_flags = SS_DISABLE;
    sigaltstack(&none, nullptr);
    std::free(t_stack);
    t_stack = nullptr;
}

// A fault outside any guard: whatever the process had set handles it. The
// default action is taken by putting it back and letting the instruction
// fault again (or, for a signal that was sent, sending it again).
void pass_on(int sig, siginfo_t* info, void* context) {
    const struct sigaction host = host_action(sig);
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

// A fault inside guarded work becomes the kernel's exception of its kind, as
// the kernel's own signal handler makes it (OSD_SIGSEGV, OSD_SIGBUS,
// OSD_SIGILL, Standard_NumericError for SIGFPE): Jump takes it to the
// innermost guard of this thread and does not come back. The jump leaves the
// signal blocked unless it is unblocked here.
void jump_to_guard(int sig, siginfo_t* info) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    switch (sig) {
        case SIGSEGV: {
            char message[100];
            std::snprintf(message, sizeof message,
                          "SIGSEGV 'segmentation violation' detected. Address %p",
                          info != nullptr ? info->si_addr : nullptr);
            OSD_SIGSEGV::NewInstance(message)->Jump();
            break;
        }
        case SIGBUS:
            OSD_SIGBUS::NewInstance("SIGBUS 'bus error' detected.")->Jump();
            break;
        case SIGILL:
            OSD_SIGILL::NewInstance("SIGILL 'illegal instruction' detected.")->Jump();
            break;
        default:
            Standard_NumericError::NewInstance("SIGFPE Arithmetic exception detected")->Jump();
            break;
    }
}

// Inside a guard of the faulting thread (or a guarded job of the kernel's
// own worker threads) the fault ends that work; anywhere else it is the
// process's.
void on_fault(int sig, siginfo_t* info, void* context) {
    if (Standard_ErrorHandler::IsInTryBlock()) jump_to_guard(sig, info);
    pass_on(sig, info, context);
}

bool is_ours(const struct sigaction& action) {
    return (action.sa_flags & SA_SIGINFO) != 0 && action.sa_sigaction == on_fault;
}

}  // namespace

MvKernelSignals::MvKernelSignals() {
    std::feholdexcept(&fenv_);
    if (t_depth++ == 0) give_fault_stack();
    struct sigaction ours {};
    ours.sa_sigaction = on_fault;
    ours.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&ours.sa_mask);
    std::lock_guard<std::mutex> hold(g_lock);
    ++g_depth;
    // Ours goes in unless it is there; what it replaces is the process's own
    // (at the first scope, or set by the host while other scopes ran).
    for (int s : kFaultSignals) {
        struct sigaction before {};
        if (sigaction(s, &ours, &before) == 0 && !is_ours(before)) keep_host_action(s, before);
    }
}

MvKernelSignals::~MvKernelSignals() {
    {
        std::lock_guard<std::mutex> hold(g_lock);
        if (--g_depth == 0) {
            for (int s : kFaultSignals) {
                struct sigaction replaced {};
                if (sigaction(s, &host_action(s), &replaced) == 0 && !is_ours(replaced))
                    sigaction(s, &replaced, nullptr);  // the host's newer one stays
            }
        }
    }
    if (--t_depth == 0) take_fault_stack();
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
