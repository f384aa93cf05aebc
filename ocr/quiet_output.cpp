/*
 * Points descriptors 1 and 2 at /dev/null while an object lives, then puts the saved ones back.
 * Both ends flush the C++ and C streams before switching, so text buffered earlier still reaches
 * the real output and text buffered meanwhile does not.
 */
#include "ocr/quiet_output.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <unistd.h>

namespace morvane {

namespace {

void flush_all() {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
}

int dup_retry(int fd) {
    int r;
    do {
        // Copies are numbered from 3 up, so a saved descriptor cannot land in a closed standard
        // slot.
        r = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    } while (r < 0 && errno == EINTR);
    return r;
}

void dup2_retry(int from, int to) {
    while (dup2(from, to) < 0 && errno == EINTR) {
    }
}

}  // namespace

MvQuietOutput::MvQuietOutput() {
    flush_all();
    int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null_fd < 0) return;
    saved_out = dup_retry(1);
    saved_err = dup_retry(2);
    if (saved_out >= 0) dup2_retry(null_fd, 1);
    if (saved_err >= 0) dup2_retry(null_fd, 2);
    close(null_fd);
}

MvQuietOutput::~MvQuietOutput() {
    flush_all();
    if (saved_out >= 0) {
        dup2_retry(saved_out, 1);
        close(saved_out);
    }
    if (saved_err >= 0) {
        dup2_retry(saved_err, 2);
        close(saved_err);
    }
}

}  // namespace morvane
