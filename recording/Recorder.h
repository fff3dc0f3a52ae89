#pragma once

#include "recording/FreeSpaceGuard.h"
#include "recording/RecordingRotation.h"
#include "recording/Recovery.h"

#include <QMetaType>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

// Records every record into a file as it arrives, so that none is lost when the program or
// the machine dies. Files in the folder named by their port and first record (RecordingNames.h),
// a new one at each rotation (RecordingRotation.h: local midnight unless told otherwise), one
// line per record: the arrival time (RecordTime.h), a TAB, the full line, CR LF.
//
// append() runs on the GUI thread and only queues the record in memory under a short mutex;
// the recorder's own writer thread writes the queue out. A record reaches the file (write())
// within 0.2 s of append() and the disk (fdatasync / FlushFileBuffers) within the sync
// interval, as RecordingSchedule plans. Each write hands the file whole lines only; when one
// fails or is short (a full disk, the folder made unusable), the file is cut back to the end
// of its last whole line, the records stay queued in order, and the recorder is paused with the
// system's reason: it retries every retry interval and, once that works, writes everything
// queued and records again. A file that disappears while recording (it or its folder removed)
// is given up, said (recordingRemoved), and the records from then on go to a new file, with a
// name of its own (its folder made again): no name ever stands for two files in one run, so a
// reader that follows the files by name never reads a record twice.
// While recording into a file the recorder holds its lock file (see Recovery.h); a lock that
// cannot be removed when its file ends (its folder cannot be written) is said (lockLeft) and
// removed once it can be.
// While records are written, the writer looks at the free space of the recordings' disk every
// check interval and warns (FreeSpaceGuard.h) through the status.

struct RecordingStatus {
    // Off: no file open (switched off, or since rotate() or close() until the next record).
    enum class State { Off, Recording, Paused };
    State state = State::Off;
    QString file;   // Recording: the file; Paused: the file waiting, empty when none is open yet
    QString reason; // Paused: the system's reason ("No space left on device")
    // In any state: trouble ahead that does not stop recording yet ("less than 100 MB left on
    // the recordings' disk"); empty when there is none.
    QString warning;

    bool operator==(const RecordingStatus& o) const {
        return state == o.state && file == o.file && reason == o.reason && warning == o.warning;
    }
    bool operator!=(const RecordingStatus& o) const { return !(*this == o); }
};
Q_DECLARE_METATYPE(RecordingStatus)

struct RecorderOptions {
    QString folder;             // empty: Recorder::defaultFolder(); made when missing
    int syncIntervalMs = 1000;  // 100 to 60000
    int retryIntervalMs = 3000; // how often a paused recorder tries again
    QString port;               // names the files (RecordingNames.h); empty: none
    RecordingRotation rotation; // daily at local midnight
    // The bytes free for this program on the file system of folder, -1 when unknown (no warning
    // then). Empty: asks the system. Called on the writer thread.
    std::function<std::int64_t(const QString& folder)> freeSpace;
    std::int64_t freeSpaceFloor = FreeSpaceGuard::DefaultFloor;
    // How often the free space is looked at while records are written; 0: at every write.
    int spaceCheckIntervalMs = static_cast<int>(FreeSpaceGuard::DefaultCheckInterval);
};

class Recorder : public QObject {
    Q_OBJECT
  public:
    explicit Recorder(const RecorderOptions& options = {}, QObject* parent = nullptr);
    // close(), then the writer thread ends. Records still queued then (a recorder still
    // paused) are lost: call close() first to know.
    ~Recorder() override;

    // $XDG_DATA_HOME/nivrec/recordings (QStandardPaths::GenericDataLocation).
    static QString defaultFolder();

    // Queues one record, arrived at utcMs (ms since the epoch, UTC). Never waits on the disk.
    // Control bytes in fullLine become ControlSubstitute, as in the record store, so a record
    // stays one line. Not recorded: records while switched off, and a line longer than
    // MaxRecordLineLength (the store refuses it too). The first record after the start,
    // rotate(), close() or switching on starts a new file named by its time.
    void append(qint64 utcMs, std::string_view fullLine);

    // Ends the current file once what was queued before is written: synced, closed, unlocked.
    // Does not wait. The next record starts a new file. (The writer also ends files on its own,
    // at each rotation: see setRotation().)
    void rotate();
    // rotate() and waits for it: true when every record appended so far is in its file, on
    // the disk, and the file is closed without its lock; false while paused (the records stay
    // queued and the retries go on).
    bool close();

    // Off: ends the current file as rotate() does, and drops records appended while off.
    // On: the next record starts a new file.
    void setEnabled(bool on);
    bool isEnabled() const;
    // For the next file the writer makes: after the current one ends, or at once when none is
    // open (a paused recorder that could not make its file tries the new folder). Empty means
    // defaultFolder().
    void setFolder(const QString& folder);
    QString folder() const;
    // The port whose records come: the records appended from now on go to files named by it
    // (RecordingNames.h). The open file of another port ends first, as at rotate(), so a file
    // holds one port's records; a file begun or resumed while no port was set goes on.
    void setPort(const QString& port);
    QString port() const;
    // Applies to the file being written, too: it ends at its next record at or after the end its
    // first record and the new rotation give (the next record, when that time has passed).
    void setRotation(const RecordingRotation& rotation);
    RecordingRotation rotation() const;
    // Clamped to 100 ms..60 s; applies at once.
    void setSyncInterval(int ms);
    int syncInterval() const;

    // Ends the current file as rotate() does and continues in the recovered one (after
    // recover() has cut it to a whole line; a cut line left is cut here), keeping its lock.
    // False, releasing the file, when it is invalid or the recorder is off.
    bool resume(RecoveredFile file);

    // The last status reported. Thread-safe.
    RecordingStatus status() const;

    // For tests, benchmarks and leaving: they block the calling thread, and return after the
    // status of the work they waited for was reported (never call them from a slot connected
    // directly to statusChanged).
    // flush(): writes and syncs everything queued now (a paused recorder retries at once) and
    // returns true when every record appended so far is on the disk, false while paused.
    bool flush();
    // waitIdle(): waits, without hurrying the writer, until every record appended, rotated or
    // closed so far is written, synced and its file closed as asked, as the writer does on its
    // own schedule; false when timeoutMs passes first.
    bool waitIdle(int timeoutMs);

  Q_SIGNALS:
    // From the writer thread whenever the status changes; a receiver on the GUI thread gets it
    // queued (the default connection).
    void statusChanged(const RecordingStatus& status);
    // From the writer thread: the recording at path lost its name (folderToo: with its folder,
    // which is made again); the records go on in a new file.
    void recordingRemoved(const QString& path, bool folderToo);
    // From the writer thread: the lock of a file that ended could not be removed (why: the
    // system's reason); it is tried again after each write.
    void lockLeft(const QString& lockFile, const QString& why);

  private:
    struct Private;
    std::unique_ptr<Private> m_d;
};
