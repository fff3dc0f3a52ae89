/*
 * Cuts a file into lines and passes the parsed records to the handler. readFrom() gathers a
 * sample, detects the file's form from it and feeds it on before reading further blocks, so there
 * is no seeking back and standard input works too. feed() handles complete lines in place and
 * keeps an unfinished one in m_carry, or just sets m_overlong when it is too long; handleCarried()
 * finishes it at its line feed or at the end of the file. A false from the handler travels back up
 * through these calls as Result::Stopped.
 */
#include "export/RecordFileReader.h"

#include "recording/RecordingLine.h"
#include "store/RecordStore.h"

#include <QFile>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr std::size_t SampleSize = 16 * 1024;
// No record's line is longer, in any form (its line feed left out).
constexpr std::size_t MaxLine =
    std::max(MaxRecordingLineLength, LocalTimePrefixLength + RecordStore::MaxLineLength + 1);

} // namespace

// A block size of 0 is raised to 1, as a read of 0 bytes would look like the end of the file.
RecordFileReader::RecordFileReader(RecordHandler onRecord, std::size_t blockSize)
    : m_onRecord(std::move(onRecord)), m_blockSize(std::max<std::size_t>(blockSize, 1)),
      m_block(new char[m_blockSize]) {
    // m_carry never grows past MaxLine, so this one reservation serves every carried line.
    m_carry.reserve(MaxLine);
}

RecordFileReader::~RecordFileReader() = default;

RecordFileReader::Result RecordFileReader::read(const QString& path) {
    QFile file;
    const bool standardInput = path == QLatin1String("-");
    const QString name = standardInput ? QStringLiteral("standard input") : path;
    // Unbuffered: the blocks go straight from read(2) into m_block.
    const bool opened =
        standardInput
            ? file.open(fileno(stdin), QIODevice::ReadOnly | QIODevice::Unbuffered)
            : (file.setFileName(path), file.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    if (!opened) {
        m_error = QStringLiteral("cannot read %1: %2").arg(name, file.errorString());
        return Result::Failed;
    }
    return readFrom(file, name);
}

RecordFileReader::Result RecordFileReader::readFrom(QFile& file, const QString& name) {
    // A file that was stopped or failed may have left part of a line, which must not be joined to
    // this one.
    m_carry.clear();
    m_overlong = false;
    const auto readBlock = [&](std::size_t size) -> qint64 {
        const qint64 n = file.read(m_block.get(), static_cast<qint64>(size));
        if (n < 0) m_error = QStringLiteral("cannot read %1: %2").arg(name, file.errorString());
        if (n > 0) m_bytes += static_cast<std::uint64_t>(n);
        return n;
    };

    std::string sample;
    bool atEnd = false;
    // One read may return less than asked, as from a pipe, so this goes on until the sample is
    // full or the file ends.
    while (sample.size() < SampleSize) {
        const qint64 n = readBlock(std::min(m_blockSize, SampleSize - sample.size()));
        if (n < 0) return Result::Failed;
        if (n == 0) {
            atEnd = true;
            break;
        }
        sample.append(m_block.get(), static_cast<std::size_t>(n));
    }
    m_form = detectRecordFileForm(sample);
    if (!feed(sample.data(), sample.size())) return Result::Stopped;
    if (m_progress && !m_progress(m_bytes)) return Result::Stopped;

    while (!atEnd) {
        const qint64 n = readBlock(m_blockSize);
        if (n < 0) return Result::Failed;
        if (n == 0) break;
        if (!feed(m_block.get(), static_cast<std::size_t>(n))) return Result::Stopped;
        if (m_progress && !m_progress(m_bytes)) return Result::Stopped;
    }
    if ((!m_carry.empty() || m_overlong) && !handleCarried()) return Result::Stopped;
    return Result::Done;
}

bool RecordFileReader::feed(const char* data, std::size_t size) {
    const char* p = data;
    const char* const end = data + size;
    // The data starts inside a line: take everything up to its line feed, or the whole piece when
    // there is none.
    if (!m_carry.empty() || m_overlong) {
        const auto* lf = static_cast<const char*>(std::memchr(p, '\n', size));
        const char* const stop = lf ? lf : end;
        const auto piece = static_cast<std::size_t>(stop - p);
        // The start already stored is dropped as well, so memory stays bounded and the line counts
        // as one skipped line.
        if (!m_overlong && m_carry.size() + piece > MaxLine) {
            m_overlong = true;
            m_carry.clear();
        }
        if (!m_overlong) m_carry.append(p, piece);
        if (!lf) return true;
        p = lf + 1;
        if (!handleCarried()) return false;
    }
    while (p < end) {
        const auto left = static_cast<std::size_t>(end - p);
        const auto* lf = static_cast<const char*>(std::memchr(p, '\n', left));
        if (!lf) {
            // m_carry stays empty here, which is why the tests for a waiting line ask for
            // m_overlong too.
            if (left > MaxLine)
                m_overlong = true;
            else
                m_carry.assign(p, left);
            return true;
        }
        if (!handleLine(std::string_view(p, static_cast<std::size_t>(lf - p)))) return false;
        p = lf + 1;
    }
    return true;
}

bool RecordFileReader::handleCarried() {
    bool go = true;
    if (m_overlong)
        ++m_skipped;
    else
        go = handleLine(m_carry);
    m_overlong = false;
    m_carry.clear();
    return go;
}

bool RecordFileReader::handleLine(std::string_view text) {
    const std::optional<FileRecord> r = parseRecordFileLine(text, m_form);
    if (!r) {
        ++m_skipped;
        return true;
    }
    ++m_records;
    // A saved short line stands for its full line only to readers that show lines.
    return m_onRecord(r->utcMs,
                      m_form == RecordFileForm::SavedShort ? std::string_view() : r->fullLine,
                      r->shortLine);
}
