#include "archive/ArchiveJson.h"

#include <QJsonDocument>

namespace corvel::ArchiveJson {

// QJsonObject keeps its keys sorted and QJsonDocument neither escapes "/" nor writes
// non-ASCII as escapes, which is exactly the archive's form; non-finite numbers never
// get this far because JsonObjectWriter refuses them.
QByteArray encode(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

} // namespace corvel::ArchiveJson
