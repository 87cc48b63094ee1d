/*
 * Decodes a summary's JSON text into SummaryPayload, all or nothing. The helpers read required and
 * optional members and throw the file-local Unreadable on any wrong type. fromJson catches it, so
 * one bad member anywhere gives nullopt rather than a partial payload.
 */
#include "ai/ReportPayload.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace corvel {

namespace {

// Thrown inside this file only; fromJson turns it into "no payload".
struct Unreadable
{
};

QString requiredText(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        throw Unreadable{};
    return value.toString();
}

std::optional<QString> optionalText(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    // Absent and null both mean "not given". Any other non-string, such as a number, makes the
    // whole payload unreadable.
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        throw Unreadable{};
    return value.toString();
}

QJsonArray requiredArray(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isArray())
        throw Unreadable{};
    return value.toArray();
}

// The array itself is required and every element must be text. An empty array gives an empty list.
QStringList texts(const QJsonObject &object, const QString &key)
{
    QStringList result;
    for (const QJsonValue &element : requiredArray(object, key)) {
        if (!element.isString())
            throw Unreadable{};
        result.append(element.toString());
    }
    return result;
}

QJsonObject objectElement(const QJsonValue &element)
{
    if (!element.isObject())
        throw Unreadable{};
    return element.toObject();
}

} // namespace

std::optional<SummaryPayload> SummaryPayload::fromJson(const QByteArray &json)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    // Text that is not JSON, or whose top level is an array, gives no payload.
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();

    try {
        SummaryPayload payload;
        // A category that is given but is not a known raw value rejects the whole payload. An
        // absent or null category leaves it empty.
        if (const auto category = optionalText(object, QStringLiteral("category"))) {
            payload.category = SummaryTemplate::fromRawValue(*category);
            if (!payload.category)
                throw Unreadable{};
        }
        payload.typeID = optionalText(object, QStringLiteral("typeID"));
        // tagID is read only when typeID is absent or null. When typeID is given, tagID is not
        // even checked for type.
        if (!payload.typeID)
            payload.tagID = optionalText(object, QStringLiteral("tagID"));
        payload.title = requiredText(object, QStringLiteral("title"));
        payload.overview = requiredText(object, QStringLiteral("overview"));
        payload.keyPoints = texts(object, QStringLiteral("keyPoints"));
        payload.decisions = texts(object, QStringLiteral("decisions"));
        // Each action item must be an object with a task text. Owner and due are optional.
        for (const QJsonValue &element : requiredArray(object, QStringLiteral("actionItems"))) {
            const QJsonObject item = objectElement(element);
            payload.actionItems.append({requiredText(item, QStringLiteral("task")),
                                        optionalText(item, QStringLiteral("owner")),
                                        optionalText(item, QStringLiteral("due"))});
        }
        payload.openQuestions = texts(object, QStringLiteral("openQuestions"));
        for (const QJsonValue &element : requiredArray(object, QStringLiteral("notableMoments"))) {
            const QJsonObject moment = objectElement(element);
            PayloadMoment decoded;
            // The timestamp is optional but must be a number when given. A string such as "12" is
            // unreadable.
            const QJsonValue seconds = moment.value(QStringLiteral("timestampSeconds"));
            if (!seconds.isUndefined() && !seconds.isNull()) {
                // A time that is not finite could never be saved with the report.
                if (!seconds.isDouble() || !std::isfinite(seconds.toDouble()))
                    throw Unreadable{};
                decoded.timestampSeconds = seconds.toDouble();
            }
            // The moment's text is required even when its timestamp is absent.
            decoded.text = requiredText(moment, QStringLiteral("text"));
            payload.notableMoments.append(decoded);
        }
        return payload;
    } catch (const Unreadable &) {
        return std::nullopt;
    }
}

} // namespace corvel
