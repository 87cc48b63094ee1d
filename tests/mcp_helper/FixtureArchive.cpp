/*
 * Builds a temporary archive folder for helper tests that holds only index.json. writeIndex wraps
 * the recording records in an object with a schema version and passes the indented JSON to
 * writeIndexBytes, which tests can also call directly with arbitrary bytes. The static builders
 * return complete recording, transcript and summary objects filled with fixed values, for a test
 * to combine before writing. The folder belongs to the FixtureArchive's QTemporaryDir and lasts as
 * long as the object.
 */
#include "FixtureArchive.h"

#include <QFile>
#include <QJsonDocument>

FixtureArchive::FixtureArchive() = default;

QString FixtureArchive::root() const
{
    return dir.path();
}

void FixtureArchive::writeIndex(const QJsonArray &recordings, int schemaVersion) const
{
    // schemaVersion defaults to 1 in the header; tests pass other values to write an index of a
    // different version.
    const QJsonObject index{{QStringLiteral("schemaVersion"), schemaVersion},
                            {QStringLiteral("recordings"), recordings}};
    writeIndexBytes(QJsonDocument(index).toJson(QJsonDocument::Indented));
}

void FixtureArchive::writeIndexBytes(const QByteArray &bytes) const
{
    // Truncate makes each call replace the whole previous index. A failed open or a short write
    // ends the test process through qFatal rather than leaving a partial file.
    QFile file(dir.filePath(QStringLiteral("index.json")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("cannot write the fixture index");
}

QJsonObject FixtureArchive::recording(const QString &id, const QString &title, const QString &recordedAt,
                                      const QString &stage)
{
    // Duration, device name and importedAt are fixed or copied from the arguments, and
    // sourceFileName comes from the title, so "Standup" gives "Standup.m4a". The three trailing
    // members are written as explicit nulls, not left out.
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("title"), title},
                       {QStringLiteral("recordedAt"), recordedAt},
                       {QStringLiteral("duration"), 95.5},
                       {QStringLiteral("sourceFileName"), title + QStringLiteral(".m4a")},
                       {QStringLiteral("deviceName"), QStringLiteral("iCloud (Mac folder)")},
                       {QStringLiteral("stage"), stage},
                       {QStringLiteral("importedAt"), recordedAt},
                       {QStringLiteral("hiddenAt"), QJsonValue::Null},
                       {QStringLiteral("transcript"), QJsonValue::Null},
                       {QStringLiteral("summary"), QJsonValue::Null}};
}

QJsonObject FixtureArchive::transcript(const QString &text)
{
    // Segments start as an empty array, and engine and locale are fixed.
    return QJsonObject{{QStringLiteral("text"), text},
                       {QStringLiteral("engine"), QStringLiteral("whisper")},
                       {QStringLiteral("locale"), QStringLiteral("en_US")},
                       {QStringLiteral("segments"), QJsonArray{}}};
}

QJsonObject FixtureArchive::summary(const QString &overview, const QJsonArray &actionItems,
                                    const QStringList &keyPoints, const QStringList &decisions,
                                    const QStringList &openQuestions)
{
    // generatedAt is a fixed timestamp, so the same arguments always build an identical object.
    return QJsonObject{{QStringLiteral("overview"), overview},
                       {QStringLiteral("keyPoints"), QJsonArray::fromStringList(keyPoints)},
                       {QStringLiteral("decisions"), QJsonArray::fromStringList(decisions)},
                       {QStringLiteral("openQuestions"), QJsonArray::fromStringList(openQuestions)},
                       {QStringLiteral("actionItems"), actionItems},
                       {QStringLiteral("generatedAt"), QStringLiteral("2025-03-26T10:00:00Z")}};
}
