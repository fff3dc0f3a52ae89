#pragma once

#include "recording/RecordFileLine.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class QFile;

// Reads files of records (recordings and saved lists, RecordFileLine.h) in large blocks and
// hands each record on; lines that are not records are counted and skipped. Each file's form
// is told from its first 16 KiB. Only a line that spans blocks is copied.
class RecordFileReader {
  public:
    // One record, as RecordExporter::add takes it: fullLine is empty when a saved list of short
    // lines does not know it. The views live until the handler returns. false stops reading.
    using RecordHandler = std::function<bool(std::int64_t utcMs, std::string_view fullLine,
                                             std::string_view shortLine)>;
    // Called after each block with the bytes read so far (all files); false stops reading.
    using Progress = std::function<bool(std::uint64_t bytesRead)>;

    static constexpr std::size_t DefaultBlockSize = std::size_t{4} << 20;

    explicit RecordFileReader(RecordHandler onRecord, std::size_t blockSize = DefaultBlockSize);
    ~RecordFileReader();
    RecordFileReader(const RecordFileReader&) = delete;
    RecordFileReader& operator=(const RecordFileReader&) = delete;

    void setProgress(Progress progress) { m_progress = std::move(progress); }

    enum class Result {
        Done,    // read to its end
        Stopped, // the handler or the progress said stop
        Failed,  // could not be opened or read: errorString() says why
    };
    // Reads the file at path ("-": standard input) to its end. A last line without its line
    // feed counts as a line.
    Result read(const QString& path);

    QString errorString() const { return m_error; }
    // Over every file read so far.
    std::uint64_t records() const { return m_records; }
    std::uint64_t skippedLines() const { return m_skipped; }
    std::uint64_t bytesRead() const { return m_bytes; }

  private:
    Result readFrom(QFile& file, const QString& name);
    // Hands on the complete lines in data; a line's start without its end waits in m_carry.
    bool feed(const char* data, std::size_t size);
    bool handleLine(std::string_view text);
    // The line in m_carry is complete.
    bool handleCarried();

    RecordHandler m_onRecord;
    Progress m_progress;
    std::size_t m_blockSize;
    std::unique_ptr<char[]> m_block;
    std::string m_carry;
    bool m_overlong = false; // m_carry's line outgrew any record: skipped up to its end
    RecordFileForm m_form = RecordFileForm::Recording;
    QString m_error;
    std::uint64_t m_records = 0;
    std::uint64_t m_skipped = 0;
    std::uint64_t m_bytes = 0;
};
