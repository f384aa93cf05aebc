/*
 * Puts each fuzz input on disk for readers that take a path, and turns a broken expectation into
 * an abort. The first use of the scratch directory creates it and registers its removal at normal
 * exit. Inputs written under one name share one file, so a returned path holds its bytes only
 * until the next write under that name.
 */
#include "fuzz/fuzz_input.h"

#include <fcntl.h>
#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace fuzzing {
namespace {

int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
    std::remove(path);
    return 0;
}

std::string g_dir;

void remove_scratch() {
    // Depth-first order empties a directory before it is removed, and FTW_PHYS keeps the walk from
    // following symbolic links.
    if (!g_dir.empty()) nftw(g_dir.c_str(), remove_entry, 8, FTW_DEPTH | FTW_PHYS);
}

}  // namespace

const std::string& scratch_dir() {
    if (g_dir.empty()) {
        char tmpl[] = "/tmp/plankor-fuzz-XXXXXX";
        if (mkdtemp(tmpl) == nullptr) fail("cannot create the scratch directory");
        g_dir = tmpl;
        std::atexit(remove_scratch);
    }
    return g_dir;
}

std::string write_input(const std::string& name, const uint8_t* data, size_t size) {
    const std::string path = scratch_dir() + "/" + name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) fail("cannot open the input file");
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        // A signal before any byte was written only repeats the call; a short write advances done,
        // and the loop sends the rest.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail("cannot write the input file");
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    return path;
}

bool file_exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

void fail(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

bool edges_finite(const morvane::MvGeometryModel& model) {
    auto point = [](const morvane::MvPoint3& p) {
        return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
    };
    for (const morvane::MvEdge& e : model.edges)
        if (!point(e.start) || !point(e.end) || !point(e.center) || !std::isfinite(e.radius) ||
            !std::isfinite(e.sweepDeg))
            return false;
    return true;
}

bool is_ascii(const std::string& text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

}  // namespace fuzzing
