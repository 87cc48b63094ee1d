/*
 * Turns a QJsonValue into UTF-8 JSON bytes in compact or pretty style, with its own rules for
 * numbers and strings. Writer walks the value recursively, appending to out and tracking depth for
 * indentation; write returns no value as soon as any number is not finite, so a partial text is
 * never handed out.
 */
#include "JsonWriter.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>

#include <cmath>
#include <limits>

namespace corvel {

namespace {

class Writer
{
public:
    explicit Writer(JsonWriter::Style style) : pretty(style == JsonWriter::Style::Pretty) {}

    bool value(const QJsonValue &v, int depth)
    {
        switch (v.type()) {
        case QJsonValue::Null:
        case QJsonValue::Undefined:
            // Undefined is written as null, like Null.
            out += "null";
            return true;
        case QJsonValue::Bool:
            out += v.toBool() ? "true" : "false";
            return true;
        case QJsonValue::Double:
            return number(v);
        case QJsonValue::String:
            string(v.toString());
            return true;
        case QJsonValue::Array:
            return array(v.toArray(), depth);
        case QJsonValue::Object:
            return object(v.toObject(), depth);
        }
        return false;
    }

    QByteArray out;

private:
    bool number(const QJsonValue &v)
    {
        // Integers keep every digit (an id such as 9007199254740993 must come back as sent);
        // other numbers use the shortest form that reads back to the same double.
        const qint64 a = v.toInteger(0);
        // toInteger gives its default unless the value is an exact integer, so two different
        // defaults agree only for integers: 3.0 gives 3 both times and is written "3", while 2.5
        // gives 0 and 1 and takes the double path as "2.5".
        const qint64 b = v.toInteger(1);
        if (a == b) {
            out += QByteArray::number(a);
            return true;
        }
        const double d = v.toDouble();
        // NaN and infinity have no JSON form, so they make the whole write fail.
        if (!std::isfinite(d))
            return false;
        out += QByteArray::number(d, 'g', QLocale::FloatingPointShortest);
        return true;
    }

    void string(const QString &s)
    {
        static const char hex[] = "0123456789abcdef";
        const QByteArray utf8 = s.toUtf8();
        out += '"';
        // Works on UTF-8 bytes: bytes of non-ASCII characters are 0x80 or above after the unsigned
        // cast and are copied as they are, so only ASCII needs escaping.
        for (const char c : utf8) {
            switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            // The slash is escaped as "\/", which JSON allows, so "a/b" comes out as "a\/b".
            case '/': out += "\\/"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    out += "\\u00";
                    out += hex[(c >> 4) & 0xf];
                    out += hex[c & 0xf];
                } else {
                    out += c;
                }
            }
        }
        out += '"';
    }

    bool array(const QJsonArray &a, int depth)
    {
        // Empty containers stay on one line as [] even in pretty style.
        if (a.isEmpty()) {
            out += "[]";
            return true;
        }
        out += '[';
        bool first = true;
        for (const QJsonValue &element : a) {
            if (!first)
                out += ',';
            first = false;
            // In pretty style each element starts on its own line, indented one level deeper than
            // its bracket.
            newline(depth + 1);
            if (!value(element, depth + 1))
                return false;
        }
        newline(depth);
        out += ']';
        return true;
    }

    bool object(const QJsonObject &o, int depth)
    {
        if (o.isEmpty()) {
            out += "{}";
            return true;
        }
        // QJsonObject keeps its keys sorted, which is the order we promise.
        out += '{';
        bool first = true;
        for (auto it = o.constBegin(); it != o.constEnd(); ++it) {
            if (!first)
                out += ',';
            first = false;
            newline(depth + 1);
            string(it.key());
            out += pretty ? ": " : ":";
            if (!value(it.value(), depth + 1))
                return false;
        }
        newline(depth);
        out += '}';
        return true;
    }

    void newline(int depth)
    {
        if (!pretty)
            return;
        out += '\n';
        // Each depth level adds two spaces, so depth 3 is indented by six.
        out += QByteArray(depth * 2, ' ');
    }

    bool pretty;
};

} // namespace

std::optional<QByteArray> JsonWriter::write(const QJsonValue &value, Style style)
{
    Writer writer(style);
    if (!writer.value(value, 0))
        return std::nullopt;
    return writer.out;
}

} // namespace corvel
