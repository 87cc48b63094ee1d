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
    // Lower case by the locale's rules (Turkish dotted and dotless i), then fold what lower case
    // leaves apart (the Greek final sigma, the sharp s). Upper case is no good here: under Greek
    // rules it drops the accents, and accents must count. Composing before and after keeps a
    // decomposed spelling from escaping the comparison.
    QString folded = locale.toLower(text.normalized(QString::NormalizationForm_C)).toCaseFolded();
    folded.replace(QChar(u'\u00DF'), QLatin1String("ss"));
    return folded.normalized(QString::NormalizationForm_C);
}

} // namespace corvel
