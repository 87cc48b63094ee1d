#pragma once

#include <QStringView>

#include <array>
#include <cstddef>
#include <optional>

namespace corvel {

// The case of `Enumeration` whose stored text is `text`, for enumerations whose cases are
// numbered in the order of their texts in `rawValues`.
template<typename Enumeration, std::size_t N>
std::optional<Enumeration> caseForRawValue(const std::array<QStringView, N> &rawValues, QStringView text)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (rawValues[i] == text)
            return Enumeration(static_cast<typename Enumeration::Case>(i));
    }
    return std::nullopt;
}

} // namespace corvel
