/*
 * Checks each SummaryServiceError factory against the case it reports and its exact user text, and
 * that what() returns the same text as UTF-8.
 */
#include "ai/SummaryServiceError.h"

#include <QTest>

using namespace corvel;

class TestSummaryServiceError : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyCaseShowsItsExactMessage()
    {
        // Pairs a built error with the case and the message it must report.
        struct Row
        {
            SummaryServiceError error;
            SummaryServiceError::Case errorCase;
            QString message;
        };
        // commandUnavailable inserts the tool name into a fixed sentence, commandFailed passes its
        // text through unchanged (even an empty one), and validationFailed wraps its reason in a
        // fixed sentence.
        const Row rows[] = {
            {SummaryServiceError::commandUnavailable(QStringLiteral("Codex CLI")), SummaryServiceError::Case::commandUnavailable,
             QStringLiteral("Codex CLI is not installed or not available in the app's search path.")},
            {SummaryServiceError::commandFailed(QString()), SummaryServiceError::Case::commandFailed, QString()},
            {SummaryServiceError::commandFailed(QStringLiteral("Download the selected local Ollama model first.")),
             SummaryServiceError::Case::commandFailed, QStringLiteral("Download the selected local Ollama model first.")},
            {SummaryServiceError::validationFailed(QStringLiteral("the title is missing or too long")),
             SummaryServiceError::Case::validationFailed,
             QStringLiteral("AI notes were rejected: the title is missing or too long. The transcript is safe; retry or "
                            "choose another model.")},
            {SummaryServiceError::invalidResponse(), SummaryServiceError::Case::invalidResponse,
             QStringLiteral("The AI route returned notes that Olvane could not read.")},
        };
        for (const Row &row : rows) {
            QCOMPARE(row.error.errorCase(), row.errorCase);
            QCOMPARE(row.error.userMessage(), row.message);
            // what() is decoded from UTF-8 before comparing, so it must carry the same text as
            // userMessage.
            QCOMPARE(QString::fromUtf8(row.error.what()), row.message);
        }
    }
};

QTEST_GUILESS_MAIN(TestSummaryServiceError)
#include "tst_summaryserviceerror.moc"
