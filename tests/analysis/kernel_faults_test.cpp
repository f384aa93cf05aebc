// Containment of kernel faults: a fault signal or a kernel exception inside a
// guard comes back as a fault record, the process's own handlers are back
// once the guards end, a fault outside any guard still reaches them, and a
// STEP file that makes the kernel's transfer dereference a null entity gives
// failed stages instead of a dead process.
#include <gtest/gtest.h>
#include <signal.h>
#include <setjmp.h>

#include <atomic>
#include <cfenv>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <Geom_Line.hxx>
#include <StepGeom_Line.hxx>
#include <StepToGeom.hxx>
#include <gp_Dir.hxx>

#include "analysis/analysis_records.h"
#include "analysis/kernel_faults.h"
#include "analysis/step_read.h"
#include "fixtures/fixtures.h"
#include "flat/flat_records.h"
#include "plankor.h"

namespace {

// What the kernel's transfer does with a LINE whose direction names an entity
// that is not a VECTOR: it dereferences the null result of the cast.
void null_line_transfer() {
    const Handle(StepGeom_Line) line;
    const Handle(Geom_Line) made = StepToGeom::MakeLine(line);
    (void)made;
}

// A read from an unmapped address; not a null pointer, so that UBSan leaves
// it to the signal.
void touch_unmapped() {
    volatile int* p = reinterpret_cast<volatile int*>(uintptr_t{16});
    (void)*p;
}

bool same_handler(const struct sigaction& a, const struct sigaction& b) {
    return (a.sa_flags & SA_SIGINFO) == (b.sa_flags & SA_SIGINFO) &&
           ((a.sa_flags & SA_SIGINFO) != 0 ? a.sa_sigaction == b.sa_sigaction
                                           : a.sa_handler == b.sa_handler);
}

sigjmp_buf g_hostJump;
volatile sig_atomic_t g_hostCalls = 0;

void host_handler(int, siginfo_t*, void*) {
    g_hostCalls = g_hostCalls + 1;
    siglongjmp(g_hostJump, 1);
}

TEST(KernelGuard, FaultSignalInsideTheKernelIsContained) {
    const MvKernelFault fault = mv_guard_kernel(null_line_transfer);
    EXPECT_TRUE(fault.happened);
    EXPECT_EQ(fault.kind, "OSD_SIGSEGV");
    // The guard is good for the next fault too: the signal was not left blocked.
    const MvKernelFault again = mv_guard_kernel(touch_unmapped);
    EXPECT_TRUE(again.happened);
    EXPECT_EQ(again.kind, "OSD_SIGSEGV");
}

TEST(KernelGuard, EveryFaultSignalIsContainedAgainAndAgain) {
    for (int round = 0; round < 2; ++round) {
        for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) {
            const MvKernelFault fault = mv_guard_kernel([sig] { raise(sig); });
            EXPECT_TRUE(fault.happened) << "signal " << sig;
            EXPECT_FALSE(fault.kind.empty()) << "signal " << sig;
        }
    }
}

TEST(KernelGuard, KernelExceptionsAreContainedOthersPassThrough) {
    const MvKernelFault fault = mv_guard_kernel([] { gp_Dir d(0.0, 0.0, 0.0); });
    EXPECT_TRUE(fault.happened);
    EXPECT_EQ(fault.kind, "Standard_ConstructionError");

    EXPECT_FALSE(mv_guard_kernel([] {}).happened);
    EXPECT_THROW(mv_guard_kernel([] { throw std::runtime_error("own"); }), std::runtime_error);
}

TEST(KernelGuard, NestedGuardsCatchInTheInnermost) {
    bool outerWentOn = false;
    MvKernelFault inner;
    const MvKernelFault outer = mv_guard_kernel([&] {
        inner = mv_guard_kernel(null_line_transfer);
        outerWentOn = true;
    });
    EXPECT_TRUE(inner.happened);
    EXPECT_TRUE(outerWentOn);
    EXPECT_FALSE(outer.happened);
}

TEST(KernelGuard, HostHandlersAreBackAfterTheCall) {
    struct sigaction host {};
    struct sigaction before[NSIG];
    struct sigaction now {};
    host.sa_sigaction = host_handler;
    host.sa_flags = SA_SIGINFO;
    sigemptyset(&host.sa_mask);
    struct sigaction saved {};
    ASSERT_EQ(sigaction(SIGSEGV, &host, &saved), 0);
    for (int s = 1; s < NSIG; ++s) sigaction(s, nullptr, &before[s]);

    ASSERT_TRUE(mv_guard_kernel(null_line_transfer).happened);
    // No signal's handler changed: neither the fault signals the guard took
    // over for its time nor those the kernel's SetSignal would install
    // (hang-up, interrupt, quit, bad system call).
    for (int s = 1; s < NSIG; ++s) {
        if (sigaction(s, nullptr, &now) != 0) continue;
        EXPECT_TRUE(same_handler(now, before[s])) << "signal " << s;
    }

    // Inside a scope but outside any guard, a fault reaches the host's handler.
    {
        MvKernelSignals signals;
        ASSERT_EQ(sigaction(SIGSEGV, nullptr, &now), 0);
        EXPECT_FALSE(same_handler(now, host));
        g_hostCalls = 0;
        if (sigsetjmp(g_hostJump, 1) == 0) touch_unmapped();
        EXPECT_EQ(g_hostCalls, 1);
    }
    ASSERT_EQ(sigaction(SIGSEGV, nullptr, &now), 0);
    EXPECT_TRUE(same_handler(now, host));
    sigaction(SIGSEGV, &saved, nullptr);
}

TEST(KernelGuardDeathTest, FaultOutsideAnyGuardStillEndsTheProcess) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    auto fault_in_scope = [] {
        MvKernelSignals signals;
        touch_unmapped();
    };
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_DEATH(fault_in_scope(), "");  // AddressSanitizer's own report
#else
    EXPECT_EXIT(fault_in_scope(), ::testing::KilledBySignal(SIGSEGV), "");
#endif
}

// Guards on several threads at once, each meeting faults of every kind:
// every fault ends its own thread's work only.
TEST(KernelGuard, FaultsOnSeveralThreadsAtOnceStayOnTheirThread) {
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 40; ++i) {
                const MvKernelFault fault =
                    (i + t) % 4 == 0   ? mv_guard_kernel(null_line_transfer)
                    : (i + t) % 4 == 1 ? mv_guard_kernel(touch_unmapped)
                    : (i + t) % 4 == 2 ? mv_guard_kernel([] { raise(SIGFPE); })
                                       : mv_guard_kernel([] { gp_Dir d(0.0, 0.0, 0.0); });
                const char* expected = (i + t) % 4 == 2   ? "Standard_NumericError"
                                       : (i + t) % 4 == 3 ? "Standard_ConstructionError"
                                                          : "OSD_SIGSEGV";
                if (!fault.happened || fault.kind != expected) ++wrong;
            }
        });
    }
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
}

// A host that sets its handler while a guard lives on another thread: a
// guard that begins after the change is still contained, and once the last
// guard ends the host's new handler is the one in place.
TEST(KernelGuard, HostHandlerSetWhileGuardsLiveElsewhereStays) {
    struct sigaction first {};
    first.sa_sigaction = host_handler;
    first.sa_flags = SA_SIGINFO;
    sigemptyset(&first.sa_mask);
    struct sigaction later {};
    later.sa_handler = SIG_IGN;
    sigemptyset(&later.sa_mask);
    struct sigaction saved {};
    ASSERT_EQ(sigaction(SIGSEGV, &first, &saved), 0);

    std::atomic<int> step{0};
    std::thread holder([&] {
        mv_guard_kernel([&] {
            step = 1;
            while (step.load() < 2) std::this_thread::yield();
        });
    });
    while (step.load() < 1) std::this_thread::yield();
    ASSERT_EQ(sigaction(SIGSEGV, &later, nullptr), 0);
    const MvKernelFault fault = mv_guard_kernel(touch_unmapped);
    step = 2;
    holder.join();
    EXPECT_TRUE(fault.happened);
    EXPECT_EQ(fault.kind, "OSD_SIGSEGV");
    struct sigaction now {};
    ASSERT_EQ(sigaction(SIGSEGV, nullptr, &now), 0);
    EXPECT_TRUE(same_handler(now, later));
    sigaction(SIGSEGV, &saved, nullptr);
}

TEST(KernelGuard, FloatingPointTrapsAreOffInsideAndRestoredAfter) {
    feenableexcept(FE_DIVBYZERO);
    int inside = -1;
    mv_guard_kernel([&] { inside = fegetexcept(); });
    EXPECT_EQ(inside, 0);
    EXPECT_EQ(fegetexcept() & FE_DIVBYZERO, FE_DIVBYZERO);
    fedisableexcept(FE_ALL_EXCEPT);
}

TEST(KernelGuard, CyclicEdgeReferenceOverflowsTheStackNotTheProcess) {
    fixtures::TempDir dir;
    const std::string path =
        fixtures::write_damaged_plate(dir, "broken.step", fixtures::plate_with_cyclic_edge);
    ASSERT_FALSE(path.empty());

    const MvAnalysis a = mv_analyze_step(path.c_str());
    EXPECT_EQ(a.ok, 0);
    EXPECT_EQ(a.error, "STEP read failed");
    EXPECT_EQ(a.importStatus, "IMPORT_FAILED");

    // No alternate signal stack is left behind.
    stack_t now{};
    ASSERT_EQ(sigaltstack(nullptr, &now), 0);
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_NE(now.ss_flags & SS_DISABLE, 0);
#endif
}

// A fuzzer's leftover of a generated part: faces whose bounds name entities
// the file lacks. The kernel's transfer made a face without bounds of it, on
// which the mesher threw; the reader's model is not whole, so the file is now
// refused with the reader's reason before the transfer, and nothing of it is
// measured.
TEST(KernelGuard, FaceWithoutBoundsIsRefusedBeforeTheTransfer) {
    fixtures::TempDir dir;
    const std::string path = dir.file("face_without_bounds.step");
    ASSERT_TRUE(fixtures::write_text(path, fixtures::step_face_without_bounds()));
    const std::string reason = "the STEP reader could not read the file whole: ";

    const MvAnalysis a = mv_analyze_step(path.c_str());
    EXPECT_EQ(a.ok, 0);
    EXPECT_EQ(a.importStatus, "IMPORT_FAILED");
    EXPECT_EQ(a.error.rfind(reason, 0), 0u) << a.error;
    EXPECT_NE(a.error.find("references that resolve nowhere"), std::string::npos) << a.error;
    ASSERT_EQ(a.importNotes.size(), 1u);
    EXPECT_EQ(a.importNotes[0], a.error);
    EXPECT_EQ(a.faces, 0);
    EXPECT_TRUE(a.previewMesh.empty());
    EXPECT_GT(a.readMs, 0.0);

    const morvane::MvFlatBuild b =
        morvane::mv_make_flat_pattern(path.c_str(), -1.0, morvane::DEFAULT_ESTIMATE);
    EXPECT_EQ(b.error, a.error);

    // Through the C interface: one report with the reader's reason.
    char* report = mv_plankor_json(path.c_str(), nullptr);
    ASSERT_NE(report, nullptr);
    const std::string text(report);
    mv_plankor_free(report);
    EXPECT_EQ(text.rfind("{\"ok\":false,", 0), 0u) << text.substr(0, 200);
    EXPECT_NE(text.find("\"error\":\"" + reason), std::string::npos) << text.substr(0, 400);
}

TEST(KernelGuard, LineWithoutVectorFailsTheReadNotTheProcess) {
    fixtures::TempDir dir;
    const std::string path =
        fixtures::write_damaged_plate(dir, "broken.step", fixtures::plate_with_broken_line);
    ASSERT_FALSE(path.empty());

    // The reader cannot read the line's direction as a VECTOR: the file is
    // refused with that reason before the kernel's transfer would fault on it.
    const MvAnalysis a = mv_analyze_step(path.c_str());
    const std::string reason =
        "the STEP reader could not read the file whole: 1 entity whose parameters it could not "
        "read (#";
    EXPECT_EQ(a.ok, 0);
    EXPECT_EQ(a.error.rfind(reason, 0), 0u) << a.error;
    EXPECT_EQ(a.importStatus, "IMPORT_FAILED");
    ASSERT_FALSE(a.importNotes.empty());
    EXPECT_EQ(a.importNotes.back(), a.error);

    const morvane::MvFlatBuild b =
        morvane::mv_make_flat_pattern(path.c_str(), -1.0, morvane::DEFAULT_ESTIMATE);
    EXPECT_EQ(b.error, a.error);
    EXPECT_EQ(b.graph.importStatus, "IMPORT_FAILED");

    // A host program with its own fault handler gets the report and keeps
    // its handler.
    struct sigaction host {};
    struct sigaction saved {};
    struct sigaction now {};
    host.sa_sigaction = host_handler;
    host.sa_flags = SA_SIGINFO;
    sigemptyset(&host.sa_mask);
    ASSERT_EQ(sigaction(SIGSEGV, &host, &saved), 0);
    char* report = mv_plankor_json(path.c_str(), nullptr);
    ASSERT_NE(report, nullptr);
    const std::string text(report);
    mv_plankor_free(report);
    EXPECT_EQ(text.rfind("{\"ok\":false,", 0), 0u) << text.substr(0, 200);
    EXPECT_NE(text.find("\"error\":\"" + reason), std::string::npos);
    ASSERT_EQ(sigaction(SIGSEGV, nullptr, &now), 0);
    EXPECT_TRUE(same_handler(now, host));
    sigaction(SIGSEGV, &saved, nullptr);
}

}  // namespace
