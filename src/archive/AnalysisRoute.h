#pragma once

#include "archive/ProcessingBoundary.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace corvel {

// The AI route chosen for reports and for Ask. Raw value and identity are the case name.
class AnalysisRoute
{
public:
    enum Case : quint8 { lmStudio, codex, openRouter, ollama, transcriptOnly };

    constexpr AnalysisRoute(Case value) noexcept // NOLINT(google-explicit-constructor)
        : m_case(value)
    {
    }
    constexpr operator Case() const noexcept { return m_case; } // NOLINT(google-explicit-constructor)

    static const QList<AnalysisRoute> &allCases();
    static std::optional<AnalysisRoute> fromRawValue(QStringView text);
    QString rawValue() const;
    QString id() const { return rawValue(); }

    // External when the route sends text off this machine.
    ProcessingBoundary boundary() const noexcept;

private:
    Case m_case;
};

size_t qHash(AnalysisRoute value, size_t seed = 0) noexcept;

} // namespace corvel
