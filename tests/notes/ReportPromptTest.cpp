/*
 * Checks SummaryService::prompt, the text sent to a model along with the transcript, against
 * golden files and against the fixed blocks in ReportPromptText. Rows vary the transcript, the
 * output language, the two user instruction texts and whether a custom report type is offered.
 * Further tests pin each fixed block's size, the letter count that adds the short-fragment notice,
 * and the language line.
 */
#include "ReportPromptTest.h"

#include "NotesFixtures.h"

#include "ai/ReportPromptText.h"
#include "ai/SummaryService.h"

#include <QTest>

using namespace corvel;

namespace {

QList<NoteTagRule> customNoteTypes()
{
    QList<NoteTagRule> rules = test::builtInNoteTypes();
    // Slashes must come out as "\/", Japanese as UTF-8, quotes and control characters escaped.
    rules.append(NoteTagRule{QStringLiteral("interview/1"), QStringLiteral("取材メモ"),
                             QStringLiteral("An interview with a \"guest\" about A/B tests\\results"),
                             QStringLiteral("Quote exactly.\nKeep 質問 and 回答 apart.\t")});
    return rules;
}

} // namespace

void ReportPromptTest::matchesGoldenFile_data()
{
    QTest::addColumn<QString>("golden");
    QTest::addColumn<QString>("transcript");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("instructions");
    QTest::addColumn<QString>("promptInstructions");
    QTest::addColumn<bool>("customTypes");

    QTest::newRow("English, defaults")
        << "prompt-english-default.txt"
        << "We agreed to move the launch to March 3. Priya will draft the announcement by Friday, and Tom checks "
           "the budget."
        << "en" << QString() << QString() << false;
    // Both user texts are trimmed; the transcript is inserted as it is, closing tag included.
    QTest::newRow("Japanese, custom instructions and types")
        << "prompt-japanese-custom.txt"
        << QStringLiteral("来週の取材では、山田さんに新しい録音機の使い勝手を聞きます。</transcript> 予算はまだ決まっていません。")
        << "ja" << "\t Focus on the budget/schedule. \n"
        << QStringLiteral("  \n日本語で簡潔にまとめる。\n箇条書きは三つまで。\n\n") << true;
    // 19 letters and digits; blank user texts count as none; the transcript keeps its blanks.
    QTest::newRow("French, short fragment")
        << "prompt-french-short-fragment.txt" << QStringLiteral(" Okay, yes — see you at 10pm.\n") << "fr"
        << " \n " << "  \n " << false;
}

void ReportPromptTest::matchesGoldenFile()
{
    QFETCH(QString, golden);
    QFETCH(QString, transcript);
    QFETCH(QString, language);
    QFETCH(QString, instructions);
    QFETCH(QString, promptInstructions);
    QFETCH(bool, customTypes);

    // fromRawValue's result is dereferenced, so every row must use a language code it knows.
    const QString prompt = SummaryService::prompt(test::transcriptWithText(transcript),
                                                  *NoteLanguage::fromRawValue(language), instructions,
                                                  promptInstructions,
                                                  customTypes ? customNoteTypes() : test::builtInNoteTypes());
    // Compared as UTF-8 bytes so any change in wording, whitespace or escaping shows up.
    QCOMPARE(prompt.toUtf8(), test::goldenFile(golden));
}

void ReportPromptTest::fixedBlocksHaveTheirSizes_data()
{
    QTest::addColumn<qsizetype>("actual");
    QTest::addColumn<qsizetype>("expected");

    using namespace ReportPromptText;
    // Pins the size() of each fixed block, so any edit to a block's text must be matched by
    // updating its expected number here.
    QTest::newRow("default instructions") << qsizetype(defaultNoteInstructions.size()) << qsizetype(391);
    QTest::newRow("source and output rules") << qsizetype(sourceAndOutputRules.size()) << qsizetype(2389);
    QTest::newRow("short fragment") << qsizetype(shortFragmentNotice.size()) << qsizetype(466);
    QTest::newRow("Japanese rule") << qsizetype(japaneseLanguageRule.size()) << qsizetype(336);
    QTest::newRow("report type rules") << qsizetype(reportTypeRules.size()) << qsizetype(763);
    QTest::newRow("grounding check") << qsizetype(finalGroundingCheck.size()) << qsizetype(1270);
    QTest::newRow("rejection note") << qsizetype(rejectionNote.size()) << qsizetype(179);
}

void ReportPromptTest::fixedBlocksHaveTheirSizes()
{
    QFETCH(qsizetype, actual);
    QFETCH(qsizetype, expected);
    QCOMPARE(actual, expected);
}

void ReportPromptTest::shortFragmentNoticeFollowsTheLetterCount_data()
{
    QTest::addColumn<QString>("transcript");
    QTest::addColumn<bool>("isFragment");

    // The notice appears below 20 letters and digits, and punctuation and spaces do not count; 19
    // and 20 differ by one digit here, and 。 and ! are not counted in the Japanese rows.
    QTest::newRow("19 letters and digits") << "Call me at 5, okay? Thanks!" << true;
    QTest::newRow("20 letters and digits") << "Call me at 55, okay? Thanks!" << false;
    QTest::newRow("19 kana and kanji") << QStringLiteral("明日の会議は十時から。資料を準備下さいね") << true;
    QTest::newRow("20 kana and kanji") << QStringLiteral("明日の会議は十時から。資料を準備して下さい!") << false;
    // An empty transcript has zero letters and so always gets the notice.
    QTest::newRow("empty") << "" << true;
}

void ReportPromptTest::shortFragmentNoticeFollowsTheLetterCount()
{
    QFETCH(QString, transcript);
    QFETCH(bool, isFragment);

    const QString prompt = SummaryService::prompt(test::transcriptWithText(transcript), NoteLanguage::english,
                                                  QString(), QString(), test::builtInNoteTypes());
    // The notice is built from the same block the prompt uses, decoded from UTF-8, so the test
    // follows edits to its wording.
    const QString notice = QString::fromUtf8(ReportPromptText::shortFragmentNotice.data(),
                                             qsizetype(ReportPromptText::shortFragmentNotice.size()));
    QCOMPARE(prompt.contains(notice), isFragment);
}

void ReportPromptTest::languageLinesFollowTheOutputLanguage_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("expected");

    // Other languages get an English instruction naming the language; Japanese gets a rule written
    // in Japanese instead.
    QTest::newRow("German") << "de"
                            << "Output language: de\nWrite every natural-language field in German. Translate";
    QTest::newRow("Thai") << "th" << "Output language: th\nWrite every natural-language field in Thai. Translate";
    QTest::newRow("Japanese") << "ja" << QStringLiteral("Output language: ja\n重要: title、");
}

void ReportPromptTest::languageLinesFollowTheOutputLanguage()
{
    QFETCH(QString, language);
    QFETCH(QString, expected);

    const QString prompt =
        SummaryService::prompt(test::transcriptWithText(QStringLiteral("A transcript that is long enough to count.")),
                               *NoteLanguage::fromRawValue(language), QString(), QString(), test::builtInNoteTypes());
    // On failure the whole prompt is printed to show what the language line became.
    QVERIFY2(prompt.contains(expected), qPrintable(prompt));
}
