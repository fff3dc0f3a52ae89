/*
 * Takes an export's bytes in the order open(), write() as often as needed, commit(). The first
 * failure sets m_failed, which makes later writes and the commit refuse; the destructor cancels
 * what was not committed.
 */
#include "export/ExportFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

ExportFile::ExportFile(QString path) : m_path(std::move(path)) {}

ExportFile::~ExportFile() {
    cancel();
}

bool ExportFile::open() {
    const QFileInfo info(m_path);
    // QSaveFile would put a regular file in place of a device or a pipe.
    if (info.exists() && !info.isFile() && !info.isDir())
        m_file = std::make_unique<QFile>(m_path);
    else
        m_file = std::make_unique<QSaveFile>(m_path);
    if (!m_file->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        fail();
        return false;
    }
    return true;
}

bool ExportFile::write(const char* data, std::size_t size) {
    if (m_failed || !m_file) return false;
    // A write may take only part: 4 of 10 bytes leave 6, from data + 4. Taking none counts as
    // failure, or the loop would not end.
    for (auto left = static_cast<qint64>(size); left > 0;) {
        const qint64 n = m_file->write(data, left);
        if (n <= 0) {
            fail();
            return false;
        }
        data += n;
        left -= n;
    }
    return true;
}

RecordExporter::Sink ExportFile::sink() {
    return [this](const char* data, std::size_t size) { return write(data, size); };
}

bool ExportFile::commit() {
    if (m_failed || !m_file) return false;
    auto* saveFile = qobject_cast<QSaveFile*>(m_file.get());
    if (saveFile ? !saveFile->commit() : !m_file->flush()) {
        fail();
        return false;
    }
    m_file.reset();
    return true;
}

void ExportFile::cancel() {
    // After a commit m_file is null and so is the cast, so the destructor's call does nothing.
    if (auto* saveFile = qobject_cast<QSaveFile*>(m_file.get())) saveFile->cancelWriting();
    m_file.reset(); // an uncommitted QSaveFile removes what it wrote
}

void ExportFile::fail() {
    m_failed = true;
    m_error = QStringLiteral("Cannot write %1: %2").arg(m_path, m_file->errorString());
}
