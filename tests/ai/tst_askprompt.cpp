/*
 * Checks that AskPrompt builds its instructions and the user message byte for byte as stored in
 * golden files, and that GraphemeText counts and cuts text by user-visible characters. The
 * `evidence` helper builds the excerpts, `utc` builds their dates, and `golden` reads the expected
 * text. `main` pins the process time zone before the application starts, because the message shows
 * dates in local time. The golden bytes only hold while that zone is in force.
 */
#include "ai/AskPrompt.h"
#include "ai/GraphemeText.h"

#include <QFile>
#include <QTest>

#include <ctime>

using namespace corvel;

namespace {

// Reads the file as UTF-8. If it can't be opened, a marker naming it comes back instead, so the
// comparison fails and shows which golden file it wanted rather than comparing against empty text.
QString golden(const QString &name)
{
    QFile file(QStringLiteral(CORVEL_TEST_DATA_DIR "/golden/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("<missing golden %1>").arg(name);
    return QString::fromUtf8(file.readAll());
}

// Dates are built in UTC so that the pinned local zone is the only thing that moves the hour shown
// in the message.
QDateTime utc(int year, int month, int day, int hour, int minute)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), Qt::UTC);
}

// Each call gets a new random recording ID. Byte-exact golden comparisons can only pass if the
// message leaves that ID out. Fields not set here keep their defaults.
EvidenceResult evidence(QString id, EvidenceSource source, QString title, QDateTime at, std::optional<double> timestamp,
                        QString excerpt)
{
    EvidenceResult result;
    result.id = std::move(id);
    result.recordingID = QUuid::createUuid();
    result.recordingTitle = std::move(title);
    result.recordedAt = std::move(at);
    result.timestamp = timestamp;
    result.excerpt = std::move(excerpt);
    result.source = source;
    return result;
}

} // namespace

class TestAskPrompt : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Whitespace of any kind, including newline and tab, counts as blank and selects the default
    // style. Surrounding blanks around real text are dropped before it is used.
    void instructions_data()
    {
        QTest::addColumn<QString>("custom");
        QTest::addColumn<QString>("golden");
        QTest::newRow("blank custom gives the default style") << QStringLiteral(" \n\t ")
                                                              << QStringLiteral("ask-instructions-default.txt");
        QTest::newRow("custom is trimmed") << QStringLiteral("  Use bullet points and cite every claim.\n")
                                           << QStringLiteral("ask-instructions-custom.txt");
    }

    void instructions()
    {
        QFETCH(QString, custom);
        QFETCH(QString, golden);
        const QString text = AskPrompt::instructions(custom);
        QCOMPARE(text, ::golden(golden));
        // Checked apart from the golden file, so the closing sentence stays in place even if the
        // golden file is regenerated.
        QVERIFY(text.endsWith(QStringLiteral("always apply.")));
    }

    // A single transcript excerpt at 75 seconds into its recording, with no history.
    void messageWithOneExcerpt()
    {
        const QString text = AskPrompt::make(
            QStringLiteral("What did we decide about the venue?"),
            {evidence(QStringLiteral("seg-1"), EvidenceSource::transcript, QStringLiteral("Planning call"),
                      utc(2025, 3, 4, 0, 15), 75, QStringLiteral("We settled on the river hall."))},
            NoteLanguage::english, {});
        // The date is in the local zone (Tokyo here): 00:15 UTC reads 09:15.
        QCOMPARE(text, golden(QStringLiteral("ask-message-one-excerpt.txt")));
    }

    void messageCutsHistoryAndExcerpts()
    {
        // Five exchanges, of which the fourth question (600 characters) and the fifth answer
        // (1,000 characters) are long enough to be cut.
        QList<AskExchange> history;
        for (int i = 1; i <= 5; ++i)
            history.append({QStringLiteral("Question %1").arg(i), QStringLiteral("Answer %1").arg(i)});
        history[3].question = QString(600, QLatin1Char('Q'));
        history[4].answer = QString(1000, QLatin1Char('A'));

        // "é" written as e + combining accent: one character, two code units. The cut
        // counts characters, so 900 of them are 1,800 code units.
        QString accented;
        for (int i = 0; i < 1200; ++i)
            accented += QStringLiteral("e\u0301");

        // In Tokyo (UTC+9), 2025-12-31 15:30 UTC reads as 2026-01-01 00:30, and 2024-02-29 23:59
        // UTC reads as 2024-03-01 08:59. The golden file therefore fixes dates that cross a year
        // and a month end. The timestamps are 3661.4 seconds (just over an hour), none, and 59.5
        // seconds.
        const QList<EvidenceResult> items{
            evidence(QStringLiteral("chunk-1"), EvidenceSource::transcript, QStringLiteral("Morning walk"),
                     utc(2025, 3, 4, 0, 15), 3661.4, accented),
            // An attached report stays whole.
            evidence(QStringLiteral("attached-report-6F1C2B7A-0D4E-4B8F-9A51-3C2D1E0F9A8B"), EvidenceSource::generatedNote,
                     QStringLiteral("Budget review"), utc(2025, 12, 31, 15, 30), std::nullopt, QString(1200, QLatin1Char('R'))),
            evidence(QStringLiteral("title-3"), EvidenceSource::recordingTitle, QStringLiteral("Ideas"),
                     utc(2024, 2, 29, 23, 59), 59.5, QStringLiteral("Ideas")),
        };
        // The question carries surrounding blanks, and the note language is Japanese rather than
        // the English of the other cases.
        const QString text = AskPrompt::make(QStringLiteral("  What did I decide?  "), items, NoteLanguage::japanese, history);
        QCOMPARE(text, golden(QStringLiteral("ask-message-full.txt")));
    }

    void messageWithoutEvidenceOrHistory()
    {
        // No evidence and no history: the message must still be built and end with the excerpts
        // header and nothing after it.
        const QString text = AskPrompt::make(QStringLiteral("Anything?"), {}, NoteLanguage::french, {});
        QCOMPARE(text, golden(QStringLiteral("ask-message-empty.txt")));
        QVERIFY(text.endsWith(QStringLiteral("Local archive excerpts:\n")));
    }

    void graphemeCuts()
    {
        // Each flag is two regional indicators, four UTF-16 code units, yet counts as one
        // character. The string is therefore 9 code units and 3 characters.
        const QString flags = QStringLiteral("🇯🇵🇫🇷x");
        QCOMPARE(GraphemeText::count(flags), 3);
        // A cut of 2 keeps both flags whole. Cuts at or beyond the count return the string
        // unchanged.
        QCOMPARE(GraphemeText::prefix(flags, 2), QStringLiteral("🇯🇵🇫🇷"));
        QCOMPARE(GraphemeText::prefix(flags, 3), flags);
        QCOMPARE(GraphemeText::prefix(flags, 10), flags);
        // CR followed by LF forms one character, so "a", CR LF and "b" count as 3.
        QCOMPARE(GraphemeText::count(QStringLiteral("a\r\nb")), 3);
        QCOMPARE(GraphemeText::count(QString()), 0);
    }
};

// tzset makes the C library reread TZ before Qt or the application converts any date, so local
// time is Tokyo for the whole run. Tokyo has no daylight saving, so the offset is the same on
// every date used.
int main(int argc, char **argv)
{
    // The excerpt dates are written in the user's zone; pin it so the bytes are fixed.
    qputenv("TZ", "Asia/Tokyo");
    ::tzset();
    QCoreApplication app(argc, argv);
    TestAskPrompt test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_askprompt.moc"
