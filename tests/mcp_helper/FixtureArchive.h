#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QTemporaryDir>

// An archive folder made by the test: only index.json, written the way the application writes it.
class FixtureArchive
{
public:
    FixtureArchive();

    QString root() const;
    void writeIndex(const QJsonArray &recordings, int schemaVersion = 1) const;
    void writeIndexBytes(const QByteArray &bytes) const;

    // A recording record with every required member; add "transcript", "summary" or
    // "hiddenAt" to the result as the case needs.
    static QJsonObject recording(const QString &id, const QString &title, const QString &recordedAt,
                                 const QString &stage = QStringLiteral("completed"));
    static QJsonObject transcript(const QString &text);
    static QJsonObject summary(const QString &overview, const QJsonArray &actionItems = {},
                               const QStringList &keyPoints = {}, const QStringList &decisions = {},
                               const QStringList &openQuestions = {});

private:
    QTemporaryDir dir;
};
