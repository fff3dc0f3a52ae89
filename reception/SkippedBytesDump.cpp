#include "reception/SkippedBytesDump.h"

#include "reception/ArrivalTime.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

namespace {

constexpr std::size_t RowBytes = 16;

void appendTime(std::int64_t utcMs, std::string& out) {
    if (utcMs == 0)
        out += "time unknown";
    else
        appendLocalTime(utcMs, out);
}

void appendHeading(const SkippedBytes::Run& run, std::string& out) {
    out += run.reason == SkippedBytes::Reason::NoiseBeforeStx ? "Resync (no STX), "
                                                              : "Bad last byte (no LF), ";
    out += std::to_string(run.bytes.size());
    out += run.bytes.size() == 1 ? " byte, " : " bytes, ";
    appendTime(run.firstMs, out);
    if (run.lastMs != run.firstMs) {
        out += " to ";
        appendTime(run.lastMs, out);
    }
    out += '\n';
}

void appendRow(std::uint64_t offset, const char* bytes, std::size_t count, std::string& out) {
    char text[24];
    std::snprintf(text, sizeof text, "%08" PRIx64 "  ", offset);
    out += text;
    for (std::size_t i = 0; i < RowBytes; ++i) {
        if (i < count) {
            std::snprintf(text, sizeof text, "%02x ", static_cast<unsigned char>(bytes[i]));
            out += text;
        } else {
            out += "   ";
        }
        if (i == RowBytes / 2 - 1) out += ' ';
    }
    out += " |";
    for (std::size_t i = 0; i < count; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        out += byte >= 0x20 && byte < 0x7f ? static_cast<char>(byte) : '.';
    }
    out += "|\n";
}

} // namespace

std::string skippedBytesDump(const std::vector<SkippedBytes::Run>& runs, std::uint64_t noted) {
    if (noted == 0) return "No byte dropped\n";
    std::uint64_t kept = 0;
    for (const SkippedBytes::Run& run : runs)
        kept += run.bytes.size();
    std::string out = "Bytes dropped: " + std::to_string(noted);
    if (kept < noted) out += ", the last " + std::to_string(kept) + " below";
    out += '\n';
    for (const SkippedBytes::Run& run : runs) {
        out += '\n';
        appendHeading(run, out);
        for (std::size_t at = 0; at < run.bytes.size(); at += RowBytes)
            appendRow(run.streamOffset + at, run.bytes.data() + at,
                      std::min(RowBytes, run.bytes.size() - at), out);
    }
    return out;
}
