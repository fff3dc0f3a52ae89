#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// How far publishing has got: the last record the broker acknowledged, as its seq and the place
// just after its line in the recording files. Publishing goes on from there after a restart.
struct PublishPosition {
    QString file;             // the recording's file name (no folder); empty: before any file
    std::int64_t fileKey = 0; // its order among the recordings (see BacklogReader.h)
    std::int64_t offset = 0;  // bytes of that file already published: the end of a line
    std::uint64_t seq = 0;    // the last seq published; the next record gets seq + 1

    bool operator==(const PublishPosition& o) const {
        return file == o.file && fileKey == o.fileKey && offset == o.offset && seq == o.seq;
    }
    bool operator!=(const PublishPosition& o) const { return !(*this == o); }
};

// The position file: a few "key=value" lines. Written whole or not at all: a new file beside
// it, synced, renamed over it, and the folder synced, so a crash or power loss leaves the old
// position or the new one, never a mix.

// False with the system's reason in *error; the old file stays as it was.
bool savePublishPosition(const QString& path, const PublishPosition& position, QString* error);

// The position stored at path. nullopt with *error empty when there is no file; nullopt with
// the reason when it cannot be read or is not a position file.
std::optional<PublishPosition> loadPublishPosition(const QString& path, QString* error);
