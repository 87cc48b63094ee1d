#pragma once

#include <QString>
#include <QStringView>

namespace corvel::GraphemeText {

// Lengths and cuts in user-perceived characters (grapheme clusters), so that a cut never
// splits an accented letter, an emoji sequence or a CRLF pair.
qsizetype count(QStringView text);
QString prefix(const QString &text, qsizetype graphemes);

} // namespace corvel::GraphemeText
