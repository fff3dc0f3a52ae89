#pragma once

#include <atomic>
#include <cstdint>
#include <string>

// A file open for reading and mapped into an address range that never moves, so views into it
// stay valid while it grows. The range is reserved up front (address space only, no memory);
// the pages of the file are the kernel's page cache, which it may drop and read again, so the
// program's own memory does not grow with the file.
//
// Another program may cut the file short while it is mapped; reading a page past its new end
// would raise SIGBUS. A handler installed once for every mapped range puts a page of zeros
// there instead and marks the file cut (wasCut()), so the reader sees NULs and goes on.
class MappedFile {
  public:
    MappedFile() = default;
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // Takes fd (open for reading) and reserves a range of reserve bytes (the file cannot be
    // mapped past it). False with the system's reason in error; fd is closed then.
    bool adopt(int fd, std::string* error, std::uint64_t reserve = Reserved);
    bool isOpen() const { return m_fd >= 0; }
    // Unmaps and closes.
    void reset();
    int fd() const { return m_fd; }

    // The file's size now; -1 when it cannot be told.
    std::int64_t fileSize() const;
    // Maps the file up to size bytes (no more than the range holds). False with the reason when
    // the system refuses; what was mapped stays.
    bool mapUpTo(std::uint64_t size, std::string* error);
    const char* data() const { return m_base; }
    std::uint64_t mapped() const { return m_mapped; }

    // Whether a read met a page the file no longer has.
    bool wasCut() const { return m_slot >= 0 && cutFlag(m_slot).load(); }
    // The file is now size bytes long: what lies past it is mapped again when it grows.
    void cutTo(std::uint64_t size);

#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer leaves a program a few TiB of addresses, which the threads' stacks cut up:
    // a window or two's terabyte would not always fit. Its builds read smaller files.
    static constexpr std::uint64_t Reserved = std::uint64_t{1} << 36; // 64 GiB of addresses
#else
    static constexpr std::uint64_t Reserved = std::uint64_t{1} << 40; // 1 TiB of addresses
#endif

  private:
    static std::atomic<bool>& cutFlag(int slot);

    int m_fd = -1;
    char* m_base = nullptr;
    std::uint64_t m_mapped = 0;
    std::uint64_t m_reserved = 0;
    int m_slot = -1;
};
