#pragma once

// One line's whole capture, whatever front end shows it (the window, nivrec-record, a test):
//
//   SerialLink --bytesArrived--> receive(): bytes into the ReceptionPump's ring, with when each
//   arrived (ByteTimeline), one queued frame event per whole frame --event()--> takeNextFrame():
//   one frame out of the pump, checked and formatted --> Recorder (first: the disk copy matters
//   most) --> RecordConsumer (the front end's list) ... batchEnded() once nothing more waits.
//   The Recorder's files --> Publishing, which reads them back for the broker.
//
// It starts from a LineSettings (LineSettings.h) and lives one life, whoever runs it: start()
// takes back the recording of a run that died on the line's port, starts publishing and opens
// the line; finish() takes everything the line brought into the recording and closes line,
// recording and publishing in that order, asked, unattended or as a service. Around that:
// reconnecting a line that was lost, the no-data alarm (DataWatch.h) of an open line, and what
// happens told as typed events (SessionEvent.h), which the session's events file
// (EventLog.h) and the front ends word each their way.
// Lives on one thread (the GUI thread in the window); its parts' own threads hand over queued.

#include "capture/DataWatch.h"
#include "capture/LineSettings.h"
#include "capture/Publishing.h"
#include "capture/SessionEvent.h"
#include "reception/ByteTimeline.h"
#include "reception/ReceptionPump.h"
#include "recording/Recorder.h"

#include <QEvent>
#include <QObject>
#include <QTimer>

#include <functional>
#include <optional>
#include <string>

class EventLog;
class RecordConsumer;
class SerialLink;

class CaptureSession : public QObject {
    Q_OBJECT
  public:
    enum class LineState { Closed, Connected, Retrying };

    // Nothing runs before start(): the settings only wait there.
    explicit CaptureSession(const LineSettings& settings = {}, QObject* parent = nullptr);
    ~CaptureSession() override;

    // The settings as they stand now: those it started from and every change since (a port
    // chosen, an adapter followed to another name, a setter below).
    LineSettings settings() const;

    SerialLink& link() { return *m_link; }
    const SerialLink& link() const { return *m_link; }
    Recorder& recorder() { return *m_recorder; }
    const Recorder& recorder() const { return *m_recorder; }
    Publishing& publishing() { return *m_publishing; }
    const Publishing& publishing() const { return *m_publishing; }
    const FrameCounters& counters() const { return m_pump.counters(); }
    // The last bytes the reception skipped, with why and when they came (on this thread, as the
    // counters: the reader's thread only queues raw bytes).
    const SkippedBytes& skipped() const { return m_pump.skipped(); }

    // Who hears of the records; none drops them after the recorder has them.
    void setConsumer(RecordConsumer* consumer) { m_consumer = consumer; }

    struct Restored {
        QString path;
        RecoveryResult result;
    };
    struct StartOptions {
        // What the device held before the line opened is dropped (as a window wants it), or
        // kept (a recorder that must keep whatever the line brings).
        bool purge = true;
        // A port that cannot be opened at the start: waited for, tried every second (as after
        // a loss), or left closed with the reason in Started::lineError.
        bool waitForLine = false;
        // A line that is lost is tried again every second until it returns, or left closed.
        bool retryLostLine = true;
        // Opens the line at all: a window that has yet to ask for its port starts without.
        bool open = true;
    };
    struct Started {
        std::optional<Restored> restored; // its records already with the consumer
        QString publishError; // why publishing could not start (a bad URL, a CA file); "" else
        QString lineError;    // why the line did not open; "" when it did or is waited for
    };
    // The one start, in one order: with recording on, the newest recording of the line's port
    // that a program which died left locked (findRecoverable()) is read back to the consumer
    // and recorded on into (one of an earlier version, which names no port, is read back and
    // new records go to a file named by the port); publishing starts as the settings say; the
    // line opens. Called once; a later call does nothing and returns nothing.
    Started start(const StartOptions& options);
    bool isStarted() const { return m_started; }

    // How a front end ends: asked (the user closes a window: a recording that cannot take the
    // last records asks closeAnyway), unattended (a signal: nobody is asked; publishing lets go
    // on its own thread) or as a service (publishing is given up to 2 s to hand over what the
    // broker has not acknowledged).
    enum class Ending { Asked, Unattended, Service };
    enum class Ended {
        Written,    // every record the line brought is in the recording
        NotWritten, // the recording could not take the last ones (paused); all is closed anyway
        StayedOpen, // asked, the user chose to stay: line, recording and publishing as they were
    };
    // The one finish: takes everything the line brought into the recording and the consumer,
    // then closes the line, the recording and the publishing, in that order.
    Ended finish(Ending how, const std::function<bool()>& closeAnyway = {});

    // Opens the line with the link's settings and, when purging, discards what the device held
    // from before. Throws SerialError and stays closed on failure. Either way, a reconnect under
    // way ends: the caller decided.
    //
    // Every open, this one and each try of a reconnect, follows the line's adapter (the link's
    // settings().adapter, AdapterIdentity.h): one now on another device name is opened there
    // (portMoved tells), and the port is never opened while another adapter has it: open() throws
    // SerialError saying so, a reconnect keeps trying and says so in lineNotice(). A reconnect
    // does not open the port while its adapter is away, even when something without one is
    // there. After each open the adapter of the open device is noted (none for a port without
    // one, which opens as it always did).
    void open();
    // Takes what the line brought before the call (what the reader holds and what the device
    // still held) to the recorder and the consumer, then closes the line. No reconnect follows.
    void close();
    // Takes everything the line has brought so far, as close() does, and leaves it open.
    void drain();
    // Opens the line as soon as it can, trying every second, as after a loss (state Retrying);
    // open() or close() ends the tries.
    void keepTrying();
    bool isOpen() const;
    LineState lineState() const { return m_lineState; }
    // Why a reconnect does not open the port though it is there, for the front end:
    // "ttyUSB0 is now another adapter (usb-...); waiting for usb-..."; empty otherwise.
    QString lineNotice() const { return m_lineNotice; }

    // The port and rate for the line. An open line is closed, draining, and opened with them
    // only when either changed; a closed one is opened. Throws SerialError as open() does (the
    // line then stays closed). A new port forgets the old one's adapter (SerialLink::setPort).
    void reopenWith(const QString& port, int baudRate);
    // The same for the port, rate, data bits, parity and stop bits of wanted (its flow control
    // and adapter play no part).
    void reopenWith(const PortSettings& wanted);
    // Takes every setting of wanted that differs from settings(): the line's port and format
    // (an open line is reopened with them, throwing SerialError as open() does), the recording,
    // the no-data limit and the publishing (false with *publishError as publish() says).
    bool apply(const LineSettings& wanted, QString* publishError = nullptr);

    // Record to Disk. Off, nothing goes to the recordings folder; while publishing is on, the
    // recorder then keeps the records in the spool folder instead, as the publisher's queue,
    // which loses its recordings once the broker has them. Each change starts a new file at the
    // next record, and publishing follows with seq going on.
    void setRecording(bool on);
    bool isRecording() const { return m_recording; }
    // Where recordings go while recording: from the next record on, in a new file.
    void setRecordingsFolder(const QString& folder);
    QString recordingsFolder() const { return m_recordingsFolder; }
    // When the recorder begins a new file on its own (RecordingRotation.h), and how soon a
    // record reaches the disk.
    void setRotation(const RecordingRotation& rotation);
    void setSyncInterval(int ms);
    // Window n's own spool: $XDG_STATE_HOME/nivrec/spool (~/.local/state/nivrec/spool) for the
    // first, spool-n beside it for window n, so that no window's sweep meets another's files.
    static QString defaultSpoolFolder(int window = 1);
    void setSpoolFolder(const QString& folder);
    QString spoolFolder() const { return m_spoolFolder; }

    // Publishes what this session records, as settings say (Publishing::start), from the
    // recordings folder or, while not recording, from the spool. Before start() the settings
    // are only kept: publishing starts with the session.
    bool publish(const PublishSettings& settings, QString* error = nullptr);

    // The no-data alarm's limit: ms, or 0 to derive it from the line's pace (DataWatch.h). The
    // open line's watch takes it at once, unless its alarm is up: then from the next record.
    void setNoDataLimit(qint64 ms);
    qint64 noDataLimit() const { return m_noDataMs; }
    const DataWatch& dataWatch() const { return m_dataWatch; }
    // The steady clock of the alarm, ms; a test's own makes time pass without waiting. A watch
    // under way starts over at its now.
    void setClock(std::function<qint64()> steadyMs);
    // Raises the alarm when the line has been silent long enough, as the alarm's timer does
    // at its deadline; for a test that moved its clock.
    void checkForSilence();
    // When the alarm's timer looks next, on its clock: while no alarm is up, at the latest at
    // dataWatch().deadline().
    qint64 nextSilenceCheck() const { return m_dataDue; }

  Q_SIGNALS:
    // Each event as it happens, in order (SessionEvent.h).
    void happened(const SessionEvent& event);
    void lineStateChanged(CaptureSession::LineState state);
    // The recorder's status, on this thread.
    void recordingChanged(const RecordingStatus& status);
    // The no-data alarm went up (stale, silentMs the silence so far) or ended (the silence it
    // ended, by a record or because the line closed or went away); while it is up, again each
    // time silenceText(silentMs) changes, for a front end that shows it.
    void dataStateChanged(bool stale, qint64 silentMs);
    // The line's adapter is on another device name now: the link's port is `to`, about to be
    // opened. The recordings stay named after the port chosen (settings().recordingPort()).
    void portMoved(const QString& from, const QString& to);
    void lineNoticeChanged(const QString& notice);
    // The frames the line brought so far were taken, after the consumer's batchEnded(): the
    // counters and skipped() may have changed, though no record came.
    void framesTaken();

  protected:
    bool event(QEvent* e) override;

  private:
    // Moves up to available bytes from the line into the ring; returns how many.
    int fillFrom(int available);
    void receive(int available);
    void postFrameEvents();
    // fromEvent: a frame event's own call; a drain takes frames without one.
    void takeNextFrame(bool fromEvent);
    void setLineState(LineState state, const QString& why = QString());
    void tell(SessionEvent::Kind kind, const QString& file = QString(),
              const QString& reason = QString(), qint64 silenceMs = 0, qint64 count = 0);
    void tellRecording(const RecordingStatus& status);
    void watchData(LineState state);
    void noteRecord(qint64 arrived);
    // due: on the alarm's clock.
    void armDataTimer(qint64 now, qint64 due);
    void openLine();
    // Points the link at where its adapter is now; false when the port must not be opened now.
    // starting: open()'s call, which throws SerialError where a reconnect waits on.
    bool followAdapter(bool starting);
    void setLineNotice(const QString& notice);
    std::optional<Restored> restore();
    void retryOpen();
    // Points the recorder and the publishing at where records now go; restart: publish anew
    // even where nothing moved (new settings).
    bool follow(bool restart, QString* error = nullptr);

    SerialLink* m_link;
    Recorder* m_recorder;
    Publishing* m_publishing;
    RecordConsumer* m_consumer = nullptr;
    ReceptionPump m_pump;
    ByteTimeline m_timeline;
    std::string m_line; // reused for every record, so a record costs no allocation here
    int m_pendingFrameEvents = 0;
    bool m_started = false;
    bool m_purgeOnOpen = true;
    bool m_retryLostLine = true;
    bool m_recording = true;
    QString m_folderChosen;     // as the settings have it: empty for the default
    QString m_recordingsFolder; // where recordings go while recording
    QString m_spoolFolder;
    PublishSettings m_publishSettings;
    LineState m_lineState = LineState::Closed;
    QTimer m_reconnectTimer;
    DataWatch m_dataWatch;
    EventLog* m_eventLog = nullptr;
    RecordingStatus m_recordingTold; // the recorder's status as the events last told it
    QTimer m_dataTimer;
    qint64 m_dataDue = 0; // when m_dataTimer fires, on m_clock
    std::function<qint64()> m_clock;
    qint64 m_noDataMs = 0;
    QString m_watchedPort;
    QString m_lineNotice;
};
