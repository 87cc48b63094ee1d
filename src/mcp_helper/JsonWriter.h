#pragma once

#include <QByteArray>
#include <QJsonValue>

#include <optional>

namespace corvel {

// The helper's own JSON writer. Every object is written with its keys in ascending order and
// every "/" inside a string is written as "\/", so the bytes that reach a client are the same
// from one run to the next. Compact output has no insignificant whitespace; pretty output puts
// one member or element per line, indented by two spaces.
class JsonWriter
{
public:
    enum class Style { Compact, Pretty };

    // No value when something cannot be written as JSON (a number that is not finite).
    static std::optional<QByteArray> write(const QJsonValue &value, Style style);
};

} // namespace corvel
