#include "recording/RecordFileLine.h"

#include "reception/RecordFormat.h"
#include "recording/RecordingLine.h"

#include <cstring>
#include <ctime>

namespace {

bool digitsAt(std::string_view s, std::size_t at, std::size_t n, int& value) {
    value = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        value = value * 10 + (s[i] - '0');
    }
    return true;
}

bool looksFull(std::string_view line) {
    return line.size() >= 13 && line[2] == '/' && line[5] == '/' && line[8] == '/' &&
           line[11] == ',' && line[12] == ' ';
}

bool singleLine(std::string_view text) {
    for (const char c : text)
        if (isControlByte(static_cast<unsigned char>(c))) return false;
    return true;
}

} // namespace

std::optional<std::int64_t> parseLocalTimePrefix(std::string_view text) {
    // "YYYY-MM-DD HH:MM:SS.mmm, "
    if (text.size() < LocalTimePrefixLength || text[4] != '-' || text[7] != '-' ||
        text[10] != ' ' || text[13] != ':' || text[16] != ':' || text[19] != '.' ||
        text[23] != ',' || text[24] != ' ')
        return std::nullopt;
    int year, month, day, hour, minute, second, ms;
    if (!digitsAt(text, 0, 4, year) || !digitsAt(text, 5, 2, month) || !digitsAt(text, 8, 2, day) ||
        !digitsAt(text, 11, 2, hour) || !digitsAt(text, 14, 2, minute) ||
        !digitsAt(text, 17, 2, second) || !digitsAt(text, 20, 3, ms))
        return std::nullopt;
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    static char cachedText[19] = {};
    static std::int64_t cachedSecond = 0;
    if (std::memcmp(cachedText, text.data(), sizeof cachedText) != 0) {
        std::tm local{};
        local.tm_year = year - 1900;
        local.tm_mon = month - 1;
        local.tm_mday = day;
        local.tm_hour = hour;
        local.tm_min = minute;
        local.tm_sec = second;
        local.tm_isdst = -1; // the zone decides; in the repeated hour the first is taken
        const std::time_t t = std::mktime(&local);
        if (t == static_cast<std::time_t>(-1)) return std::nullopt;
        std::memcpy(cachedText, text.data(), sizeof cachedText);
        cachedSecond = static_cast<std::int64_t>(t);
    }
    return cachedSecond * 1000 + ms;
}

RecordFileForm detectRecordFileForm(std::string_view sample) {
    int full = 0, other = 0;
    while (!sample.empty()) {
        const std::size_t lf = sample.find('\n');
        if (lf == std::string_view::npos) break; // a cut line says nothing
        std::string_view line = sample.substr(0, lf);
        sample.remove_prefix(lf + 1);
        if (parseRecordingLine(line)) return RecordFileForm::Recording;
        if (line.empty() || line.back() != '\r') continue;
        line.remove_suffix(1);
        if (parseLocalTimePrefix(line)) line.remove_prefix(LocalTimePrefixLength);
        (looksFull(line) ? full : other)++;
    }
    return full > 0 && full >= other ? RecordFileForm::SavedFull : RecordFileForm::SavedShort;
}

std::optional<FileRecord> parseRecordFileLine(std::string_view line, RecordFileForm form) {
    if (form == RecordFileForm::Recording) {
        const std::optional<RecordingLine> r = parseRecordingLine(line);
        if (!r) return std::nullopt;
        return FileRecord{r->utcMs, r->fullLine, shortLineOf(r->fullLine)};
    }
    if (line.empty() || line.back() != '\r') return std::nullopt;
    line.remove_suffix(1);
    FileRecord record;
    if (const std::optional<std::int64_t> t = parseLocalTimePrefix(line)) {
        record.utcMs = *t;
        line.remove_prefix(LocalTimePrefixLength);
    }
    if (line.size() > MaxRecordLineLength || !singleLine(line)) return std::nullopt;
    record.fullLine = line;
    record.shortLine = form == RecordFileForm::SavedFull ? shortLineOf(line) : line;
    return record;
}
