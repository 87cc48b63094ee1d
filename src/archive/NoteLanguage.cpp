/*
 * Keeps every language's texts in one table indexed by Case value. Each accessor is therefore a
 * lookup of facts[m_case], and fromRawValue is a linear search of the same table. allCases builds
 * its list from the table length. The row order must follow the enum order in NoteLanguage.
 */
#include "archive/NoteLanguage.h"

#include <QHashFunctions>

#include <array>

namespace corvel {

namespace {

// One row of per-language texts. The views point at string literals, so the whole table can be
// constexpr.
struct LanguageFacts
{
    QStringView rawValue;
    QStringView title;
    QStringView nativeName; // empty where the picker shows the title alone
    QStringView recordingLocale;
};

// Row i belongs to Case value i. A new language needs a row at the same position as its new
// enumerator, and the array size updated to match.
constexpr std::array<LanguageFacts, 15> facts = {{
    {u"en", u"English", u"", u"en-US"},
    {u"ja", u"Japanese", u"日本語", u"ja-JP"},
    {u"zh", u"Chinese", u"中文", u"zh-CN"},
    {u"ko", u"Korean", u"한국어", u"ko"},
    {u"es", u"Spanish", u"Español", u"es"},
    {u"fr", u"French", u"Français", u"fr"},
    {u"de", u"German", u"Deutsch", u"de"},
    {u"pt", u"Portuguese", u"Português", u"pt"},
    {u"it", u"Italian", u"Italiano", u"it"},
    {u"ru", u"Russian", u"Русский", u"ru"},
    {u"ar", u"Arabic", u"العربية", u"ar"},
    {u"hi", u"Hindi", u"हिन्दी", u"hi"},
    {u"vi", u"Vietnamese", u"Tiếng Việt", u"vi"},
    {u"th", u"Thai", u"ไทย", u"th"},
    {u"id", u"Indonesian", u"Bahasa Indonesia", u"id"},
}};

} // namespace

const QList<NoteLanguage> &NoteLanguage::allCases()
{
    // Built once, on the first call, by a static initializer. Every caller gets a reference to the
    // same list, in enum order.
    static const QList<NoteLanguage> cases = [] {
        QList<NoteLanguage> all;
        for (size_t i = 0; i < facts.size(); ++i)
            all.append(NoteLanguage(static_cast<Case>(i)));
        return all;
    }();
    return cases;
}

std::optional<NoteLanguage> NoteLanguage::fromRawValue(QStringView text)
{
    for (size_t i = 0; i < facts.size(); ++i) {
        // An exact, case-sensitive comparison against the two-letter code.
        if (facts[i].rawValue == text)
            return NoteLanguage(static_cast<Case>(i));
    }
    return std::nullopt;
}

QString NoteLanguage::rawValue() const
{
    return facts[m_case].rawValue.toString();
}

QString NoteLanguage::title() const
{
    return facts[m_case].title.toString();
}

QString NoteLanguage::selectionTitle() const
{
    const LanguageFacts &language = facts[m_case];
    // Only the English row has an empty native name, so English shows "English" and Japanese shows
    // "Japanese — 日本語".
    if (language.nativeName.isEmpty())
        return language.title.toString();
    QString label = language.title.toString();
    label += QStringView(u" \u2014 ");
    label += language.nativeName;
    return label;
}

QString NoteLanguage::recordingLocale() const
{
    return facts[m_case].recordingLocale.toString();
}

size_t qHash(NoteLanguage value, size_t seed) noexcept
{
    // Hashes the underlying Case value, the same value that comparisons use through the implicit
    // conversion.
    return ::qHash(static_cast<uint>(NoteLanguage::Case(value)), seed);
}

} // namespace corvel
