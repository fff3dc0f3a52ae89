#pragma once

#include <csignal>
#include <sys/resource.h>

namespace testsupport {

// A full disk for this process: no file may grow past `bytes` while the object lives, or
// until lift() (SIGXFSZ ignored, so a write past it fails with EFBIG as one on a full disk
// fails with ENOSPC).
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) : m_oldHandler(std::signal(SIGXFSZ, SIG_IGN)) {
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { lift(); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    void lift() {
        if (m_lifted) return;
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
        m_lifted = true;
    }

  private:
    rlimit m_old{};
    void (*m_oldHandler)(int);
    bool m_lifted = false;
};

} // namespace testsupport
