#pragma once

#include "ArchiveIndex.h"

#include <QJsonObject>
#include <QString>

namespace corvel {

// Runs one of the four read-only tools over a fresh read of index.json. Nothing is cached and
// nothing is ever written: each call answers from the archive as it is at that moment.
class ArchiveTools
{
public:
    explicit ArchiveTools(QString libraryRoot);

    // The tool result for validated arguments; throws ArchiveReadError when the archive index
    // cannot be read, decoded or is of a format this helper does not know.
    QJsonObject handleTool(const QString &name, const QJsonObject &arguments) const;

    static QJsonObject toolResult(const QJsonObject &payload);
    static QJsonObject errorResult(const QString &message);
    static QJsonObject metadata(const Recording &recording);
    static QJsonObject fullRecording(const Recording &recording);

    // A query without white space and line breaks at either end.
    static QString trimmedQuery(const QString &query);

private:
    enum class SearchScope { Transcripts, Reports };

    QJsonObject listRecordings(const ArchiveIndex &index, const QJsonObject &arguments) const;
    QJsonObject getRecording(const ArchiveIndex &index, const QJsonObject &arguments) const;
    QJsonObject search(const ArchiveIndex &index, const QJsonObject &arguments, SearchScope scope) const;

    QString libraryRoot;
};

} // namespace corvel
