#include "serial/LineReader.h"

#include "serial/DeviceAccess.h"
#include "serial/ReadCadence.h"

#include <QSerialPort>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

using Clock = ReadCadence::Clock;

// A poll that took longer than this waited for the line, rather than finding it readable.
constexpr std::int64_t WokeByLineUs = 300;

std::int64_t utcNowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Throws SerialError("what: the system's reason") and clears the port's error.
[[noreturn]] void fail(QSerialPort& port, const QString& name, const QString& what) {
    QString why = port.errorString();
    const bool denied = port.error() == QSerialPort::PermissionError;
    port.clearError();
    const QString message = what + QStringLiteral(": ") + why;
    if (denied) {
        // Qt calls a port that another program holds (locked, or in exclusive use) a
        // permission error too.
        for (const QString& hint : {accessHint(name), port.isOpen() ? QString() : busyHint(name)})
            if (!hint.isEmpty()) why += QLatin1Char('\n') + hint;
    }
    throw SerialError(message.toStdString(), why);
}

void applySettings(QSerialPort& port, const PortSettings& s) {
    const auto check = [&](bool ok, const char* what) {
        if (!ok)
            fail(port, s.port,
                 QStringLiteral("Failed to set %1 on %2").arg(QLatin1String(what), s.port));
    };
    check(port.setBaudRate(s.baudRate), "baud rate");
    check(port.setDataBits(static_cast<QSerialPort::DataBits>(s.dataBits)), "data bits");
    static constexpr QSerialPort::Parity parities[] = {
        QSerialPort::NoParity, QSerialPort::OddParity, QSerialPort::EvenParity,
        QSerialPort::MarkParity, QSerialPort::SpaceParity};
    check(port.setParity(parities[static_cast<int>(s.parity)]), "parity");
    static constexpr QSerialPort::StopBits stops[] = {
        QSerialPort::OneStop, QSerialPort::OneAndHalfStop, QSerialPort::TwoStop};
    check(port.setStopBits(stops[static_cast<int>(s.stopBits)]), "stop bits");

    const FlowControl& f = s.flowControl;
    QSerialPort::FlowControl flow = QSerialPort::NoFlowControl;
    if (f.outCtsFlow || f.rtsControl == RtsControl::Handshake)
        flow = QSerialPort::HardwareControl;
    else if (f.xonXoffIn || f.xonXoffOut)
        flow = QSerialPort::SoftwareControl;
    check(port.setFlowControl(flow), "flow control");

    // A device without modem lines (a pseudo-terminal) refuses these; that is harmless.
    const auto line = [&](bool ok) {
        if (!ok && port.error() == QSerialPort::UnsupportedOperationError) port.clearError();
    };
    line(port.setDataTerminalReady(f.dtrControl != DtrControl::Disable));
    if (flow != QSerialPort::HardwareControl)
        line(port.setRequestToSend(f.rtsControl == RtsControl::Enable));
}

void openPort(QSerialPort& port, const PortSettings& s) {
    if (s.port.isEmpty())
        throw SerialError("Failed to open port: no port name",
                          QStringLiteral("No port is chosen."));
    port.setPortName(s.port);
    if (!port.open(QIODevice::ReadWrite)) fail(port, s.port, "Failed to open port " + s.port);
    try {
        applySettings(port, s);
    } catch (...) {
        port.close();
        throw;
    }
}

} // namespace

LineReader::LineReader(QObject* parent) : QThread(parent) {
    // A pipe, not an eventfd, so that every Unix wakes the reader the same way.
    int ends[2];
    if (::pipe(ends) != 0) qFatal("LineReader: pipe failed");
    for (const int end : ends) {
        ::fcntl(end, F_SETFD, FD_CLOEXEC);
        ::fcntl(end, F_SETFL, ::fcntl(end, F_GETFL) | O_NONBLOCK);
    }
    m_wakeRead = ends[0];
    m_wakeWrite = ends[1];
}

LineReader::~LineReader() {
    stop();
    ::close(m_wakeRead);
    ::close(m_wakeWrite);
}

quint64 LineReader::session() const {
    std::lock_guard lock(m_mutex);
    return m_session;
}

std::optional<SerialError> LineReader::open(const PortSettings& settings) {
    stop();
    {
        std::lock_guard lock(m_mutex);
        m_settings = settings;
        m_starting = true;
        m_stopRequested = false;
        m_openFailure.reset();
        ++m_session;
    }
    start();
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return !m_starting; });
    if (!m_openFailure) return std::nullopt;
    lock.unlock();
    wait();
    lock.lock();
    return m_openFailure;
}

void LineReader::stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stopRequested = true;
    }
    wake();
    wait();
}

std::optional<SerialError> LineReader::runInThread(const Command& command) {
    std::unique_lock lock(m_mutex);
    if (!m_running) return std::nullopt;
    m_command = command;
    m_commandDone = false;
    lock.unlock();
    wake();
    lock.lock();
    m_changed.wait(lock, [this] { return m_commandDone || !m_running; });
    m_command = nullptr;
    return m_commandDone ? m_commandFailure : std::nullopt;
}

std::optional<SerialError> LineReader::clear(bool input, bool output) {
    return runInThread([this, input, output](QSerialPort& port) -> std::optional<SerialError> {
        QSerialPort::Directions d;
        if (input) d |= QSerialPort::Input;
        if (output) d |= QSerialPort::Output;
        if (!port.clear(d)) {
            try {
                fail(port, port.portName(), QStringLiteral("Failed to clear buffer"));
            } catch (const SerialError& e) {
                return e;
            }
        }
        if (input) drop();
        return std::nullopt;
    });
}

int LineReader::take(void* buffer, int count, const ArrivalFn& onArrival) {
    if (count <= 0) return 0;
    std::lock_guard lock(m_mutex);
    return static_cast<int>(
        m_queue.take(static_cast<char*>(buffer), static_cast<std::size_t>(count), onArrival));
}

int LineReader::queued() const {
    std::lock_guard lock(m_mutex);
    return m_queue.size() > INT32_MAX ? INT32_MAX : static_cast<int>(m_queue.size());
}

void LineReader::drop() {
    std::lock_guard lock(m_mutex);
    m_queue.clear();
}

int LineReader::acknowledge() {
    {
        std::lock_guard lock(m_mutex);
        m_noticePending = false;
    }
    return queued();
}

void LineReader::collect() {
    runInThread([this](QSerialPort& port) -> std::optional<SerialError> {
        readAvailable(static_cast<int>(port.handle()));
        return std::nullopt;
    });
}

void LineReader::setRelaxed(bool relaxed) {
    // Records wanted sooner than the reader planned: it plans again now.
    if (!m_relaxed.exchange(relaxed) || relaxed) return;
    wake();
}

void LineReader::wake() {
    const char one = 1;
    // A full pipe (EAGAIN) already holds a wake.
    while (::write(m_wakeWrite, &one, 1) < 0 && errno == EINTR) {
    }
}

bool LineReader::runCommand(QSerialPort& port) {
    char drained[64];
    while (::read(m_wakeRead, drained, sizeof drained) > 0 || errno == EINTR) {
    }
    Command command;
    {
        std::lock_guard lock(m_mutex);
        if (m_stopRequested) return false;
        if (!m_command || m_commandDone) return true;
        command = m_command;
    }
    std::optional<SerialError> failure = command(port);
    std::lock_guard lock(m_mutex);
    m_commandFailure = std::move(failure);
    m_commandDone = true;
    m_changed.notify_all();
    return true;
}

qsizetype LineReader::readAvailable(int fd) {
    // Each read goes into the queue under a short lock; the taker hears of them at the grace
    // points and at the end, once.
    qsizetype total = 0;
    qsizetype sinceGrace = 0;
    bool untold = false;
    const auto tell = [&] {
        if (!untold) return;
        untold = false;
        bool notify = false;
        {
            std::lock_guard lock(m_mutex);
            notify = !m_noticePending;
            m_noticePending = true;
        }
        if (notify) Q_EMIT arrived();
    };
    bool gone = false;
    while (total < ReadCadence::MostPerBatch) {
        try {
            std::lock_guard lock(m_mutex);
            m_queue.reserve(ReadCadence::ChunkBytes);
        } catch (const std::bad_alloc&) {
            break; // the kernel keeps the bytes until the taker makes room
        }
        const ssize_t n = ::read(fd, m_chunk.get(), ReadCadence::ChunkBytes);
        const std::int64_t readUs = utcNowUs();
        if (n > 0) {
            const ArrivalEstimator::Run came = m_arrivals.read(n, readUs);
            {
                std::lock_guard lock(m_mutex);
                m_queue.put(m_chunk.get(), static_cast<std::size_t>(n), came.lastUs, came.stepUs);
            }
            untold = true;
            total += n;
            sinceGrace += n;
            if (n >= ReadCadence::ShortRead) continue;
            m_arrivals.lineEmpty(readUs);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            m_arrivals.lineEmpty(readUs);
            // Readable yet nothing to read is a line that hung up (the port reads with VMIN
            // 0, so an empty line reads 0, never EAGAIN).
            gone = (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) || (n == 0 && total == 0);
            if (gone) break;
        }
        if (sinceGrace < ReadCadence::GraceBytes) break;
        sinceGrace = 0;
        tell();
        pollfd line{fd, POLLIN, 0};
        if (::poll(&line, 1, ReadCadence::GraceMs) <= 0) break;
    }
    tell();
    return gone ? -1 : total;
}

void LineReader::run() {
    QSerialPort port;
    PortSettings settings;
    quint64 session;
    {
        std::lock_guard lock(m_mutex);
        settings = m_settings;
        session = m_session;
    }
    std::optional<SerialError> failure;
    try {
        openPort(port, settings);
    } catch (const SerialError& e) {
        failure = e;
    }
    {
        std::lock_guard lock(m_mutex);
        m_openFailure = failure;
        m_starting = false;
        m_running = !failure;
        m_changed.notify_all();
    }
    if (failure) return;

    const int fd = static_cast<int>(port.handle());
    m_chunk.reset(new char[ReadCadence::ChunkBytes]);
    m_arrivals = ArrivalEstimator(settings.baudRate, utcNowUs()); // the opener purges the rest
    ReadCadence cadence(settings.baudRate / 10);
    bool waiting = false;        // before the line is looked at again
    Clock::time_point heldUntil; // the taker was far behind: look again no sooner
    bool gone = false;
    for (;;) {
        int timeout = -1;
        if (waiting) {
            const Clock::time_point now = Clock::now();
            Clock::time_point resumeAt = std::max(cadence.nextLook(m_relaxed), heldUntil);
            if (resumeAt <= now) {
                if (queued() >= QueueLimit) {
                    heldUntil = resumeAt = now + ReadCadence::Interval;
                } else {
                    waiting = false;
                }
            }
            if (waiting)
                timeout = static_cast<int>(
                    std::chrono::ceil<std::chrono::milliseconds>(resumeAt - now).count());
        }
        pollfd fds[2] = {{m_wakeRead, POLLIN, 0}, {fd, POLLIN, 0}};
        const std::int64_t pollStartUs = utcNowUs();
        const int ready = ::poll(fds, waiting ? 1 : 2, timeout);
        if (ready < 0) continue; // EINTR
        if (fds[0].revents & POLLIN) {
            if (!runCommand(port)) break;
            // A command (a clear) may have emptied the line since the poll said it was
            // readable; read on that word and the empty line would look hung up.
            continue;
        }
        if (waiting || fds[1].revents == 0) continue;
        // A poll that had to wait for the line woke as its first byte came: what follows came
        // after it, however fast (a sender that writes a burst at once).
        if (const std::int64_t wokeUs = utcNowUs(); wokeUs - pollStartUs > WokeByLineUs)
            m_arrivals.lineEmpty(wokeUs);
        const Clock::time_point began = Clock::now();
        const qsizetype got = readAvailable(fd);
        if (got < 0) {
            gone = true;
            break;
        }
        cadence.batchRead(began, got);
        waiting = true;
    }
    port.close();
    m_chunk.reset();
    {
        std::lock_guard lock(m_mutex);
        m_running = false;
        m_changed.notify_all();
    }
    if (gone) Q_EMIT lost(session);
}
