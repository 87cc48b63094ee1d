/*
 * Turns an undo journal into JSON text and back. Writing streams the text to a sink in pieces, and
 * toJson merely collects those pieces into one array. Reading goes through QJsonDocument and
 * checks every field, naming the failing path, such as files[2].name, in the error.
 */
#include "archive/ArchiveJournal.h"

#include "archive/JsonDecodingError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <algorithm>

namespace corvel {

namespace {

const QString filesKey = QStringLiteral("files");
const QString recordingIdKey = QStringLiteral("recordingID");
const QString nameKey = QStringLiteral("name");
const QString contentsKey = QStringLiteral("contents");

// Builds the error path of one entry's field: index 2 and "name" give files[2].name.
QString at(int index, const QString &key)
{
    return QStringLiteral("files[%1].%2").arg(index).arg(key);
}

} // namespace

QByteArray ArchiveJournal::toJson() const
{
    QByteArray json;
    writeJson([&json](QByteArrayView piece) { json.append(piece); });
    return json;
}

void ArchiveJournal::writeJson(const std::function<void(QByteArrayView)> &sink) const
{
    // Written by hand rather than through QJsonDocument: a journal carries a copy of the whole
    // index, and a JSON tree of it would hold several more copies in memory. The layout is
    // QJsonDocument's indented form, with the keys in sorted order.
    constexpr qsizetype chunk = 3 * 1024 * 1024; // a multiple of 3: no padding inside the text
    sink("{\n    \"files\": [");
    bool first = true;
    for (const ArchiveSnapshot &snapshot : files) {
        // The comma goes before every entry but the first, so no trailing comma is written.
        sink(first ? "\n        {\n" : ",\n        {\n");
        first = false;
        if (snapshot.contents) {
            sink("            \"contents\": \"");
            const QByteArray &bytes = *snapshot.contents;
            // Each 3 MiB chunk encodes without '=' padding, so the pieces join into the same text
            // as encoding the whole; a 7 MiB file goes out as 3, 3 and 1 MiB, and only the last
            // may pad.
            for (qsizetype offset = 0; offset < bytes.size(); offset += chunk)
                sink(QByteArray::fromRawData(bytes.constData() + offset, std::min(chunk, bytes.size() - offset)).toBase64());
            sink("\",\n");
        }
        // The JSON text of the name comes from Qt so that any character is escaped correctly.
        const QByteArray name = QJsonDocument(QJsonArray{snapshot.name}).toJson(QJsonDocument::Compact);
        sink("            \"name\": ");
        // The compact array of one name reads ["a"]; dropping its first and last byte leaves the
        // quoted, escaped string "a".
        sink(QByteArrayView(name).sliced(1, name.size() - 2));
        sink("\n        }");
    }
    // An empty list closes at once as []; otherwise the bracket goes on its own line.
    sink(first ? "]" : "\n    ]");
    sink(",\n    \"recordingID\": \"");
    // Upper case without braces, the same form the writer uses for recording folder names.
    sink(recordingId.toString(QUuid::WithoutBraces).toUpper().toLatin1());
    sink("\"\n}\n");
}

ArchiveJournal ArchiveJournal::fromJson(const QByteArray &json)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    // A syntax error carries an empty path, since no single field is to blame.
    if (parseError.error != QJsonParseError::NoError)
        throw JsonDecodingError(QString(), parseError.errorString());
    if (!document.isObject())
        throw JsonDecodingError(QString(), QStringLiteral("expected an object"));
    const QJsonObject object = document.object();

    ArchiveJournal journal;
    const QJsonValue id = object.value(recordingIdKey);
    if (!id.isString())
        throw JsonDecodingError(recordingIdKey, QStringLiteral("expected a UUID text"));
    // A text that is not a UUID gives a null QUuid, which the next check turns into an error.
    journal.recordingId = QUuid::fromString(id.toString());
    if (journal.recordingId.isNull())
        throw JsonDecodingError(recordingIdKey, QStringLiteral("not a valid UUID"));

    const QJsonValue fileArray = object.value(filesKey);
    if (!fileArray.isArray())
        throw JsonDecodingError(filesKey, QStringLiteral("expected an array"));
    int index = 0;
    for (const QJsonValue &entry : fileArray.toArray()) {
        if (!entry.isObject())
            throw JsonDecodingError(QStringLiteral("files[%1]").arg(index), QStringLiteral("expected an object"));
        const QJsonObject file = entry.toObject();
        ArchiveSnapshot snapshot;
        const QJsonValue name = file.value(nameKey);
        if (!name.isString())
            throw JsonDecodingError(at(index, nameKey), QStringLiteral("expected a text"));
        snapshot.name = name.toString();
        const QJsonValue contents = file.value(contentsKey);
        if (!contents.isUndefined() && !contents.isNull()) {
            if (!contents.isString())
                throw JsonDecodingError(at(index, contentsKey), QStringLiteral("expected Base64 text"));
            // With AbortOnBase64DecodingErrors the result reports failure instead of skipping bad
            // characters, so corrupt text is refused rather than restored as wrong bytes.
            auto decoded = QByteArray::fromBase64Encoding(contents.toString().toLatin1(),
                                                          QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded)
                throw JsonDecodingError(at(index, contentsKey), QStringLiteral("not valid Base64 text"));
            snapshot.contents = std::move(*decoded);
        }
        journal.files.append(std::move(snapshot));
        ++index;
    }
    return journal;
}

} // namespace corvel
