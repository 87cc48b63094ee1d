#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace corvel {

// The broad kind of a report, and the template whose focus text the user edits. Stored
// (and read from JSON) as its raw value; any other text does not read.
class SummaryTemplate
{
public:
    enum Case : quint8 { general, meeting, voiceMemo };

    constexpr SummaryTemplate(Case value) noexcept // NOLINT(google-explicit-constructor)
        : m_case(value)
    {
    }
    constexpr operator Case() const noexcept { return m_case; } // NOLINT(google-explicit-constructor)

    static const QList<SummaryTemplate> &allCases();
    static std::optional<SummaryTemplate> fromRawValue(QStringView text);
    QString rawValue() const;
    QString id() const { return rawValue(); }

    // The focus text used when the user has stored none, and what the editor restores.
    QString defaultInstructions() const;

private:
    Case m_case;
};

size_t qHash(SummaryTemplate value, size_t seed = 0) noexcept;

} // namespace corvel
