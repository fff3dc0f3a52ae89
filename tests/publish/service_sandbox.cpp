// Runs a program under the parts of a unit's sandbox that act inside the process, for tests on
// machines where no service manager runs: SystemCallFilter= (its groups as systemd-analyze
// lists them), SystemCallErrorNumber=, RestrictAddressFamilies=, MemoryDenyWriteExecute= (the
// kernel's own rule for it) and NoNewPrivileges=.
// Usage: service_sandbox UNIT PROGRAM [ARG...]; status 125 when the sandbox cannot be made.

#include <seccomp.h>

#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#ifndef PR_SET_MDWE
// Fallbacks for building against older kernel headers. They only let the code compile: a running
// kernel without the feature still refuses the prctl, and enter() then throws.
#define PR_SET_MDWE 65
#endif
#ifndef PR_MDWE_REFUSE_EXEC_GAIN
#define PR_MDWE_REFUSE_EXEC_GAIN 1
#endif

namespace {

// Splits on whitespace, so a blank text gives an empty vector and no word is ever empty; callers
// may read a word's first character unchecked.
std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

// A group's system calls, its nested groups' included.
void expand(const std::string& name, std::set<std::string>& calls, std::set<std::string>& seen) {
    // A name without "@" is a system call itself, which ends the recursion.
    if (name.empty() || name[0] != '@') {
        calls.insert(name);
        return;
    }
    // A group reached by two paths is listed once, and groups naming each other cannot recurse
    // forever.
    if (!seen.insert(name).second) return;
    FILE* listing = ::popen(("systemd-analyze syscall-filter " + name).c_str(), "r");
    if (!listing) throw std::runtime_error("cannot run systemd-analyze");
    char line[256];
    while (std::fgets(line, sizeof line, listing)) {
        const std::vector<std::string> w = words(line);
        // Only the first word of a line counts. The heading repeats the group's own name and must
        // not be taken for a member.
        if (w.empty() || w[0][0] == '#' || w[0] == name) continue; // the heading, comments
        expand(w[0], calls, seen);
    }
    // popen() succeeds as long as the shell starts, so a missing tool or an unknown group shows
    // only in this exit status.
    if (::pclose(listing) != 0) throw std::runtime_error("systemd-analyze knows no " + name);
}

struct Sandbox {
    std::set<std::string> allowed;
    bool filtered = false;
    int deniedErrno = 0; // 0: denied calls kill, as systemd's default
    std::set<int> families;
    bool denyWriteExecute = false;
};

int errnoNamed(const std::string& name) {
    for (int e = 1; e < 134; ++e)
        if (name == ::strerrorname_np(e)) return e;
    throw std::runtime_error("unknown errno " + name);
}

// Section headings are ignored, and keys must stand directly before the "=". Settings apply in
// file order.
Sandbox read(const char* unitPath) {
    std::ifstream unit(unitPath);
    if (!unit) throw std::runtime_error(std::string("cannot read ") + unitPath);
    Sandbox s;
    for (std::string line; std::getline(unit, line);) {
        const std::size_t eq = line.find('=');
        if (line.empty() || line[0] == '#' || eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq);
        std::string value = line.substr(eq + 1);
        if (key == "SystemCallFilter") {
            // A leading "~" takes calls away from those allowed so far, so it affects only the
            // lines above it: allowing "read write" and then "~write" leaves read.
            const bool deny = !value.empty() && value[0] == '~';
            std::set<std::string> calls, seen;
            for (const std::string& w : words(deny ? value.substr(1) : value))
                expand(w, calls, seen);
            if (!deny) {
                s.filtered = true;
                s.allowed.insert(calls.begin(), calls.end());
            } else {
                for (const std::string& c : calls)
                    s.allowed.erase(c);
            }
        } else if (key == "SystemCallErrorNumber") {
            s.deniedErrno = errnoNamed(value);
        } else if (key == "RestrictAddressFamilies") {
            // Any family but these three stops the run rather than being silently dropped from the
            // list.
            for (const std::string& w : words(value))
                s.families.insert(w == "AF_UNIX"    ? AF_UNIX
                                  : w == "AF_INET"  ? AF_INET
                                  : w == "AF_INET6" ? AF_INET6
                                                    : throw std::runtime_error("family " + w));
        } else if (key == "MemoryDenyWriteExecute") {
            s.denyWriteExecute = value == "yes";
        }
    }
    // Only an allowing line sets filtered, so a unit with nothing but "~" lines ends here too.
    if (!s.filtered) throw std::runtime_error("the unit filters no system calls");
    return s;
}

// The order matters: without privileges the kernel accepts a filter only after no_new_privs is
// set, and the filter comes last because it may forbid prctl() itself. All three settings survive
// execv().
void enter(const Sandbox& s) {
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        throw std::runtime_error(std::string("no_new_privs: ") + std::strerror(errno));
    if (s.denyWriteExecute && ::prctl(PR_SET_MDWE, PR_MDWE_REFUSE_EXEC_GAIN, 0, 0, 0) != 0)
        throw std::runtime_error(std::string("memory-deny-write-execute: ") + std::strerror(errno));
    // This is the action for each call that gets no rule below.
    scmp_filter_ctx ctx =
        ::seccomp_init(s.deniedErrno ? SCMP_ACT_ERRNO(s.deniedErrno) : SCMP_ACT_KILL_PROCESS);
    if (!ctx) throw std::runtime_error("seccomp_init failed");
    // With families listed, socket() is kept out of the plain allow rules, since an unconditional
    // one would let every family through.
    const int socketCall = ::seccomp_syscall_resolve_name("socket");
    for (const std::string& name : s.allowed) {
        const int nr = ::seccomp_syscall_resolve_name(name.c_str());
        // Negative: unknown here, or of another architecture.
        if (nr < 0 || (nr == socketCall && !s.families.empty())) continue;
        if (::seccomp_rule_add(ctx, SCMP_ACT_ALLOW, nr, 0) != 0)
            throw std::runtime_error("cannot allow " + name);
    }
    // If the unit does not allow socket() at all, no rule is added and it meets the default action
    // like any other denied call.
    if (!s.families.empty() && s.allowed.count("socket")) {
        // As systemd: a family not listed fails with EAFNOSUPPORT.
        for (int family = 0; family < AF_MAX; ++family) {
            const uint32_t action =
                s.families.count(family) ? SCMP_ACT_ALLOW : SCMP_ACT_ERRNO(EAFNOSUPPORT);
            // Each rule compares the first argument, the family, with one value; with only AF_UNIX
            // listed, socket(AF_INET, ...) gets EAFNOSUPPORT.
            if (::seccomp_rule_add(ctx, action, socketCall, 1,
                                   SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(family))) != 0)
                throw std::runtime_error("cannot filter socket()");
        }
    }
    // The result is kept so that the context is released on failure as well; the loaded filter
    // lives on in the kernel.
    const int loaded = ::seccomp_load(ctx);
    ::seccomp_release(ctx);
    if (loaded != 0) throw std::runtime_error(std::string("seccomp: ") + std::strerror(-loaded));
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: service_sandbox UNIT PROGRAM [ARG...]\n", stderr);
        return 125;
    }
    try {
        // read() finishes before enter() begins, because it opens files and starts processes,
        // which the filter may deny.
        enter(read(argv[1]));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "service_sandbox: %s\n", e.what());
        return 125;
    }
    ::execv(argv[2], argv + 2);
    // Reached only when execv() fails. It searches no PATH, so PROGRAM must be a path. The filter
    // is already active here, so the message appears only if the unit allows writing.
    std::fprintf(stderr, "service_sandbox: cannot run %s: %s\n", argv[2], std::strerror(errno));
    return 125;
}
