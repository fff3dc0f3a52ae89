#pragma once

#include "reception/ArrivalEstimator.h"
#include "serial/HandOverQueue.h"
#include "serial/PortSettings.h"

#include <QThread>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QSerialPort;

// The thread that owns an open serial port: it waits for data, reads what has arrived and
// puts it in a hand-over queue that another thread takes from. It never waits for that
// thread, so a busy taker lets bytes collect here, never in the kernel.
//
// Wakes are coalesced (ReadCadence holds the rules): after a batch it looks for the next
// arrival only one interval after the batch began, a little over the view's 40 ms news delay
// so that each batch shows at once instead of waiting for the next one; a flood is read
// again after a short pause, so throughput is not capped. A record after a pause is read at
// once. A queue of QueueLimit bytes or more is not added to until the taker catches up: the
// kernel holds the rest, and a sender that can wait (a pseudo-terminal) waits.
//
// Unix (Linux, macOS, the BSDs): it polls the port's descriptor itself; QSerialPort's own
// notifier lives in this thread, whose event loop never runs. A Windows build would run the
// port's own blocking reads (waitForReadyRead) here instead, behind the same interface.
class LineReader : public QThread {
    Q_OBJECT
  public:
    static constexpr qsizetype QueueLimit = qsizetype{16} << 20; // a minute of 3 Mbaud

    explicit LineReader(QObject* parent = nullptr);
    ~LineReader() override; // stops the thread

    // Starts the thread and opens the port in it with settings; returns once that is done.
    // On failure the thread has ended and the error is returned (never thrown across).
    std::optional<SerialError> open(const PortSettings& settings);
    // Ends the thread, closing the port in it; returns once the thread has ended. The queue
    // is kept (drop() empties it). Harmless when the thread is not running.
    void stop();
    // Runs port.clear in the thread; also empties the queue when input is cleared. Returns
    // the failure, if any; nothing when the thread has ended (a lost line).
    std::optional<SerialError> clear(bool input, bool output);

    // When a run of taken bytes arrived: the last of them at lastUs (µs since the epoch, UTC),
    // the others stepUs apart before it.
    using ArrivalFn = HandOverQueue::OnTaken;

    // The hand-over queue, safe from any thread.
    // Removes up to count bytes from the front; onArrival, when given, hears of them in order,
    // under the queue's lock: it must be quick and must not call the reader.
    int take(void* buffer, int count, const ArrivalFn& onArrival = {});
    int queued() const;
    void drop();
    // Reads what the device holds now into the queue, instead of at the next look; returns
    // once that is done (at once when the thread has ended).
    void collect();
    // Takes the notice of arrived; the next batch notifies again. Returns queued().
    int acknowledge();
    // Relaxed while nothing shows the records as they arrive (the window minimized): a
    // stream is read less often (see ReadCadence). Safe from any thread; takes effect at once.
    void setRelaxed(bool relaxed);
    bool isRelaxed() const { return m_relaxed; }

  Q_SIGNALS:
    // Bytes were queued; not emitted again until acknowledge(). From the reader's thread.
    void arrived();
    // The device went away; the port is closed and the thread ends. session is the one
    // open() returned the port for (see session()).
    void lost(quint64 session);

  public:
    // Counts the opens, so that a lost() of an earlier session can be told apart.
    quint64 session() const;

  protected:
    void run() override;

  private:
    // Moves what the line holds into the queue; returns the bytes moved, -1 when the line is
    // lost.
    qsizetype readAvailable(int fd);
    void wake();
    // Runs a queued command, if any; returns false when the thread is to end.
    bool runCommand(QSerialPort& port);

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    HandOverQueue m_queue;           // with when its bytes came (ArrivalEstimator)
    std::unique_ptr<char[]> m_chunk; // the reader's, while it runs
    bool m_noticePending = false;
    std::atomic<bool> m_relaxed{false};

    PortSettings m_settings;
    quint64 m_session = 0;
    bool m_starting = false;
    bool m_running = false;
    std::optional<SerialError> m_openFailure;
    bool m_stopRequested = false;
    using Command = std::function<std::optional<SerialError>(QSerialPort&)>;
    // Runs command in the reader's thread and returns its failure; nothing when the thread has
    // ended.
    std::optional<SerialError> runInThread(const Command& command);
    Command m_command;
    std::optional<SerialError> m_commandFailure;
    bool m_commandDone = false;

    ArrivalEstimator m_arrivals{0, 0}; // the reader thread's own: when the pieces' bytes came

    int m_wakeRead = -1; // a pipe that wakes the thread for a command
    int m_wakeWrite = -1;
};
