#pragma once

#include <QString>

#include <cstddef>

// One recording file open for appending whole lines. Whatever fails, the file ends at the end
// of a line that was written whole: a failed or short write is cut back off. Failures give the
// system's reason in errorString() and its number in errorCode().
//
// Used by the recorder's writer thread only; not thread-safe.
class RecordingFile {
  public:
    RecordingFile() = default;
    ~RecordingFile(); // closes without syncing
    RecordingFile(const RecordingFile&) = delete;
    RecordingFile& operator=(const RecordingFile&) = delete;

    // Creates a new empty file; fails (errorCode() EEXIST) when the name exists.
    bool create(const QString& path);
    // Opens path to append to it, creating it when missing. A last line without its line feed
    // (the writer died in the middle of it) is cut off first.
    bool open(const QString& path);
    bool isOpen() const { return m_fd >= 0; }
    QString path() const { return m_path; }
    // The end of the last whole line: where the next append goes.
    qint64 size() const { return m_size; }

    // Writes data (whole lines) at size(). False, with the file cut back to size(), when the
    // write failed or was short (a full disk); the caller keeps the data to write again.
    bool append(const char* data, std::size_t length);
    // Forces what was written to the disk, and after a create or open also the file's entry in
    // its folder, so the file is found after a power loss.
    bool sync();
    // True when the file lost its name (it or its folder was removed): writes still succeed but
    // reach nothing anyone will find. Never true on Windows, where an open file cannot go.
    bool isRemoved() const;
    void close();

    QString errorString() const { return m_error; }
    int errorCode() const { return m_errorCode; }

  private:
    bool openFd(const QString& path, bool exclusive);
    bool cutPartialLine();
    bool fail(int code);

    QString m_path;
    int m_fd = -1;
    qint64 m_size = 0;
    bool m_tailDirty = false; // a failed write could not be cut back yet
    bool m_folderUnsynced = false;
    QString m_error;
    int m_errorCode = 0;
};
