#pragma once

#include "ReplyWriter.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace corvel {

// Worker mode: answers the MCP methods itself from the archive files.
class Worker
{
public:
    Worker(QString libraryRoot, const ReplyWriter &writer);

    // Writes zero or one reply line for one request.
    void dispatch(const QString &method, const QJsonValue &id, bool hasId, const QJsonObject &request) const;

    // The arguments to run a tool with, or no value when they break the tool's input schema.
    // Nothing is trimmed and no default is filled in here.
    static std::optional<QJsonObject> validatedArguments(const QString &name, const std::optional<QJsonValue> &raw);

private:
    void callTool(const QJsonValue &id, const QJsonObject &request) const;

    QString libraryRoot;
    const ReplyWriter &writer;
    QJsonArray tools;
};

} // namespace corvel
