#include "ai/ReportJson.h"

#include <QJsonDocument>

namespace corvel::ReportJson {

QByteArray compact(const QJsonArray &array)
{
    QByteArray json = QJsonDocument(array).toJson(QJsonDocument::Compact);
    // The compact form has no "/" outside string literals, and inside them Qt writes it
    // unescaped, so every slash in the text is one to escape.
    json.replace("/", "\\/");
    return json;
}

} // namespace corvel::ReportJson
