#pragma once

#include <QByteArray>
#include <QJsonArray>

namespace corvel::ReportJson {

// The compact JSON form that goes into report prompts and schemas: no white space, keys in
// the encoder's sorted order, non-ASCII text as UTF-8, and "/" written as "\/", the escaped
// form that the models were tuned on.
QByteArray compact(const QJsonArray &array);

} // namespace corvel::ReportJson
