/*
 * Composes and checks the lines of a recording: writeRecordingLine() lays one out, and
 * parseRecordingLine() accepts only that layout and returns a view into its input.
 */
#include "recording/RecordingLine.h"

#include "reception/RecordFormat.h"

char* writeRecordingLine(std::int64_t utcMs, std::string_view fullLine, char* out) {
    formatRecordTime(utcMs, out);
    out += RecordTimeLength;
    *out++ = '\t';
    out = copySingleLine(fullLine, out);
    *out++ = '\r';
    *out++ = '\n';
    return out;
}

std::optional<RecordingLine> parseRecordingLine(std::string_view line) {
    // The length test comes first because it makes the index at RecordTimeLength valid; a record
    // with an empty full line is exactly RecordTimeLength + 2 bytes here.
    if (line.size() < RecordTimeLength + 2 || line.back() != '\r' || line[RecordTimeLength] != '\t')
        return std::nullopt;
    const std::optional<std::int64_t> time = parseRecordTime(line.substr(0, RecordTimeLength));
    if (!time) return std::nullopt;
    const std::string_view full =
        line.substr(RecordTimeLength + 1, line.size() - RecordTimeLength - 2);
    if (full.size() > MaxRecordLineLength) return std::nullopt;
    for (const char c : full)
        if (isControlByte(static_cast<unsigned char>(c))) return std::nullopt;
    return RecordingLine{*time, full};
}
