#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace corvel {

// The per-user key-value store of settings. Values keep their kind (boolean, integer,
// double, text, text list, data, date) because the settings conversions at start-up look
// at what kind of value a key holds, not only at its text.
//
// The store lives in memory and every change rewrites the whole file at once through
// an atomic replace, so the file on disk is always either the old or the new complete version.
//
// File form: {"formatVersion": 1, "values": {"<key>": {"type": "<kind>", "value": ...}}}
// with kinds "bool", "integer", "double", "text", "textList", "data" (base64) and "date"
// (ISO 8601 UTC with milliseconds).
//
// Used from the main thread only.
class UserDefaults
{
public:
    enum class Kind { boolean, integer, real, text, textList, data, date };

    // Reads `filePath` at once. A missing file is an empty store. A file that cannot be
    // read as a whole is never overwritten: see loadProblem().
    explicit UserDefaults(QString filePath);

    // $XDG_CONFIG_HOME/Corvel/settings.json (~/.config when the variable is not set).
    static QString standardFilePath();

    const QString &filePath() const { return m_filePath; }

    // Empty when the file was absent or read cleanly; otherwise what went wrong and where
    // the damaged file was put, for a notice or the log.
    const QString &loadProblem() const { return m_loadProblem; }
    // Where a damaged file was moved to before starting over; empty when nothing was moved.
    const QString &setAsidePath() const { return m_setAsidePath; }
    // False when changes stay in memory only, because the file on disk could not be read
    // and could not be moved aside either: writing would destroy it.
    bool isWritable() const { return m_writable; }
    // The reason the last write failed; empty after a successful write.
    const QString &lastWriteError() const { return m_lastWriteError; }

    bool contains(const QString &key) const { return m_values.contains(key); }
    QStringList keys() const { return m_values.keys(); }

    // The stored value with its own type (bool, qlonglong, double, QString, QStringList,
    // QByteArray or QDateTime), or an invalid QVariant when the key is absent.
    QVariant object(const QString &key) const { return m_values.value(key); }
    std::optional<Kind> kind(const QString &key) const;

    // Typed reads, with the few conversions between kinds that a defaults store makes:
    // a number reads as its decimal text; a number or the text "true"/"yes"/a non-zero
    // number reads as a boolean. Every other mismatch reads as absent.
    std::optional<QString> string(const QString &key) const;
    bool boolean(const QString &key) const; // false when absent or not convertible
    std::optional<QByteArray> data(const QString &key) const;
    std::optional<QStringList> stringList(const QString &key) const;
    std::optional<QDateTime> date(const QString &key) const;

    // Stores `value` under `key` and rewrites the file; an invalid QVariant removes the key.
    // Accepts the kinds above (int and float widen to integer and double). Throws
    // std::invalid_argument for any other type and for a non-finite double, which JSON
    // cannot hold.
    void setObject(const QString &key, const QVariant &value);
    void setBool(const QString &key, bool value) { setObject(key, QVariant(value)); }
    void remove(const QString &key);

    // While one is alive, changes are kept in memory and written once when it ends, so a run
    // of changes (the start-up conversions) costs one rewrite instead of one per key.
    class WriteBatch
    {
    public:
        explicit WriteBatch(UserDefaults &store);
        ~WriteBatch();
        WriteBatch(const WriteBatch &) = delete;
        WriteBatch &operator=(const WriteBatch &) = delete;

    private:
        UserDefaults &m_store;
    };

private:
    void load();
    void setAside(const QString &reason);
    void save();

    QString m_filePath;
    QHash<QString, QVariant> m_values;
    QString m_loadProblem;
    QString m_setAsidePath;
    QString m_lastWriteError;
    bool m_writable = true;
    int m_batchDepth = 0;
    bool m_unsaved = false;
};

} // namespace corvel
