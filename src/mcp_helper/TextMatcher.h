#pragma once

#include <QLocale>
#include <QString>

namespace corvel {

// Finds a query inside texts the way a person expects: letter case does not count (by the case
// rules of the user's locale), accents do, and a precomposed letter equals its decomposed
// spelling. The query is one contiguous piece; it is not split into words.
class TextMatcher
{
public:
    explicit TextMatcher(const QString &query);

    bool matches(const QString &text) const;

private:
    QString fold(const QString &text) const;

    QLocale locale;
    QString foldedQuery;
};

} // namespace corvel
