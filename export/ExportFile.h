#pragma once

#include "export/RecordExporter.h"

#include <QString>

#include <memory>

class QFileDevice;

// The file an export goes to, whole or not at all. A file is written beside its destination
// and moved over it by commit() (QSaveFile), so until then, and after a failure or cancel(),
// whatever was at the destination stays as it was. A destination that is not a regular file
// (/dev/null, a pipe) is written directly: it keeps no old content, and must not be replaced by
// a file.
class ExportFile {
  public:
    explicit ExportFile(QString path);
    ~ExportFile();
    ExportFile(const ExportFile&) = delete;
    ExportFile& operator=(const ExportFile&) = delete;

    // false when it cannot be written (errorString() says why).
    bool open();
    // Writes all of data, unbuffered, so a full disk shows here with its reason; false when it
    // could not (errorString() says why), after which the export cannot be committed.
    bool write(const char* data, std::size_t size);
    // A sink for RecordExporter over write().
    RecordExporter::Sink sink();
    // Puts the file in place; false when it could not, or when a write failed.
    bool commit();
    // Drops what was written; the destination stays as it was.
    void cancel();

    QString errorString() const { return m_error; }

  private:
    void fail();

    QString m_path;
    std::unique_ptr<QFileDevice> m_file;
    bool m_failed = false;
    QString m_error;
};
