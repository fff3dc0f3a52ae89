/*
 * Carries process signals into the event loop through a pipe: the handler writes the number, the
 * notifier's slot reads it and emits received(). The pipe and the handlers belong to the whole
 * process.
 */
#include "capture/TerminationSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};
constexpr int Watched[] = {SIGTERM, SIGINT, SIGHUP};

void onSignal(int number) {
    // write() may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const char byte = static_cast<char>(number);
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
    if (signalPipe[0] < 0 && ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : Watched)
        if (::sigaction(number, &action, nullptr) != 0) return;
    std::signal(SIGPIPE, SIG_IGN);
    m_notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        // Empties the pipe, as several signals may wait; being non-blocking, read() then fails
        // instead of hanging.
        char number = 0;
        while (::read(signalPipe[0], &number, 1) == 1)
            Q_EMIT received(number);
    });
}

TerminationSignals::~TerminationSignals() {
    if (!m_notifier) return;
    for (const int number : Watched)
        std::signal(number, SIG_DFL);
}
