/*
 * Tests AppSettings against a real UserDefaults file kept in a fresh temporary directory for each
 * test. A test seeds the file with prepare, builds AppSettings through start, then checks both the
 * getters and what reopened reads back from disk. Building AppSettings rewrites some stored
 * values, such as retired route names, the transcription locale, the note instructions and the
 * recorder names, and it writes a fixed set of start keys even into an empty file. A FakeClock
 * supplies the current time so that the AirDrop import start can be compared exactly. Golden files
 * pin the built-in prompt texts byte for byte.
 */
#include "FakeClock.h"

#include "archive/AppSettings.h"
#include "platform/FolderBookmark.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace corvel;

namespace {

// Fixed instant; init sets the clock back to it, so defaults taken from the clock compare equal to
// kNow.
const QDateTime kNow = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);

// Returns the golden file's bytes, or an empty array when the file cannot be opened; callers treat
// empty as a failure.
QByteArray golden(const QString &name)
{
    QFile file(QStringLiteral(CORVEL_TEST_DATA_DIR "/golden/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QByteArray rulesJson(const QJsonArray &rules)
{
    // Compact output keeps the JSON on a single line, the form the tag tests expect AppSettings to
    // read and write.
    return QJsonDocument(rules).toJson(QJsonDocument::Compact);
}

QJsonObject ruleObject(const QString &id, const QString &name, const QString &situation, const QString &prompt)
{
    // Builds one tag rule with exactly the four keys that NoteTagRule is compared against.
    return {{"id", id}, {"name", name}, {"situation", situation}, {"prompt", prompt}};
}

} // namespace

class TestAppSettings : public QObject
{
    Q_OBJECT

private:
    // Each test's file sits at Corvel/settings.json inside that test's own temporary directory.
    QString settingsPath() const { return m_dir->filePath(QStringLiteral("Corvel/settings.json")); }

    // Writes `values` to the settings file the way an earlier run left it, then opens the
    // file afresh, so every test reads what is really on disk.
    void prepare(const QVariantMap &values)
    {
        // setObject stores each QVariant as given, so values of the wrong kind (a bool for a
        // route, an integer for a name) reach the file exactly as the rows state them.
        UserDefaults writer(settingsPath());
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            writer.setObject(it.key(), it.value());
    }

    std::unique_ptr<AppSettings> start()
    {
        // The store is kept as a member because AppSettings is built on a reference to it; each
        // call opens a new store over the same file, so it reads whatever is on disk at that
        // moment.
        m_store = std::make_unique<UserDefaults>(settingsPath());
        return std::make_unique<AppSettings>(*m_store, m_clock);
    }

    // What a later run finds in the file.
    UserDefaults reopened() const { return UserDefaults(settingsPath()); }

    // Recreated in init, so every test begins with no settings file at all.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<UserDefaults> m_store;
    // Starts at kNow; init resets it because some tests move the clock forward.
    test::FakeClock m_clock{kNow};

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_clock.setNow(kNow);
    }

    // With no file every getter returns its default, and exactly eight keys are written: the two
    // migration markers, autoRefreshVoiceMemosSync, the recorder list, the note language and the
    // three Ask models copied from their report-model defaults.
    void emptyStoreGivesEveryDefaultAndWritesOnlyTheStartKeys()
    {
        const auto settings = start();
        QCOMPARE(settings->analysisRoute(), AnalysisRoute::lmStudio);
        QCOMPARE(settings->askRoute(), AnalysisRoute::lmStudio);
        QCOMPARE(settings->transcriptionLocale(), "auto");
        QCOMPARE(settings->noteLanguage(), NoteLanguage::english);
        QCOMPARE(settings->ollamaModel(), "qwen3:8b");
        QCOMPARE(settings->ollamaAskModel(), "qwen3:8b");
        QCOMPARE(settings->lmStudioEndpoint(), "http://127.0.0.1:1234/v1");
        QCOMPARE(settings->lmStudioModel(), "");
        QCOMPARE(settings->lmStudioAskModel(), "");
        QCOMPARE(settings->openRouterModel(), "");
        QCOMPARE(settings->openRouterAskModel(), "");
        QCOMPARE(settings->codexAskModel(), "gpt-6-luna");
        QCOMPARE(settings->codexSummaryModel(), "gpt-6-luna");
        QCOMPARE(settings->autoProcess(), true);
        QCOMPARE(settings->autoImportAirDrop(), false);
        QCOMPARE(settings->airDropAutoImportStart(), kNow);
        QCOMPARE(settings->voiceMemosBookmark(), std::nullopt);
        QCOMPARE(settings->voiceMemosConnectionID(), std::nullopt);
        QCOMPARE(settings->voiceMemosFolderName(), std::nullopt);
        QCOMPARE(settings->autoImportVoiceMemos(), false);
        QCOMPARE(settings->autoRefreshVoiceMemos(), false);
        QCOMPARE(settings->summaryTemplate(), SummaryTemplate::general);
        QCOMPARE(settings->summaryInstructions(),
                 "Capture the essential context, decisions, tasks, open questions, and moments worth revisiting.");
        QCOMPARE(settings->promptInstructions(), AppSettings::defaultPromptInstructions());
        QCOMPARE(settings->meetingNotePrompt(), AppSettings::defaultMeetingNotePrompt());
        QCOMPARE(settings->memoNotePrompt(), AppSettings::defaultMemoNotePrompt());
        QVERIFY(settings->customNoteTags().isEmpty());
        QCOMPARE(settings->askPromptInstructions(), AppSettings::defaultAskPromptInstructions());
        QVERIFY(settings->automaticRecorderNames().isEmpty());
        QVERIFY(settings->ignoredVolumeNames().isEmpty());
        QCOMPARE(settings->whisperModelFolder(), std::nullopt);
        QCOMPARE(settings->whisperTokenizerFolder(), std::nullopt);
        QCOMPARE(settings->firstICloudSummaryNoticePending(), false);
        QCOMPARE(settings->completedInitialSetup(), false);

        const UserDefaults file = reopened();
        QStringList keys = file.keys();
        keys.sort();
        // Sorted so the write order does not matter; "autoRefreshVoiceMemosSync" sorts first
        // because uppercase 'R' comes before lowercase 'm'.
        QCOMPARE(keys, (QStringList{"autoRefreshVoiceMemosSync", "automaticLanguageMigrationV1",
                                    "automaticNoteCategoriesMigrationV1", "automaticRecorderNames",
                                    "lmStudioAskModel", "noteLanguage", "ollamaAskModel", "openRouterAskModel"}));
        QCOMPARE(file.object("automaticLanguageMigrationV1"), QVariant(true));
        QCOMPARE(file.object("automaticNoteCategoriesMigrationV1"), QVariant(true));
        QCOMPARE(file.object("autoRefreshVoiceMemosSync"), QVariant(false));
        QCOMPARE(file.object("automaticRecorderNames"), QVariant(QStringList()));
        // The note language is stored as its raw value, "en" for english.
        QCOMPARE(file.object("noteLanguage"), QVariant("en"));
        QCOMPARE(file.object("ollamaAskModel"), QVariant("qwen3:8b"));
        QCOMPARE(file.object("lmStudioAskModel"), QVariant(""));
        QCOMPARE(file.object("openRouterAskModel"), QVariant(""));
    }

    // Each row pairs a golden file name with the built-in text that must equal it.
    void fixedTextsMatchTheirGoldenFiles_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("text");
        QTest::newRow("note instructions") << "default-prompt-instructions.txt" << AppSettings::defaultPromptInstructions();
        QTest::newRow("meeting prompt") << "default-meeting-note-prompt.txt" << AppSettings::defaultMeetingNotePrompt();
        QTest::newRow("memo prompt") << "default-memo-note-prompt.txt" << AppSettings::defaultMemoNotePrompt();
        QTest::newRow("ask instructions") << "default-ask-prompt-instructions.txt"
                                          << AppSettings::defaultAskPromptInstructions();
    }

    void fixedTextsMatchTheirGoldenFiles()
    {
        QFETCH(QString, file);
        QFETCH(QString, text);
        const QByteArray expected = golden(file);
        // Keeps a missing golden file from passing against an empty text.
        QVERIFY(!expected.isEmpty());
        // Compared as UTF-8 bytes, so encoding, punctuation and line endings must all match
        // exactly.
        QCOMPARE(text.toUtf8(), expected);
    }

    void defaultNoteInstructionsAreFiveLinesOf391Bytes()
    {
        // 391 bytes with four newlines and none at the end means five lines, the last one without
        // a line terminator.
        const QByteArray bytes = golden("default-prompt-instructions.txt");
        QCOMPARE(bytes.size(), 391);
        QCOMPARE(bytes.count('\n'), 4);
        QVERIFY(!bytes.endsWith('\n'));
    }

    // Each row gives the stored analysis and Ask values, the routes read back as ints, and what
    // the file holds afterwards.
    void routesAreReadAndRetiredValuesRewritten_data()
    {
        QTest::addColumn<QVariant>("storedAnalysis");
        QTest::addColumn<QVariant>("storedAsk");
        QTest::addColumn<int>("analysis");
        QTest::addColumn<int>("ask");
        QTest::addColumn<QVariant>("analysisAfter");
        QTest::addColumn<QVariant>("askAfter");
        // "openAIAPI" is a retired name: the analysis route reads it as transcriptOnly and the Ask
        // route as lmStudio, and both keys are rewritten in the file under those names.
        QTest::newRow("retired route") << QVariant("openAIAPI") << QVariant("openAIAPI")
                                       << int(AnalysisRoute::transcriptOnly) << int(AnalysisRoute::lmStudio)
                                       << QVariant("transcriptOnly") << QVariant("lmStudio");
        // transcriptOnly is a valid analysis route but not an Ask route: the Ask route reads
        // lmStudio while the stored text is left as it is, unlike a retired name.
        QTest::newRow("transcript only is no Ask route")
            << QVariant("codex") << QVariant("transcriptOnly") << int(AnalysisRoute::codex)
            << int(AnalysisRoute::lmStudio) << QVariant("codex") << QVariant("transcriptOnly");
        // Unknown texts, including "OpenRouter", which differs from "openRouter" only in case,
        // read as the lmStudio default and stay stored unchanged.
        QTest::newRow("unknown texts stay stored") << QVariant("OpenRouter") << QVariant("cloud")
                                                   << int(AnalysisRoute::lmStudio) << int(AnalysisRoute::lmStudio)
                                                   << QVariant("OpenRouter") << QVariant("cloud");
        QTest::newRow("known routes") << QVariant("ollama") << QVariant("openRouter") << int(AnalysisRoute::ollama)
                                      << int(AnalysisRoute::openRouter) << QVariant("ollama") << QVariant("openRouter");
        // Values that are not text read as absent and are also left in the file as they were.
        QTest::newRow("wrong kind reads as absent") << QVariant(true) << QVariant(QStringList{"codex"})
                                                    << int(AnalysisRoute::lmStudio) << int(AnalysisRoute::lmStudio)
                                                    << QVariant(true) << QVariant(QStringList{"codex"});
    }

    void routesAreReadAndRetiredValuesRewritten()
    {
        QFETCH(QVariant, storedAnalysis);
        QFETCH(QVariant, storedAsk);
        QFETCH(int, analysis);
        QFETCH(int, ask);
        QFETCH(QVariant, analysisAfter);
        QFETCH(QVariant, askAfter);
        // Both keys are seeded together; routes are compared as ints because the fetched columns
        // are ints.
        prepare({{"analysisRoute", storedAnalysis}, {"askRoute", storedAsk}});

        const auto settings = start();
        QCOMPARE(int(settings->analysisRoute()), analysis);
        QCOMPARE(int(settings->askRoute()), ask);
        QCOMPARE(reopened().object("analysisRoute"), analysisAfter);
        QCOMPARE(reopened().object("askRoute"), askAfter);
    }

    // Each row gives the stored map, the locale that is read, the transcriptionLocale left in the
    // file, and the note language that is read.
    void transcriptionLocaleAndNoteLanguage_data()
    {
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QVariant>("localeAfter");
        QTest::addColumn<int>("language");
        // Before the migration marker is set, a locale such as ja-JP turns into note language
        // japanese and the locale is reset to auto in the file; once the marker is set, the locale
        // is kept and only the language is derived.
        QTest::newRow("Japanese locale before the conversion")
            << QVariantMap{{"transcriptionLocale", "ja-JP"}} << "auto" << QVariant("auto") << int(NoteLanguage::japanese);
        QTest::newRow("Japanese locale after the conversion")
            << QVariantMap{{"transcriptionLocale", "ja-JP"}, {"automaticLanguageMigrationV1", true}} << "ja-JP"
            << QVariant("ja-JP") << int(NoteLanguage::japanese);
        // An already stored noteLanguage takes precedence over the locale, yet the migration still
        // resets the locale to auto.
        QTest::newRow("stored note language wins")
            << QVariantMap{{"transcriptionLocale", "ja"}, {"noteLanguage", "fr"}} << "auto" << QVariant("auto")
            << int(NoteLanguage::french);
        // Raw values are case sensitive, so "FR" reads as english; localeAfter is an invalid
        // QVariant because no locale was stored and none is written.
        QTest::newRow("note language in the wrong case")
            << QVariantMap{{"noteLanguage", "FR"}} << "auto" << QVariant() << int(NoteLanguage::english);
        // These locales are matched to supported ones only when read: pt-BR reads pt, zh-TW reads
        // zh-CN, en-GB reads en-US and --de-AT reads de, while the file keeps the stored text and
        // the note language stays english.
        QTest::newRow("pt-BR") << QVariantMap{{"transcriptionLocale", "pt-BR"}} << "pt" << QVariant("pt-BR")
                               << int(NoteLanguage::english);
        QTest::newRow("zh-TW") << QVariantMap{{"transcriptionLocale", "zh-TW"}} << "zh-CN" << QVariant("zh-TW")
                               << int(NoteLanguage::english);
        QTest::newRow("en-GB") << QVariantMap{{"transcriptionLocale", "en-GB"}} << "en-US" << QVariant("en-GB")
                               << int(NoteLanguage::english);
        QTest::newRow("leading hyphens") << QVariantMap{{"transcriptionLocale", "--de-AT"}} << "de"
                                         << QVariant("--de-AT") << int(NoteLanguage::english);
        // A locale with no match, or an empty one, reads as auto and is left in the file
        // unchanged.
        QTest::newRow("no such language") << QVariantMap{{"transcriptionLocale", "xx-YY"}} << "auto"
                                          << QVariant("xx-YY") << int(NoteLanguage::english);
        QTest::newRow("empty text") << QVariantMap{{"transcriptionLocale", ""}} << "auto" << QVariant("")
                                    << int(NoteLanguage::english);
    }

    void transcriptionLocaleAndNoteLanguage()
    {
        QFETCH(QVariantMap, stored);
        QFETCH(QString, locale);
        QFETCH(QVariant, localeAfter);
        QFETCH(int, language);
        prepare(stored);

        const auto settings = start();
        QCOMPARE(settings->transcriptionLocale(), locale);
        QCOMPARE(int(settings->noteLanguage()), language);
        const UserDefaults file = reopened();
        QCOMPARE(file.object("transcriptionLocale"), localeAfter);
        // After any start the migration marker is set and noteLanguage holds the raw value of the
        // language that was read.
        QCOMPARE(file.object("automaticLanguageMigrationV1"), QVariant(true));
        QCOMPARE(file.object("noteLanguage"), QVariant(settings->noteLanguage().rawValue()));
    }

    // The first start copies each missing Ask model from its report model and writes it back, so
    // later changes to the report models no longer reach the Ask models.
    void askModelsFollowReportModelsOnlyUntilWrittenBack()
    {
        prepare({{"ollamaModel", "llama3"}, {"lmStudioModel", "qwen-local"}, {"openRouterModel", "a/b"},
                 {"codexSummaryModel", " gpt-x \n"}});
        {
            const auto settings = start();
            QCOMPARE(settings->ollamaAskModel(), "llama3");
            QCOMPARE(settings->lmStudioAskModel(), "qwen-local");
            QCOMPARE(settings->openRouterAskModel(), "a/b");
            // The Codex summary model is trimmed when read, " gpt-x \n" giving "gpt-x", while the
            // stored text stays untrimmed.
            QCOMPARE(settings->codexSummaryModel(), "gpt-x");
            // The Codex Ask model has no fallback to the report model.
            QCOMPARE(settings->codexAskModel(), "gpt-6-luna");
            QCOMPARE(reopened().object("codexSummaryModel"), QVariant(" gpt-x \n"));

            settings->setOllamaModel("mistral");
            settings->setLmStudioModel("other");
        }
        // The second start reads the Ask models written by the first, not the new report models
        // "mistral" and "other".
        const auto second = start();
        QCOMPARE(second->ollamaAskModel(), "llama3");
        QCOMPARE(second->lmStudioAskModel(), "qwen-local");
    }

    void codexModelOfBlanksReadsAsTheDefault()
    {
        // A Codex model that is empty or only whitespace reads as the built-in default.
        prepare({{"codexAskModel", "  \t\n "}, {"codexSummaryModel", ""}});
        const auto settings = start();
        QCOMPARE(settings->codexAskModel(), "gpt-6-luna");
        QCOMPARE(settings->codexSummaryModel(), "gpt-6-luna");
    }

    // Each row gives the stored values, the expected autoProcess, the AirDrop start, and whether a
    // connection ID is decoded.
    void processingAndIntakeValuesOfTheWrongKind_data()
    {
        const QDateTime stamp = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<bool>("autoProcess");
        QTest::addColumn<QDateTime>("airDropStart");
        QTest::addColumn<bool>("hasConnection");
        QTest::newRow("stored values") << QVariantMap{{"autoProcess", false},
                                                      {"airDropAutoImportStart", stamp},
                                                      {"voiceMemosConnectionID", "6f9619ff-8b86-d011-b42d-00cf4fc964ff"}}
                                       << false << stamp << true;
        // Text forms of the right values are rejected: "false" leaves autoProcess at its default
        // true, a date written as text gives the clock's time, and a UUID with braces yields no
        // ID.
        QTest::newRow("wrong kinds") << QVariantMap{{"autoProcess", "false"},
                                                    {"airDropAutoImportStart", "2023-11-14T22:13:20Z"},
                                                    {"voiceMemosConnectionID", "{6f9619ff-8b86-d011-b42d-00cf4fc964ff}"}}
                                     << true << kNow << false;
        // The integer 0 is not read as a boolean, and text that is not a UUID yields no ID.
        QTest::newRow("number is no boolean") << QVariantMap{{"autoProcess", qlonglong(0)},
                                                              {"voiceMemosConnectionID", "not a uuid"}}
                                              << true << kNow << false;
    }

    void processingAndIntakeValuesOfTheWrongKind()
    {
        QFETCH(QVariantMap, stored);
        QFETCH(bool, autoProcess);
        QFETCH(QDateTime, airDropStart);
        QFETCH(bool, hasConnection);
        // Every row also stores autoRefreshVoiceMemosSync as true, which start turns back into
        // false both in memory and in the file.
        stored.insert("autoRefreshVoiceMemosSync", true);
        prepare(stored);

        const auto settings = start();
        QCOMPARE(settings->autoProcess(), autoProcess);
        QCOMPARE(settings->airDropAutoImportStart(), airDropStart);
        QCOMPARE(settings->voiceMemosConnectionID().has_value(), hasConnection);
        QCOMPARE(settings->autoRefreshVoiceMemos(), false);
        QCOMPARE(reopened().object("autoRefreshVoiceMemosSync"), QVariant(false));
        // The start time taken from the clock is not stored.
        QCOMPARE(reopened().object("airDropAutoImportStart"), stored.value("airDropAutoImportStart"));
    }

    // Each row gives the stored map, the note instructions that are read, and whether they are
    // written back.
    void noteInstructionsConversion_data()
    {
        const QString general = SummaryTemplate(SummaryTemplate::general).defaultInstructions();
        const QString meeting = SummaryTemplate(SummaryTemplate::meeting).defaultInstructions();
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<QString>("instructions");
        QTest::addColumn<bool>("written");
        // A focus that matches no template default is trimmed and appended on a new line to the
        // default note instructions, and the result is written back.
        QTest::newRow("own focus is carried over")
            << QVariantMap{{"summaryInstructions", "  Focus on budgets.\n"}}
            << AppSettings::defaultPromptInstructions() + "\nFocus on budgets." << true;
        // With promptInstructions already stored, the focus is appended to those instead: "Mine."
        // plus "\n" plus "Budgets.".
        QTest::newRow("onto the stored instructions")
            << QVariantMap{{"summaryInstructions", "Budgets."}, {"promptInstructions", "Mine."}} << "Mine.\nBudgets."
            << true;
        // With the marker already set nothing is converted or written, and the defaults are read.
        QTest::newRow("only once") << QVariantMap{{"summaryInstructions", "Budgets."},
                                                  {"automaticNoteCategoriesMigrationV1", true}}
                                   << AppSettings::defaultPromptInstructions() << false;
        // A focus equal to the stored template's default after trimming is not carried over.
        QTest::newRow("template default is no own focus")
            << QVariantMap{{"summaryTemplate", "meeting"}, {"summaryInstructions", meeting + " "}}
            << AppSettings::defaultPromptInstructions() << false;
        // With no template stored the template is general, so the meeting default counts as an own
        // focus and is appended.
        QTest::newRow("another template's default is") << QVariantMap{{"summaryInstructions", meeting}}
                                                       << AppSettings::defaultPromptInstructions() + "\n" + meeting
                                                       << true;
        QTest::newRow("blank focus") << QVariantMap{{"summaryInstructions", " \n "}}
                                     << AppSettings::defaultPromptInstructions() << false;
        // "Meeting" is no known raw value, so the template reads as general and the general
        // default focus is skipped.
        QTest::newRow("unknown template reads as general")
            << QVariantMap{{"summaryTemplate", "Meeting"}, {"summaryInstructions", general}}
            << AppSettings::defaultPromptInstructions() << false;
    }

    void noteInstructionsConversion()
    {
        QFETCH(QVariantMap, stored);
        QFETCH(QString, instructions);
        QFETCH(bool, written);
        prepare(stored);

        const auto settings = start();
        QCOMPARE(settings->promptInstructions(), instructions);
        const UserDefaults file = reopened();
        // When nothing is written, the file still holds the stored promptInstructions, or no key
        // when none was stored.
        QCOMPARE(file.object("promptInstructions"), written ? QVariant(instructions) : stored.value("promptInstructions"));
        QCOMPARE(file.object("automaticNoteCategoriesMigrationV1"), QVariant(true));
        // The focus text itself is left as it was.
        QCOMPARE(file.object("summaryInstructions"), stored.value("summaryInstructions"));
    }

    void summaryTemplateAndItsFocus()
    {
        // With a template stored and no focus, the focus read is that template's default.
        prepare({{"summaryTemplate", "voiceMemo"}});
        const auto settings = start();
        QCOMPARE(settings->summaryTemplate(), SummaryTemplate::voiceMemo);
        QCOMPARE(settings->summaryInstructions(), SummaryTemplate(SummaryTemplate::voiceMemo).defaultInstructions());
    }

    // Each row gives the stored customNoteTags value and the number of rules decoded from it.
    void customNoteTagsDecodeAsAWholeOrNotAtAll_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("count");
        const QJsonObject good = ruleObject("call", "Call", "A phone call.", "Summarise the call.");
        QJsonObject extraKey = good;
        extraKey.insert("colour", "red");
        QJsonObject missingPrompt = good;
        missingPrompt.remove("prompt");
        // An extra key in a rule is ignored, so both rules decode.
        QTest::newRow("two rules") << QVariant(rulesJson({good, extraKey})) << 2;
        // One element with a missing key or of the wrong kind discards the whole list, not just
        // that element.
        QTest::newRow("one malformed element") << QVariant(rulesJson({good, missingPrompt})) << 0;
        QTest::newRow("element of the wrong kind") << QVariant(rulesJson({good, QJsonValue(3)})) << 0;
        // Truncated JSON gives no rules, and so does valid JSON stored as text instead of bytes.
        QTest::newRow("not JSON") << QVariant(QByteArray("[{")) << 0;
        QTest::newRow("text instead of data")
            << QVariant(QString::fromUtf8(rulesJson({good}))) << 0;
    }

    void customNoteTagsDecodeAsAWholeOrNotAtAll()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, count);
        prepare({{"customNoteTags", stored}});
        const auto settings = start();
        QCOMPARE(settings->customNoteTags().size(), count);
        if (count > 0)
            QCOMPARE(settings->customNoteTags().first(),
                     (NoteTagRule{"call", "Call", "A phone call.", "Summarise the call."}));
    }

    void customNoteTagsAreWrittenAsCompactJsonData()
    {
        const QList<NoteTagRule> rules{{"", "Call", "A phone call.", "Summarise it."},
                                       {"x", "Blank", "Never offered.", "  "}};
        {
            const auto settings = start();
            // An empty meeting prompt is kept as given: the built-in meeting rule, first in
            // noteTagRules, carries the empty prompt.
            settings->setMeetingNotePrompt("");
            settings->setCustomNoteTags(rules);
            const QList<NoteTagRule> offered = settings->noteTagRules();
            // Three rules are offered: the meeting rule, one more, and then only the first custom
            // rule, because the second has a blank prompt.
            QCOMPARE(offered.size(), 3);
            QCOMPARE(offered.at(0).id, "meeting");
            QCOMPARE(offered.at(0).prompt, "");
            QCOMPARE(offered.at(2), rules.first());
        }
        const UserDefaults file = reopened();
        // The tags are stored as data rather than text, as one line of compact JSON.
        QCOMPARE(*file.kind("customNoteTags"), UserDefaults::Kind::data);
        const QByteArray data = *file.data("customNoteTags");
        QVERIFY(!data.contains('\n'));
        QCOMPARE(QJsonDocument::fromJson(data).array().at(0).toObject(),
                 ruleObject("", "Call", "A phone call.", "Summarise it."));
        // Reading back returns both custom rules, the blank one included; only noteTagRules leaves
        // it out.
        QCOMPARE(start()->customNoteTags(), rules);
    }

    // Each row gives the stored map, the recorder names read, and whether the earlier single-name
    // key is gone afterwards.
    void recorderNamesFromTheEarlierSingleName_data()
    {
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("earlierKeyRemoved");
        // An earlier single name becomes a one-item list, and the earlier key is removed.
        QTest::newRow("one earlier name") << QVariantMap{{"referenceRecorderName", "ZOOM H1"}}
                                          << QStringList{"ZOOM H1"} << true;
        // An empty earlier name is kept as one empty entry.
        QTest::newRow("empty earlier name") << QVariantMap{{"referenceRecorderName", ""}} << QStringList{""} << true;
        // An earlier name that is not text gives an empty list, and the key is still removed.
        QTest::newRow("earlier name of the wrong kind")
            << QVariantMap{{"referenceRecorderName", qlonglong(7)}} << QStringList() << true;
        // A list stored as text counts as absent, so the earlier name replaces it.
        QTest::newRow("list of the wrong kind is replaced")
            << QVariantMap{{"automaticRecorderNames", "REC"}, {"referenceRecorderName", "OLD"}} << QStringList{"OLD"}
            << true;
        // A valid list wins and is read sorted and without duplicates, "B","A","B" giving "A","B";
        // the earlier key stays.
        QTest::newRow("list present") << QVariantMap{{"automaticRecorderNames", QStringList{"B", "A", "B"}},
                                                     {"referenceRecorderName", "OLD"}}
                                      << QStringList{"A", "B"} << false;
    }

    void recorderNamesFromTheEarlierSingleName()
    {
        QFETCH(QVariantMap, stored);
        QFETCH(QStringList, names);
        QFETCH(bool, earlierKeyRemoved);
        prepare(stored);

        const auto settings = start();
        QCOMPARE(settings->automaticRecorderNames(), names);
        const UserDefaults file = reopened();
        QCOMPARE(file.contains("referenceRecorderName"), !earlierKeyRemoved);
        // The list is checked in the file only when the earlier key was migrated.
        if (earlierKeyRemoved)
            QCOMPARE(file.object("automaticRecorderNames"), QVariant(names));
    }

    void approvingAndIgnoringVolumes()
    {
        prepare({{"ignoredVolumeNames", QStringList{"USB"}}});
        const auto settings = start();
        // The same visible name in composed and in decomposed Unicode form.
        const QString composed = QStringLiteral("Caf\u00e9");
        const QString decomposed = QStringLiteral("Cafe\u0301");

        // Approving a name takes it off the ignored list and adds it to the automatic list, which
        // is read back sorted.
        settings->approveVolumeForAutomaticImport("USB");
        settings->approveVolumeForAutomaticImport(composed);
        settings->approveVolumeForAutomaticImport("AUDIO");
        QCOMPARE(settings->ignoredVolumeNames(), QStringList());
        QCOMPARE(settings->automaticRecorderNames(), (QStringList{"AUDIO", composed, "USB"}));
        // Names are compared after Unicode normalisation, so the decomposed form matches; case and
        // a trailing space still make a difference.
        QVERIFY(settings->isAutomaticVolume(decomposed));
        QVERIFY(!settings->isAutomaticVolume("usb"));
        QVERIFY(!settings->isAutomaticVolume("USB "));

        // Ignoring removes the matching automatic name and stores the name in the form given, here
        // decomposed.
        settings->ignoreVolume(decomposed);
        QVERIFY(!settings->isAutomaticVolume(composed));
        QCOMPARE(settings->automaticRecorderNames(), (QStringList{"AUDIO", "USB"}));
        QCOMPARE(settings->ignoredVolumeNames(), QStringList{decomposed});

        const UserDefaults file = reopened();
        QCOMPARE(file.object("automaticRecorderNames"), QVariant(QStringList{"AUDIO", "USB"}));
        QCOMPARE(file.object("ignoredVolumeNames"), QVariant(QStringList{decomposed}));
    }

    void aNameInBothSetsIsNotAutomatic()
    {
        prepare({{"automaticRecorderNames", QStringList{"REC"}}, {"ignoredVolumeNames", QStringList{"REC"}}});
        const auto settings = start();
        // A name on the ignored list is not automatic even when it is also on the automatic list.
        QVERIFY(!settings->isAutomaticVolume("REC"));
    }

    // Each row gives the stored map and the expected pending value.
    void firstSummaryNoticeFallsBackToItsEarlierKey_data()
    {
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<bool>("pending");
        QTest::newRow("earlier key only") << QVariantMap{{"guidedExperiencePending", true}} << true;
        QTest::newRow("current key wins") << QVariantMap{{"guidedExperiencePending", true},
                                                         {"firstICloudSummaryNoticePending", false}}
                                          << false;
        // Any stored value of the current key, even the text "no", takes precedence over the
        // earlier key, and a value that is not a boolean reads as false.
        QTest::newRow("any value of the current key counts")
            << QVariantMap{{"guidedExperiencePending", true}, {"firstICloudSummaryNoticePending", "no"}} << false;
    }

    void firstSummaryNoticeFallsBackToItsEarlierKey()
    {
        QFETCH(QVariantMap, stored);
        QFETCH(bool, pending);
        prepare(stored);
        const auto settings = start();
        QCOMPARE(settings->firstICloudSummaryNoticePending(), pending);
        settings->setFirstICloudSummaryNoticePending(!pending);
        // Writing touches only the current key; the earlier key stays in the file as it was.
        QCOMPARE(reopened().object("guidedExperiencePending"), QVariant(true));
    }

    void assignmentsWriteTheirKeyWithItsKindEveryTime()
    {
        const auto settings = start();
        QSignalSpy changed(settings.get(), &AppSettings::ollamaModelChanged);

        // Assigning the current value emits no signal but still writes the key, which the
        // empty-store start never wrote.
        settings->setOllamaModel("qwen3:8b"); // the value it already has
        QCOMPARE(changed.count(), 0);
        QCOMPARE(reopened().object("ollamaModel"), QVariant("qwen3:8b"));
        settings->setOllamaModel("gemma");
        QCOMPARE(changed.count(), 1);

        const QUuid id = QUuid::createUuid();
        settings->setAnalysisRoute(AnalysisRoute::openRouter);
        settings->setSummaryTemplate(SummaryTemplate::voiceMemo);
        settings->setCompletedInitialSetup(true);
        settings->setVoiceMemosConnectionID(id);
        settings->setVoiceMemosBookmark(QByteArray("\x01\x02", 2));
        settings->setWhisperModelFolder(QStringLiteral("/models/whisper"));

        UserDefaults file = reopened();
        QCOMPARE(file.object("analysisRoute"), QVariant("openRouter"));
        QCOMPARE(file.object("summaryTemplate"), QVariant("voiceMemo"));
        QCOMPARE(file.object("completedInitialSetup"), QVariant(true));
        // The ID is stored as uppercase text without braces.
        QCOMPARE(file.object("voiceMemosConnectionID"), QVariant(id.toString(QUuid::WithoutBraces).toUpper()));
        // The bookmark is stored as bytes under voiceMemosFolderBookmark.
        QCOMPARE(file.object("voiceMemosFolderBookmark"), QVariant(QByteArray("\x01\x02", 2)));
        QCOMPARE(file.object("whisperModelFolder"), QVariant("/models/whisper"));

        // Assigning nullopt removes the key instead of storing an empty value.
        settings->setWhisperModelFolder(std::nullopt);
        settings->setVoiceMemosBookmark(std::nullopt);
        file = reopened();
        QVERIFY(!file.contains("whisperModelFolder"));
        QVERIFY(!file.contains("voiceMemosFolderBookmark"));

        // A new AppSettings over the same file reads every assigned value back.
        const auto later = start();
        QCOMPARE(later->ollamaModel(), "gemma");
        QCOMPARE(later->analysisRoute(), AnalysisRoute::openRouter);
        QCOMPARE(later->voiceMemosConnectionID(), id);
        QCOMPARE(later->completedInitialSetup(), true);
    }

    void switchingAirDropImportOnRestartsItsClock()
    {
        const auto settings = start();
        QSignalSpy startChanged(settings.get(), &AppSettings::airDropAutoImportStartChanged);
        const QDateTime first = kNow.addSecs(60);
        m_clock.setNow(first);
        // Switching on takes the start time from the clock and stores it.
        settings->setAutoImportAirDrop(true);
        QCOMPARE(settings->airDropAutoImportStart(), first);
        QCOMPARE(reopened().object("airDropAutoImportStart"), QVariant(first));

        m_clock.setNow(first.addSecs(60));
        // Turning on a setting that is already on, or turning it off, keeps the start; only the
        // next switch-on takes a new time, so the signal fires twice in all.
        settings->setAutoImportAirDrop(true); // already on: the start stays
        settings->setAutoImportAirDrop(false);
        QCOMPARE(settings->airDropAutoImportStart(), first);

        const QDateTime second = first.addSecs(3600);
        m_clock.setNow(second);
        settings->setAutoImportAirDrop(true);
        QCOMPARE(settings->airDropAutoImportStart(), second);
        QCOMPARE(startChanged.count(), 2);
        QCOMPARE(*reopened().kind("airDropAutoImportStart"), UserDefaults::Kind::date);
        // A fresh start reads the stored date back unchanged.
        QCOMPARE(start()->airDropAutoImportStart(), second);
    }

    void connectingTheVoiceMemosFolder()
    {
        QDir root(m_dir->path());
        QVERIFY(root.mkpath("Recordings"));
        QVERIFY(root.mkpath("Other"));
        // A symbolic link to Recordings, used to show that a folder's identity follows its target
        // and not its path.
        QVERIFY(QFile::link(root.filePath("Recordings"), root.filePath("Link")));
        const auto settings = start();
        settings->setAutoImportVoiceMemos(true);

        // Connecting assigns a new ID, switches automatic import off, and stores a bookmark that
        // resolves to the canonical path.
        settings->connectVoiceMemosFolder(root.filePath("Recordings"));
        const auto first = settings->voiceMemosConnectionID();
        QVERIFY(first);
        QCOMPARE(settings->voiceMemosFolderName(), "Recordings");
        QCOMPARE(settings->autoImportVoiceMemos(), false);
        QCOMPARE(FolderBookmark::resolve(*settings->voiceMemosBookmark())->path,
                 QFileInfo(root.filePath("Recordings")).canonicalFilePath());

        // The same folder through a symbolic link keeps its identity; the name is as chosen.
        settings->connectVoiceMemosFolder(root.filePath("Link") + "/");
        QCOMPARE(settings->voiceMemosConnectionID(), first);
        // The name is the last path part with the trailing slash dropped: "Link/" gives "Link".
        QCOMPARE(settings->voiceMemosFolderName(), "Link");

        settings->connectVoiceMemosFolder(root.filePath("Other"));
        const auto other = settings->voiceMemosConnectionID();
        // A different folder gets a new ID.
        QVERIFY(other && other != first);

        // A folder replaced at the same path still resolves (stale): the identity stays.
        QVERIFY(root.rename("Other", "Moved"));
        QVERIFY(root.mkpath("Other"));
        QVERIFY(FolderBookmark::resolve(*settings->voiceMemosBookmark())->isStale);
        // Reconnecting the same path while the earlier bookmark still resolves keeps the ID, even
        // though the folder has been replaced.
        settings->connectVoiceMemosFolder(root.filePath("Other"));
        QCOMPARE(settings->voiceMemosConnectionID(), other);

        // A bookmark that no longer resolves is no previous folder, even for the same folder.
        settings->connectVoiceMemosFolder(root.filePath("Recordings"));
        const auto beforeLoss = settings->voiceMemosConnectionID();
        // Bytes that do not resolve as a bookmark.
        settings->setVoiceMemosBookmark(QByteArray("not a bookmark"));
        settings->connectVoiceMemosFolder(root.filePath("Recordings"));
        // Without a resolvable previous bookmark there is nothing to compare against, so a new ID
        // is made.
        QVERIFY(settings->voiceMemosConnectionID() != beforeLoss);

        const UserDefaults file = reopened();
        // The file holds the last folder name and its ID in uppercase.
        QCOMPARE(file.object("voiceMemosFolderName"), QVariant("Recordings"));
        QCOMPARE(file.object("voiceMemosConnectionID"),
                 QVariant(settings->voiceMemosConnectionID()->toString(QUuid::WithoutBraces).toUpper()));
    }

    void connectingAMissingFolderChangesNothing()
    {
        const auto settings = start();
        settings->setAutoImportVoiceMemos(true);
        // The call throws, and automatic import, the ID and the bookmark are all left as they
        // were, so nothing is written before the folder is checked.
        QVERIFY_THROWS_EXCEPTION(FolderBookmarkError, settings->connectVoiceMemosFolder(m_dir->filePath("absent")));
        QCOMPARE(settings->autoImportVoiceMemos(), true);
        QCOMPARE(settings->voiceMemosConnectionID(), std::nullopt);
        QVERIFY(!reopened().contains("voiceMemosFolderBookmark"));
    }

    void disconnectingForgetsTheFolder()
    {
        QVERIFY(QDir(m_dir->path()).mkpath("Recordings"));
        const auto settings = start();
        settings->connectVoiceMemosFolder(m_dir->filePath("Recordings"));
        settings->setAutoImportVoiceMemos(true);
        settings->setAutoRefreshVoiceMemos(true);

        // Disconnecting switches off both options and removes the bookmark, ID and name keys.
        settings->disconnectVoiceMemosFolder();
        QCOMPARE(settings->autoImportVoiceMemos(), false);
        QCOMPARE(settings->autoRefreshVoiceMemos(), false);
        QCOMPARE(settings->voiceMemosBookmark(), std::nullopt);
        const UserDefaults file = reopened();
        for (const char *key : {"voiceMemosFolderBookmark", "voiceMemosConnectionID", "voiceMemosFolderName"})
            QVERIFY2(!file.contains(key), key);
        // autoImportVoiceMemos is stored under the key autoImportVoiceMemosPreview.
        QCOMPARE(file.object("autoImportVoiceMemosPreview"), QVariant(false));
    }
};

// Creates a QCoreApplication without a display and runs every private slot in order.
QTEST_GUILESS_MAIN(TestAppSettings)
#include "tst_appsettings.moc"
