#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>

#include <QByteArrayView>

#include <functional>
#include <optional>

namespace corvel {

// One managed file as it was before a save.
struct ArchiveSnapshot
{
    QString name;
    // Absent when the file did not exist.
    std::optional<QByteArray> contents;

    friend bool operator==(const ArchiveSnapshot &, const ArchiveSnapshot &) = default;
};

// The undo journal of one save: the recording it concerns and the earlier state of each
// managed file, written to disk before the first file is touched.
struct ArchiveJournal
{
    QUuid recordingId;
    QList<ArchiveSnapshot> files;

    // Pretty-printed JSON with sorted keys: `files` (name, Base64 contents when present) and
    // the upper-case `recordingID`.
    QByteArray toJson() const;

    // The same bytes handed to `sink` piece by piece, so a journal that carries a large index
    // can go to disk without ever being whole in memory.
    void writeJson(const std::function<void(QByteArrayView)> &sink) const;

    // Reads the JSON form; a missing or null `contents` is an absent file. Throws
    // JsonDecodingError for anything that is not a journal. Whether the journal is one this
    // writer may act on is checked separately (ArchiveWriter::validate).
    static ArchiveJournal fromJson(const QByteArray &json);

    friend bool operator==(const ArchiveJournal &, const ArchiveJournal &) = default;
};

} // namespace corvel
