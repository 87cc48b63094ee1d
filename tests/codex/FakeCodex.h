#pragma once

#include "ai/CodexTool.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QTemporaryDir>

// A private world for one test: the fake `codex` first in the search folders, a Codex home
// folder (CODEX_HOME) and a runtime folder (XDG_RUNTIME_DIR) for the private temporary base,
// all inside one temporary folder. The fake records every start in records.jsonl.
class FakeCodex
{
public:
    FakeCodex();
    ~FakeCodex();

    bool isValid() const { return m_valid; }
    corvel::CodexTool tool() const;
    QString binFolder() const;
    QString homeFolder() const;
    QString privateBase() const;

    void setScenario(const QJsonObject &scenario);
    void writeModelCache(const QByteArray &bytes);

    // Every record the fake wrote, in order, and those of one event.
    QList<QJsonObject> records() const;
    QList<QJsonObject> records(const QString &event) const;
    // The arguments of every start, in order.
    QList<QStringList> invocations() const;
    // What the app-server sessions received.
    QJsonArray received() const;

    // Entries left in the private temporary base.
    QStringList leftoverFolders() const;

    static QJsonObject exitWith(int code, const QString &standardOutput = QString(), const QString &standardError = QString());

private:
    QTemporaryDir m_root;
    QByteArray m_savedHome;
    QByteArray m_savedRuntime;
    bool m_valid = false;
};
