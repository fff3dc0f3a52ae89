#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <string_view>

class QLockFile;

// Finding and reading back a recording whose program died while recording into it (a crash,
// a kill, a power loss). While a program records into a file it holds the lock file beside
// it; a clean close removes the lock. So a recording with a lock whose program no longer runs
// (QLockFile checks the PID, its program name and the boot) was cut short, and one without a
// lock was closed cleanly and is left alone.

// A recording taken over from a program that died: this program now holds its lock, so no
// other program takes it too. Move-only. Letting it go unlocks it (removes the lock file), so
// it counts as closed and is not offered again; Recorder::resume() keeps it locked instead and
// continues it.
class RecoveredFile {
  public:
    RecoveredFile();
    RecoveredFile(RecoveredFile&&) noexcept;
    RecoveredFile& operator=(RecoveredFile&&) noexcept;
    ~RecoveredFile();

    bool isValid() const { return static_cast<bool>(m_lock); }
    QString path() const { return m_path; }

  private:
    friend class Recorder;
    friend RecoveredFile findRecoverable(const QString& folder, const QString& port);
    RecoveredFile(QString path, std::unique_ptr<QLockFile> lock);

    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
};

// The most recent recording of port in folder (in the order of RecordingNames.h), with its lock
// now taken, when a program that no longer runs left it locked. A recording of port is one whose
// name names port (as recordingPortName() does) or names none (a recording from before names
// carried the port, or one of a recorder told none): another port's is never taken, whether its
// program runs or died. Only the most recent counts: when it was closed cleanly, or a running
// program holds it, there is none, even if an older one was left locked (a lock its folder
// would not let go of); only a file that names no port held by a running program (another
// window went on in it) is passed over. Invalid when there is none or the folder cannot be
// read.
RecoveredFile findRecoverable(const QString& folder, const QString& port = {});

struct RecoveryResult {
    qint64 restored = 0; // records handed to the sink
    qint64 skipped = 0;  // whole lines that were not records (see recover)
    qint64 cutBytes = 0; // the unfinished last line, cut off the end of the file
    QString error;       // empty when the file was read to its end and cut; else the reason
};

// Reads the recording back: each record, in file order, goes to onRecord with its arrival
// time and its full line (a view valid during the call only), so the caller stores it without
// a copy in between. A line that is not "<time> TAB <full line> CR LF" with a valid time, a
// full line of at most 65535 bytes and no control byte (a NUL included) is skipped and
// counted, and stays in the file. Bytes after the last line feed (a line the dying program did
// not finish, a NUL-filled tail a power loss leaves) are cut off the file, so that appending
// to it goes on after a whole line.
// Any content is read without harm. On a read or cut failure, error gives the reason; the
// records before it have been delivered and the file is not cut.
// Blocks while it reads the whole file (a million records: a few hundredths of a second from
// the page cache, else as fast as the disk reads 66 MB).
RecoveryResult
recover(const RecoveredFile& file,
        const std::function<void(qint64 utcMs, std::string_view fullLine)>& onRecord);
