#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace corvel {

// Where a recording is in processing. Stored as the case name.
class ProcessingStage
{
public:
    enum Case : quint8 { imported, transcribing, transcribed, summarizing, completed, failed };

    constexpr ProcessingStage(Case value) noexcept // NOLINT(google-explicit-constructor)
        : m_case(value)
    {
    }
    constexpr operator Case() const noexcept { return m_case; } // NOLINT(google-explicit-constructor)

    static const QList<ProcessingStage> &allCases();
    static std::optional<ProcessingStage> fromRawValue(QStringView text);
    QString rawValue() const;

    // A transcription or a report is being made right now.
    bool isWorking() const noexcept { return m_case == transcribing || m_case == summarizing; }

private:
    Case m_case;
};

size_t qHash(ProcessingStage value, size_t seed = 0) noexcept;

} // namespace corvel
