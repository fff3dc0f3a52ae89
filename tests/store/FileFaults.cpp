#include "FileFaults.h"

#include <atomic>
#include <cerrno>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

std::atomic<bool> failing{false};
std::atomic<int> failed{0};

} // namespace

namespace filefaults {

void failTruncation(bool on) {
    failing = on;
}

int truncationsFailed() {
    return failed;
}

} // namespace filefaults

// Every ftruncate of the test program comes here first.
extern "C" int ftruncate(int fd, off_t length) noexcept {
    if (failing) {
        ++failed;
        errno = EIO;
        return -1;
    }
    return static_cast<int>(syscall(SYS_ftruncate, fd, length));
}
