// Keeps the decoding and recognition libraries' own messages off quenlo's
// standard output and standard error.
#pragma once

namespace morvane {

// While alive, file descriptors 1 and 2 point to /dev/null; the destructor
// flushes whatever the libraries buffered (into /dev/null) and restores both.
struct MvQuietOutput {
    MvQuietOutput();
    ~MvQuietOutput();
    MvQuietOutput(const MvQuietOutput&) = delete;
    MvQuietOutput& operator=(const MvQuietOutput&) = delete;

    int saved_out = -1;
    int saved_err = -1;
};

}  // namespace morvane
