// The C interface called from several threads at once, as a service with a
// pool of workers calls it: every report equals the one the same call gives
// alone, a kernel fault on one thread stays in that thread's report, and the
// host's own fault handlers are the ones it had once the last call returns.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/fixtures.h"
#include "plankor.h"
#include "support/test_data.h"

namespace {

using fixtures::kSanitized;

constexpr int kThreads = 4;

struct Job {
    std::string step;
    std::string companion;  // "" for none
    std::string expected;   // the report of the same call made alone
};

std::string report_of(const std::string& step, const std::string& companion) {
    char* text = mv_plankor_json(step.c_str(), companion.empty() ? nullptr : companion.c_str());
    if (text == nullptr) return "(null)";
    std::string out(text);
    mv_plankor_free(text);
    return out;
}

void make_expected(std::vector<Job>& jobs) {
    for (Job& job : jobs) job.expected = report_of(job.step, job.companion);
}

std::string name_of(const Job& job) {
    std::string name = job.step.substr(job.step.find_last_of('/') + 1);
    if (!job.companion.empty())
        name += " + " + job.companion.substr(job.companion.find_last_of('.'));
    return name;
}

// Runs the jobs on kThreads threads at once. First the threads take the next
// job from one queue, so that they work on different parts; then every
// thread runs every job, each starting at its own place in the list, so
// that the same part is read on several threads at once too. Returns what
// differed from the reports made alone.
std::vector<std::string> run_at_once(const std::vector<Job>& jobs, bool queueFirst = true) {
    std::vector<std::string> differences;
    std::mutex lock;
    for (int round = queueFirst ? 0 : 1; round < 2; ++round) {
        std::atomic<size_t> next{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                auto run = [&](const Job& job) {
                    const std::string got = report_of(job.step, job.companion);
                    if (got == job.expected) return;
                    std::lock_guard<std::mutex> hold(lock);
                    differences.push_back((round == 0 ? "queued, " : "all, ") + name_of(job) +
                                          ": " + got.substr(0, 300));
                };
                if (round == 0) {
                    for (size_t i = next++; i < jobs.size(); i = next++) run(jobs[i]);
                } else {
                    for (size_t k = 0; k < jobs.size(); ++k)
                        run(jobs[(k + size_t(t) * jobs.size() / kThreads) % jobs.size()]);
                }
            });
        }
        for (std::thread& th : threads) th.join();
    }
    return differences;
}

// Generated parts, some with a DXF blank or a PDF drawing beside them, and
// one written in inches (its transfer scales every length by 25.4 while the
// others' scale by 1).
std::vector<Job> generated_jobs(const fixtures::TempDir& dir) {
    const std::vector<std::string> parts = fixtures::write_all(dir.path);
    const std::string dxf = dir.file("blank.dxf");
    const std::string pdf = dir.file("drawing.pdf");
    if (!fixtures::write_text(dxf, fixtures::small_blank_dxf()) ||
        !fixtures::write_text(pdf, fixtures::small_drawing_pdf()))
        return {};
    std::vector<Job> jobs;
    for (size_t i = 0; i < parts.size(); i += kSanitized ? 3 : 2) {
        const std::string companion = jobs.size() % 3 == 1 ? dxf : jobs.size() % 3 == 2 ? pdf : "";
        jobs.push_back({parts[i], companion, ""});
    }
    const std::string inch = dir.file("u_channel_inch.step");
    if (!fixtures::write_step_in_inches(fixtures::u_channel(), inch)) return {};
    jobs.push_back({inch, "", ""});
    return jobs;
}

TEST(ConcurrentCalls, GeneratedPartsGiveTheReportsMadeAlone) {
    fixtures::TempDir dir;
    std::vector<Job> jobs = generated_jobs(dir);
    ASSERT_FALSE(jobs.empty());
    make_expected(jobs);
    for (const Job& job : jobs)
        ASSERT_EQ(job.expected.rfind("{\"ok\":true,", 0), 0u) << name_of(job);
    for (const std::string& d : run_at_once(jobs)) ADD_FAILURE() << d;
}

// The real support with its blank (a calibrating DXF: four flat builds) on
// every thread at once and, in the unsanitized build, beside the motor
// bracket with its drawing.
TEST(ConcurrentCalls, RealPartsWithTheirDrawingsGiveTheReportsMadeAlone) {
    TEST_DATA_FILE(bracket, "real/MMP.03.00.00.003_Motor_bracket.STEP");
    TEST_DATA_FILE(bracketPdf, "real/MMP.03.00.00.003_Motor_bracket.PDF");
    TEST_DATA_FILE(support, "real/MMP.05.00.00.001_Support.STEP");
    TEST_DATA_FILE(supportDxf, "real/MMP.05.00.00.001_Support.DXF");
    std::vector<Job> jobs = {{support, supportDxf, ""}};
    if (!kSanitized) jobs.push_back({bracket, bracketPdf, ""});
    make_expected(jobs);
    for (const std::string& d : run_at_once(jobs, false)) ADD_FAILURE() << d;
}

// Damaged files among sound ones: a stack overflow inside the kernel's
// transfer (an edge that names itself), a line whose direction is no vector
// and faces whose bounds name entities the file lacks (both refused with the
// reader's reason before the transfer), a file the parser gives up on (its
// reason reaches its own report only). Each gives its own failed report, the
// others are undisturbed.
TEST(ConcurrentCalls, KernelFaultOnOneThreadStaysInItsReport) {
    fixtures::TempDir dir;
    const std::string brokenLine =
        fixtures::write_damaged_plate(dir, "broken_line.step", fixtures::plate_with_broken_line);
    const std::string cyclicEdge =
        fixtures::write_damaged_plate(dir, "cyclic_edge.step", fixtures::plate_with_cyclic_edge);
    const std::string throwing = dir.file("face_without_bounds.step");
    ASSERT_FALSE(brokenLine.empty());
    ASSERT_FALSE(cyclicEdge.empty());
    ASSERT_TRUE(fixtures::write_text(throwing, fixtures::step_face_without_bounds()));
    const std::string bracket = dir.file("bracket.step");
    const std::string channel = dir.file("channel.step");
    ASSERT_TRUE(fixtures::write_step(fixtures::l_bracket_with_holes(), bracket));
    ASSERT_TRUE(fixtures::write_step(fixtures::u_channel(), channel));
    const std::string stray = dir.file("stray_byte.step");
    ASSERT_TRUE(fixtures::write_text(stray, "x" + fixtures::read_text(bracket)));

    std::vector<Job> jobs = {{brokenLine, "", ""}, {bracket, "", ""}, {cyclicEdge, "", ""},
                             {channel, "", ""},    {throwing, "", ""}, {stray, "", ""}};
    make_expected(jobs);
    EXPECT_NE(jobs[5].expected.find("\"error\":\"STEP read failed: the file cannot be parsed at line 1"),
              std::string::npos)
        << jobs[5].expected.substr(0, 300);
    EXPECT_NE(jobs[2].expected.find("\"error\":\"STEP read failed\""), std::string::npos);
    for (size_t k : {size_t(0), size_t(4)})
        EXPECT_NE(jobs[k].expected.find("\"error\":\"the STEP reader could not read the file whole: "),
                  std::string::npos)
            << jobs[k].expected.substr(0, 300);
    for (const std::string& d : run_at_once(jobs)) ADD_FAILURE() << d;
}

// ---- The host's own handlers.

// The same handler, flags and mask. The C library adds the flag of its
// return trampoline (Linux's SA_RESTORER, which it keeps out of its headers)
// to every handler it installs, so a signal never set since the process
// began (SIG_DFL without it) reads back with it once its handler was put
// back.
constexpr int kRestorer = 0x04000000;

bool same_action(const struct sigaction& a, const struct sigaction& b) {
    if ((a.sa_flags & ~kRestorer) != (b.sa_flags & ~kRestorer)) return false;
    if ((a.sa_flags & SA_SIGINFO) != 0 ? a.sa_sigaction != b.sa_sigaction
                                       : a.sa_handler != b.sa_handler)
        return false;
    for (int s = 1; s < NSIG; ++s)
        if (sigismember(&a.sa_mask, s) != sigismember(&b.sa_mask, s)) return false;
    return true;
}

void host_segv(int, siginfo_t*, void*) { std::_Exit(90); }
void host_segv_later(int, siginfo_t*, void*) { std::_Exit(91); }
void host_bus(int) { std::_Exit(92); }
void host_bus_later(int) { std::_Exit(93); }

struct sigaction action_of(void (*handler)(int), void (*infoHandler)(int, siginfo_t*, void*),
                           int flags) {
    struct sigaction a {};
    if (infoHandler != nullptr)
        a.sa_sigaction = infoHandler;
    else
        a.sa_handler = handler;
    a.sa_flags = flags | (infoHandler != nullptr ? SA_SIGINFO : 0);
    sigemptyset(&a.sa_mask);
    return a;
}

// In a fresh process, so that the calls below are its first: the host sets
// its own handlers (SIGSEGV with SA_SIGINFO and a mask, SIGBUS plain, SIGFPE
// ignored, SIGILL left at the default) and runs two reports on each of four
// threads. While the first ones run it sets other handlers for SIGSEGV and
// SIGBUS; in the second, one thread reads a file on which the kernel faults,
// which its report must contain. Returns 0 when every report is as expected
// and, after the last call, every signal's handler is the host's (the
// changed ones included); otherwise the number of the first signal that
// differs, or 100 and up for a failed report.
int host_with_own_handlers(const std::vector<std::string>& parts, const std::string& faulting) {
    struct sigaction segv = action_of(nullptr, host_segv, SA_RESTART);
    sigaddset(&segv.sa_mask, SIGUSR1);
    const struct sigaction bus = action_of(host_bus, nullptr, 0);
    const struct sigaction ignore = action_of(SIG_IGN, nullptr, 0);
    if (sigaction(SIGSEGV, &segv, nullptr) != 0 || sigaction(SIGBUS, &bus, nullptr) != 0 ||
        sigaction(SIGFPE, &ignore, nullptr) != 0)
        return 100;
    struct sigaction before[NSIG];
    bool known[NSIG] = {};
    for (int s = 1; s < NSIG; ++s) known[s] = sigaction(s, nullptr, &before[s]) == 0;

    std::atomic<int> started{0};
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ++started;
            if (report_of(parts[size_t(t) % parts.size()], "").rfind("{\"ok\":true,", 0) != 0)
                ++failed;
            const bool faults = t == 0;
            const std::string& step = faults ? faulting : parts[size_t(t + 1) % parts.size()];
            const std::string got = report_of(step, "");
            if (faults ? got.find("\"error\":\"STEP read failed\"") == std::string::npos
                       : got.rfind("{\"ok\":true,", 0) != 0)
                ++failed;
        });
    }
    while (started.load() < kThreads) std::this_thread::yield();
    before[SIGSEGV] = action_of(nullptr, host_segv_later, 0);
    before[SIGBUS] = action_of(host_bus_later, nullptr, SA_NODEFER);
    sigaction(SIGSEGV, &before[SIGSEGV], nullptr);
    sigaction(SIGBUS, &before[SIGBUS], nullptr);
    for (std::thread& th : threads) th.join();
    if (failed.load() != 0) return 101;
    for (int s = 1; s < NSIG; ++s) {
        struct sigaction now {};
        if (!known[s] || sigaction(s, nullptr, &now) != 0) continue;
        if (!same_action(now, before[s])) return s;
    }
    return 0;
}

TEST(ConcurrentCallsDeathTest, HostHandlersAreTheHostsAfterTheLastCall) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    fixtures::TempDir dir;
    const std::vector<std::string> all = fixtures::write_all(dir.path);
    const std::vector<std::string> parts(all.begin(), all.begin() + 4);
    const std::string faulting =
        fixtures::write_damaged_plate(dir, "cyclic_edge.step", fixtures::plate_with_cyclic_edge);
    ASSERT_FALSE(faulting.empty());
    auto host = [&] {
        const int code = host_with_own_handlers(parts, faulting);
        std::filesystem::remove_all(dir.path);  // the child's own copy of the parts
        std::_Exit(code);
    };
    EXPECT_EXIT(host(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
