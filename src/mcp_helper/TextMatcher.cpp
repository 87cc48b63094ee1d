#include "TextMatcher.h"

namespace corvel {

TextMatcher::TextMatcher(const QString &query) : locale(QLocale::system()), foldedQuery(fold(query)) {}

bool TextMatcher::matches(const QString &text) const
{
    if (text.isEmpty() || foldedQuery.isEmpty())
        return false;
    return fold(text).contains(foldedQuery);
}

QString TextMatcher::fold(const QString &text) const
{
    // Upper case rather than lower: it folds "ß" with "SS" and the Greek final sigma with sigma.
    // Composing before and after keeps decomposed spellings from escaping the comparison.
    return locale.toUpper(text.normalized(QString::NormalizationForm_C)).normalized(QString::NormalizationForm_C);
}

} // namespace corvel
