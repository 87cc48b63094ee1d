#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace corvel {

// Whether a transcript holds any recognisable speech at all.
namespace TranscriptSuitability {

// Unicode scalars that are letters, marks or numbers of any script; a letter with a
// combining accent counts two.
qsizetype recognizedCharacterCount(QStringView text);

// Absent when the text holds speech, else the no-speech message naming the duration.
std::optional<QString> reason(QStringView text, double duration);

} // namespace TranscriptSuitability

} // namespace corvel
