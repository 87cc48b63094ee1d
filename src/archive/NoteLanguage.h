#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace corvel {

// The language reports and Ask answers are written in. Raw value and identity are the
// two-letter code.
class NoteLanguage
{
public:
    enum Case : quint8 {
        english,
        japanese,
        chinese,
        korean,
        spanish,
        french,
        german,
        portuguese,
        italian,
        russian,
        arabic,
        hindi,
        vietnamese,
        thai,
        indonesian,
    };

    constexpr NoteLanguage(Case value) noexcept // NOLINT(google-explicit-constructor)
        : m_case(value)
    {
    }
    constexpr operator Case() const noexcept { return m_case; } // NOLINT(google-explicit-constructor)

    static const QList<NoteLanguage> &allCases();
    // Exact match only: "en-US" or "EN" find nothing.
    static std::optional<NoteLanguage> fromRawValue(QStringView text);
    QString rawValue() const;
    QString id() const { return rawValue(); }

    // The English name; this is what prompts name the language by.
    QString title() const;
    // The picker label: the title, an em dash and the native name (English alone for english).
    QString selectionTitle() const;
    // The transcription locale paired with the language.
    QString recordingLocale() const;

private:
    Case m_case;
};

size_t qHash(NoteLanguage value, size_t seed = 0) noexcept;

} // namespace corvel
