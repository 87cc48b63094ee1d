#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace corvel {

// The helper's reduced, read-only view of index.json: only the members its tools answer with.

struct ActionItem
{
    QString task;
    std::optional<QString> owner;
    std::optional<QString> due;
};

struct Summary
{
    QString overview;
    QStringList keyPoints;
    QStringList decisions;
    QStringList openQuestions;
    QList<ActionItem> actionItems;
};

struct Transcript
{
    QString text;
    QString engine;
    QString locale;
};

struct Recording
{
    QUuid id;
    QString title;
    qint64 recordedAt = 0; // seconds since 1970-01-01T00:00:00Z
    double duration = 0;
    QString sourceFileName;
    QString deviceName;
    QString stage;
    bool hidden = false;
    std::optional<Transcript> transcript;
    std::optional<Summary> summary;
};

struct ArchiveIndex
{
    int schemaVersion = 0;
    QList<Recording> recordings; // in the order stored
};

} // namespace corvel
