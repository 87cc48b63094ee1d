/*
 * Decides whether a transcript holds speech by counting the Unicode scalars that fall in a letter,
 * mark or number category. reason() reports no speech only when that count is zero, so text made
 * only of punctuation, symbols or spaces counts as empty.
 */
#include "archive/TranscriptSuitability.h"

#include "archive/ClockString.h"

#include <QChar>

namespace corvel::TranscriptSuitability {

namespace {

bool isLetterMarkOrNumber(char32_t scalar)
{
    switch (QChar::category(scalar)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

} // namespace

qsizetype recognizedCharacterCount(QStringView text)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t scalar = text[i].unicode();
        // A valid surrogate pair is joined into one scalar and both units are consumed. For
        // example, a CJK ideograph beyond U+FFFF counts once, not twice.
        if (QChar::isHighSurrogate(scalar) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            scalar = QChar::surrogateToUcs4(text[i].unicode(), text[i + 1].unicode());
            ++i;
        }
        // A lone surrogate falls in category Surrogate and counts nothing.
        if (isLetterMarkOrNumber(scalar))
            ++count;
    }
    return count;
}

std::optional<QString> reason(QStringView text, double duration)
{
    // One recognized character is enough; the duration is used only in the message.
    if (recognizedCharacterCount(text) > 0)
        return std::nullopt;
    return QStringLiteral("No recognizable speech was found in this ") + clockString(duration)
        + QStringLiteral(" recording. The original audio is safe; retry transcription if it contains speech.");
}

} // namespace corvel::TranscriptSuitability
