/*
 * Counts and cuts text by grapheme clusters through QTextBoundaryFinder, so limits apply to
 * characters as a reader sees them.
 */
#include "ai/GraphemeText.h"

#include <QTextBoundaryFinder>

namespace corvel::GraphemeText {

qsizetype count(QStringView text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype result = 0;
    // Each boundary after the start closes one cluster, so "e" followed by a combining accent
    // counts as 1.
    while (finder.toNextBoundary() >= 0)
        ++result;
    return result;
}

QString prefix(const QString &text, qsizetype graphemes)
{
    if (graphemes <= 0)
        return QString();
    // No cluster is shorter than one code unit: a text this short is whole.
    if (text.size() <= graphemes)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype seen = 0;
    qsizetype position = 0;
    // If the text runs out before enough clusters are seen, position becomes -1 and the whole text
    // is returned.
    while (seen < graphemes && (position = finder.toNextBoundary()) >= 0)
        ++seen;
    return position < 0 ? text : text.left(position);
}

} // namespace corvel::GraphemeText
