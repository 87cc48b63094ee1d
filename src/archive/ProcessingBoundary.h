#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace corvel {

// Where the text of a transcript or report was processed: on this machine, or by an AI
// service outside it. Stored as its raw value, "Local" or "External AI".
class ProcessingBoundary
{
public:
    enum Case : quint8 { local, external };

    constexpr ProcessingBoundary(Case value) noexcept // NOLINT(google-explicit-constructor)
        : m_case(value)
    {
    }
    constexpr operator Case() const noexcept { return m_case; } // NOLINT(google-explicit-constructor)

    static std::optional<ProcessingBoundary> fromRawValue(QStringView text);
    QString rawValue() const;

private:
    Case m_case;
};

size_t qHash(ProcessingBoundary value, size_t seed = 0) noexcept;

} // namespace corvel
