/*
 * Keeps typed settings in memory and mirrors them to one JSON file of the form {"formatVersion":
 * 1, "values": {key: {"type": ..., "value": ...}}}. The constructor loads the file; each setObject
 * or remove writes the whole file again, unless a WriteBatch is alive, in which case one write
 * happens when the outermost batch ends. A file that cannot be read in full is renamed aside and
 * the store keeps what it could decode; when the file can be neither opened nor set aside,
 * m_writable stops writes for the session.
 */
#include "platform/UserDefaults.h"

#include "support/DurableFile.h"
#include "support/FileSystemError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QtDebug>

#include <cmath>
#include <stdexcept>
#include <utility>

namespace corvel {

namespace {

// Written into each file and required on load; a file with any other version is set aside.
constexpr int kFormatVersion = 1;

// These names are what the file stores under "type"; changing one makes existing entries of that
// kind unreadable.
QString kindName(UserDefaults::Kind kind)
{
    switch (kind) {
    case UserDefaults::Kind::boolean: return QStringLiteral("bool");
    case UserDefaults::Kind::integer: return QStringLiteral("integer");
    case UserDefaults::Kind::real: return QStringLiteral("double");
    case UserDefaults::Kind::text: return QStringLiteral("text");
    case UserDefaults::Kind::textList: return QStringLiteral("textList");
    case UserDefaults::Kind::data: return QStringLiteral("data");
    case UserDefaults::Kind::date: return QStringLiteral("date");
    }
    return {};
}

// Only these seven types can be stored; anything else, including the invalid QVariant of a missing
// key, gives no kind.
std::optional<UserDefaults::Kind> kindOf(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool: return UserDefaults::Kind::boolean;
    case QMetaType::LongLong: return UserDefaults::Kind::integer;
    case QMetaType::Double: return UserDefaults::Kind::real;
    case QMetaType::QString: return UserDefaults::Kind::text;
    case QMetaType::QStringList: return UserDefaults::Kind::textList;
    case QMetaType::QByteArray: return UserDefaults::Kind::data;
    case QMetaType::QDateTime: return UserDefaults::Kind::date;
    default: return std::nullopt;
    }
}

// Written in UTC with milliseconds, so the text reads back to the same instant whatever the local
// time zone.
QString dateText(const QDateTime &date)
{
    return date.toUTC().toString(Qt::ISODateWithMs);
}

QJsonObject encodeEntry(const QVariant &value)
{
    // Every stored value came through normalised or decodeEntry, and both give one of the seven
    // kinds, so kind is set here.
    const auto kind = kindOf(value);
    QJsonValue encoded;
    switch (*kind) {
    case UserDefaults::Kind::boolean: encoded = value.toBool(); break;
    case UserDefaults::Kind::integer: encoded = QJsonValue(qint64(value.toLongLong())); break;
    case UserDefaults::Kind::real: encoded = value.toDouble(); break;
    case UserDefaults::Kind::text: encoded = value.toString(); break;
    case UserDefaults::Kind::textList: encoded = QJsonArray::fromStringList(value.toStringList()); break;
    case UserDefaults::Kind::data:
        // JSON has no byte type, so data is kept as Base64 text.
        encoded = QString::fromLatin1(value.toByteArray().toBase64());
        break;
    case UserDefaults::Kind::date: encoded = dateText(value.toDateTime()); break;
    }
    return QJsonObject{{QStringLiteral("type"), kindName(*kind)}, {QStringLiteral("value"), encoded}};
}

// An entry whose kind and value do not agree reads as nothing: it is not guessed at.
QVariant decodeEntry(const QJsonValue &entry)
{
    if (!entry.isObject())
        return {};
    const QJsonObject object = entry.toObject();
    const QString type = object.value(QStringLiteral("type")).toString();
    const QJsonValue value = object.value(QStringLiteral("value"));

    if (type == kindName(UserDefaults::Kind::boolean) && value.isBool())
        return value.toBool();
    if (type == kindName(UserDefaults::Kind::integer) && value.isDouble()) {
        // toInteger() gives 0 for a whole number beyond 64 bits; that 0 must not pass as
        // the stored value.
        const double asDouble = value.toDouble();
        const qint64 integer = value.toInteger();
        // For example 2.5 fails the first test, and 1e20 gives integer 0, so double(0) differs
        // from 1e20 and the entry is dropped.
        if (std::trunc(asDouble) != asDouble || double(integer) != asDouble)
            return {};
        return qlonglong(integer);
    }
    if (type == kindName(UserDefaults::Kind::real) && value.isDouble())
        return value.toDouble();
    if (type == kindName(UserDefaults::Kind::text) && value.isString())
        return value.toString();
    if (type == kindName(UserDefaults::Kind::textList) && value.isArray()) {
        QStringList list;
        // One element that is not a string rejects the whole list.
        for (const QJsonValue element : value.toArray()) {
            if (!element.isString())
                return {};
            list << element.toString();
        }
        return list;
    }
    if (type == kindName(UserDefaults::Kind::data) && value.isString()) {
        // AbortOnBase64DecodingErrors makes decoding fail on a character outside the Base64
        // alphabet, so a damaged entry reads as nothing.
        const auto decoded = QByteArray::fromBase64Encoding(value.toString().toLatin1(),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return {};
        return *decoded;
    }
    if (type == kindName(UserDefaults::Kind::date) && value.isString()) {
        const QDateTime date = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
        if (!date.isValid())
            return {};
        // Converted to UTC like every date setObject stores, so loaded and newly set dates are
        // kept the same way.
        return date.toUTC();
    }
    return {};
}

// Brings a value to the one type per kind that the rest of the store expects: smaller integer
// types become qlonglong and float becomes double. Non-finite numbers cannot be written as JSON
// and invalid dates would not decode again, so both throw std::invalid_argument, as does any type
// not listed, unsigned 64-bit and unsigned long among them.
QVariant normalised(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::LongLong:
    case QMetaType::QString:
    case QMetaType::QStringList:
    case QMetaType::QByteArray:
        return value;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::UShort:
        return qlonglong(value.toLongLong());
    case QMetaType::Float:
    case QMetaType::Double: {
        const double number = value.toDouble();
        if (!std::isfinite(number))
            throw std::invalid_argument("a settings value must be a finite number");
        return number;
    }
    case QMetaType::QDateTime: {
        const QDateTime date = value.toDateTime();
        if (!date.isValid())
            throw std::invalid_argument("a settings date must be valid");
        return date.toUTC();
    }
    default:
        throw std::invalid_argument("this kind of value cannot be stored in the settings");
    }
}


} // namespace

// The store starts from whatever load() could read; a problem is recorded in m_loadProblem, not
// thrown.
UserDefaults::UserDefaults(QString filePath)
    : m_filePath(std::move(filePath))
{
    load();
}

QString UserDefaults::standardFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Corvel/settings.json");
}

std::optional<UserDefaults::Kind> UserDefaults::kind(const QString &key) const
{
    return kindOf(m_values.value(key));
}

// Numbers come back as text too; 'g' with 17 digits keeps every double exact when parsed again, so
// 0.1 gives "0.10000000000000001". A list, date or data value gives nothing.
std::optional<QString> UserDefaults::string(const QString &key) const
{
    const QVariant value = m_values.value(key);
    switch (value.typeId()) {
    case QMetaType::QString: return value.toString();
    case QMetaType::LongLong: return QString::number(value.toLongLong());
    case QMetaType::Double: return QString::number(value.toDouble(), 'g', 17);
    default: return std::nullopt;
    }
}

// A missing key or a list, data or date value gives false. Text is trimmed and lowered first: "
// Yes " gives true, "0.0" parses to 0 and gives false, and "on" is neither true, yes nor a number,
// so it gives false.
bool UserDefaults::boolean(const QString &key) const
{
    const QVariant value = m_values.value(key);
    switch (value.typeId()) {
    case QMetaType::Bool: return value.toBool();
    case QMetaType::LongLong: return value.toLongLong() != 0;
    case QMetaType::Double: return value.toDouble() != 0.0;
    case QMetaType::QString: {
        const QString text = value.toString().trimmed().toLower();
        if (text == QLatin1String("true") || text == QLatin1String("yes"))
            return true;
        bool isNumber = false;
        const double number = text.toDouble(&isNumber);
        return isNumber && number != 0.0;
    }
    default: return false;
    }
}

// This accessor and the two after it give a value only when it was stored as exactly that kind;
// nothing is converted.
std::optional<QByteArray> UserDefaults::data(const QString &key) const
{
    const QVariant value = m_values.value(key);
    if (value.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return value.toByteArray();
}

std::optional<QStringList> UserDefaults::stringList(const QString &key) const
{
    const QVariant value = m_values.value(key);
    if (value.typeId() != QMetaType::QStringList)
        return std::nullopt;
    return value.toStringList();
}

std::optional<QDateTime> UserDefaults::date(const QString &key) const
{
    const QVariant value = m_values.value(key);
    if (value.typeId() != QMetaType::QDateTime)
        return std::nullopt;
    return value.toDateTime();
}

void UserDefaults::setObject(const QString &key, const QVariant &value)
{
    // An invalid QVariant means "no value", so the key is removed.
    if (!value.isValid()) {
        remove(key);
        return;
    }
    // normalised throws before insert, so a refused value leaves both the store and the file
    // unchanged.
    m_values.insert(key, normalised(value));
    save();
}

void UserDefaults::remove(const QString &key)
{
    m_values.remove(key);
    save();
}

void UserDefaults::load()
{
    QFile file(m_filePath);
    // With no file yet the store starts empty and stays writable; the first change creates the
    // file.
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        // Possibly a passing problem (permissions, a disk not ready): leave the file exactly
        // as it is and keep this run's changes in memory rather than replace it.
        m_writable = false;
        m_loadProblem = QStringLiteral("The settings file %1 could not be opened (%2). Settings start "
                                       "from their defaults and changes are not saved in this session.")
                            .arg(m_filePath, file.errorString());
        qWarning().noquote() << m_loadProblem;
        return;
    }

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    file.close();
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        setAside(QStringLiteral("it is not a settings document"));
        return;
    }
    const QJsonObject root = document.object();
    const QJsonValue version = root.value(QStringLiteral("formatVersion"));
    // JSON numbers are doubles, so 1 and 1.0 both pass; 2 or a missing version sets the file
    // aside.
    if (!version.isDouble() || version.toDouble() != kFormatVersion) {
        setAside(QStringLiteral("its format version is not %1").arg(kFormatVersion));
        return;
    }
    const QJsonValue values = root.value(QStringLiteral("values"));
    if (!values.isObject()) {
        setAside(QStringLiteral("it holds no values"));
        return;
    }

    QStringList unreadable;
    const QJsonObject entries = values.toObject();
    // Entries that decode are kept and the others only named, so one bad entry loses only that
    // entry, though the whole file is still set aside.
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        const QVariant value = decodeEntry(it.value());
        if (value.isValid())
            m_values.insert(it.key(), value);
        else
            unreadable << it.key();
    }
    if (!unreadable.isEmpty())
        setAside(QStringLiteral("the values of %1 are damaged").arg(unreadable.join(QStringLiteral(", "))));
}

// A damaged file is renamed, never overwritten: the user (or support) can still take
// values out of it by hand. The store then goes on with what it could read, and the next
// change writes a fresh settings.json beside the kept copy. If even the rename fails,
// nothing is written this session, so the damaged file stays where it is.
void UserDefaults::setAside(const QString &reason)
{
    // The stamp has one-second resolution; if that name is taken, suffixes -2, -3 and so on follow
    // until a free one is found.
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = m_filePath + QStringLiteral(".damaged-") + stamp;
    for (int attempt = 2; QFileInfo::exists(aside); ++attempt)
        aside = m_filePath + QStringLiteral(".damaged-") + stamp + QLatin1Char('-') + QString::number(attempt);

    // After a successful rename the settings file no longer exists, so the next save creates it
    // from the values kept in memory.
    if (QFile::rename(m_filePath, aside)) {
        m_setAsidePath = aside;
        m_loadProblem = QStringLiteral("The settings file %1 could not be read completely (%2). It was kept "
                                       "as %3; settings it could not give start from their defaults.")
                            .arg(m_filePath, reason, aside);
    } else {
        m_writable = false;
        m_loadProblem = QStringLiteral("The settings file %1 could not be read completely (%2) and could not "
                                       "be set aside. It is left untouched and changes are not saved in "
                                       "this session.")
                            .arg(m_filePath, reason);
    }
    qWarning().noquote() << m_loadProblem;
}

// Batches nest by counting: only the outermost batch's destructor writes, and only if a change was
// deferred while a batch was open.
UserDefaults::WriteBatch::WriteBatch(UserDefaults &store)
    : m_store(store)
{
    ++m_store.m_batchDepth;
}

UserDefaults::WriteBatch::~WriteBatch()
{
    if (--m_store.m_batchDepth == 0 && m_store.m_unsaved)
        m_store.save();
}

void UserDefaults::save()
{
    // Inside a batch the write is only marked as due; the batch's destructor makes it.
    if (m_batchDepth > 0) {
        m_unsaved = true;
        return;
    }
    // Cleared before the checks below, so a failed write is not retried when a batch ends; the
    // next change writes every value again.
    m_unsaved = false;
    if (!m_writable) {
        m_lastWriteError = QStringLiteral("The settings file is left untouched in this session.");
        return;
    }

    QJsonObject values;
    for (auto it = m_values.cbegin(); it != m_values.cend(); ++it)
        values.insert(it.key(), encodeEntry(it.value()));
    const QJsonObject root{{QStringLiteral("formatVersion"), kFormatVersion},
                           {QStringLiteral("values"), values}};

    // absolutePath is the folder holding the file, created with any missing parents before the
    // write.
    const QString folder = QFileInfo(m_filePath).absolutePath();
    if (!QDir().mkpath(folder)) {
        m_lastWriteError = QStringLiteral("Could not create the folder %1.").arg(folder);
        qWarning().noquote() << m_lastWriteError;
        return;
    }
    // Not QSaveFile: with its buffer in between, a short write (disk full, size limit) could
    // be committed as a truncated file.
    try {
        DurableFile::replaceAtomically(m_filePath, QJsonDocument(root).toJson(QJsonDocument::Indented));
    } catch (const FileSystemError &error) {
        m_lastWriteError = QStringLiteral("Could not write the settings file %1: %2").arg(m_filePath, error.userMessage());
        qWarning().noquote() << m_lastWriteError;
        // On failure the change stays in memory and the message stays in m_lastWriteError until a
        // later write succeeds.
        return;
    }
    m_lastWriteError.clear();
}

} // namespace corvel
