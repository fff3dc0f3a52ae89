/*
 * Maps a growing file into one reserved address range and keeps reads going when the file shrinks.
 * adopt() reserves the range and publishes it in a slot of a process-wide table, mapUpTo() lays
 * file pages over it, and reset() withdraws the slot before unmapping. The SIGBUS handler looks up
 * the faulting address in that table, puts zeros in its page and sets the slot's cut flag, which
 * cutTo() or reset() clears.
 */
#include "store/MappedFile.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The ranges the SIGBUS handler may repair: read by the handler without a lock, so each slot
// is published with atomics and never freed while mapped.
constexpr int Slots = 256;
// begin is 0 while the slot is free, and end is exclusive; both are written under slotsMutex.
struct Slot {
    std::atomic<std::uintptr_t> begin{0};
    std::atomic<std::uintptr_t> end{0};
    std::atomic<bool> cut{false};
};
Slot slots[Slots];
std::mutex slotsMutex;
struct sigaction previous;

std::uint64_t pageSize() {
    static const auto size = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    return size;
}

void onBus(int signal, siginfo_t* info, void* context) {
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (Slot& s : slots) {
        const std::uintptr_t begin = s.begin.load();
        if (begin == 0 || address < begin || address >= s.end.load()) continue;
        // Rounds down to the start of the page, since mmap replaces whole pages: with 4096-byte
        // pages, address 5000 becomes 4096.
        const std::uintptr_t page = address & ~(static_cast<std::uintptr_t>(pageSize()) - 1);
        // mmap is a plain system call here: safe enough in a handler, and the only way back.
        if (mmap(reinterpret_cast<void*>(page), pageSize(), PROT_READ,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED)
            break;
        // Returning from the handler runs the faulting read again, which now finds the zeros.
        s.cut.store(true);
        return;
    }
    // Not ours: as if no handler were installed.
    if (previous.sa_flags & SA_SIGINFO) {
        if (previous.sa_sigaction) return previous.sa_sigaction(signal, info, context);
    } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        return previous.sa_handler(signal);
    }
    // Back to the default action, so that the raised signal ends the process.
    std::signal(SIGBUS, SIG_DFL);
    raise(SIGBUS);
}

void installHandler() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_sigaction = onBus;
        // SA_NODEFER leaves SIGBUS unblocked inside the handler, so its raise() takes effect at
        // once.
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        sigaction(SIGBUS, &action, &previous);
    });
}

std::string reason() {
    return std::strerror(errno);
}

} // namespace

std::atomic<bool>& MappedFile::cutFlag(int slot) {
    return slots[slot].cut;
}

MappedFile::~MappedFile() {
    reset();
}

void MappedFile::reset() {
    if (m_slot >= 0) {
        const std::lock_guard<std::mutex> guard(slotsMutex);
        // Cleared before munmap: the handler must not match addresses that the system may since
        // have given to another mapping.
        slots[m_slot].begin.store(0);
        slots[m_slot].end.store(0);
        slots[m_slot].cut.store(false);
        m_slot = -1;
    }
    if (m_base) munmap(m_base, m_reserved);
    m_base = nullptr;
    m_mapped = 0;
    m_reserved = 0;
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
}

bool MappedFile::adopt(int fd, std::string* error, std::uint64_t reserve) {
    reset();
    m_fd = fd;
    // Whole pages, as mapUpTo() maps them.
    m_reserved = (std::max<std::uint64_t>(std::min(reserve, Reserved), 1) + pageSize() - 1) &
                 ~(pageSize() - 1);
    void* base =
        mmap(nullptr, m_reserved, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (base == MAP_FAILED) {
        // errno is read before reset(), whose close() could change it.
        if (error) *error = reason();
        reset();
        return false;
    }
    m_base = static_cast<char*>(base);
    installHandler();
    const std::lock_guard<std::mutex> guard(slotsMutex);
    for (int i = 0; i < Slots; ++i) {
        if (slots[i].begin.load() != 0) continue;
        slots[i].cut.store(false);
        slots[i].end.store(reinterpret_cast<std::uintptr_t>(m_base) + m_reserved);
        // begin goes last: once the handler sees it non-zero, end is already set.
        slots[i].begin.store(reinterpret_cast<std::uintptr_t>(m_base));
        m_slot = i;
        break;
    }
    // Without a slot, a file cut short under it would kill the program: refuse instead.
    if (m_slot < 0) {
        if (error) *error = "too many files open at once";
        munmap(m_base, m_reserved);
        m_base = nullptr;
        m_reserved = 0;
        close(m_fd);
        m_fd = -1;
        return false;
    }
    return true;
}

std::int64_t MappedFile::fileSize() const {
    struct stat st {};
    if (m_fd < 0 || fstat(m_fd, &st) != 0) return -1;
    return static_cast<std::int64_t>(st.st_size);
}

bool MappedFile::mapUpTo(std::uint64_t size, std::string* error) {
    // A size past the range is clipped, not refused, so mapped() tells the caller how far the
    // mapping really goes.
    if (size > m_reserved) size = m_reserved;
    if (size <= m_mapped) return true;
    const std::uint64_t page = pageSize();
    // With 4096-byte pages, growing from 5000 to 9000 bytes maps offsets 4096 to 12288.
    const std::uint64_t from = m_mapped & ~(page - 1); // the last page may have been partial
    const std::uint64_t to = (size + page - 1) & ~(page - 1);
    if (mmap(m_base + from, to - from, PROT_READ, MAP_SHARED | MAP_FIXED, m_fd,
             static_cast<off_t>(from)) == MAP_FAILED) {
        if (error) *error = reason();
        return false;
    }
    m_mapped = size;
    return true;
}

void MappedFile::cutTo(std::uint64_t size) {
    if (m_slot >= 0) cutFlag(m_slot).store(false);
    // Nothing is unmapped here. The lower count makes the next growing mapUpTo() start again at
    // this page, where MAP_FIXED replaces whatever is there, the handler's zeros included.
    if (size < m_mapped) m_mapped = size;
}
