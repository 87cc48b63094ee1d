/*
 * Backs the AppSettings properties with a UserDefaults store. The constructor calls load once.
 * load holds a UserDefaults::WriteBatch while it reads each key with its fallback, and it rewrites
 * what earlier stored forms left behind: a retired route, a Japanese locale, a focus text kept
 * only in the template instructions, and a single approved recorder name. After that, each setter
 * writes its own key, and the volume and Voice Memos methods are built from these setters. Volume
 * names are kept as sorted sets in which composed and decomposed spellings count as one name.
 */
#include "archive/AppSettings.h"

#include "archive/JsonObjectReader.h"
#include "platform/FolderBookmark.h"
#include "platform/UserDefaults.h"
#include "support/Clock.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>

namespace corvel {

namespace {

namespace Key {
// The texts under which each setting is stored. A renamed text would leave the value that earlier
// runs stored under the old one unread, and load would fall back to the default.
const QString analysisRoute = QStringLiteral("analysisRoute");
const QString askRoute = QStringLiteral("askRoute");
const QString transcriptionLocale = QStringLiteral("transcriptionLocale");
const QString noteLanguage = QStringLiteral("noteLanguage");
const QString ollamaModel = QStringLiteral("ollamaModel");
const QString ollamaAskModel = QStringLiteral("ollamaAskModel");
const QString lmStudioEndpoint = QStringLiteral("lmStudioEndpoint");
const QString lmStudioModel = QStringLiteral("lmStudioModel");
const QString lmStudioAskModel = QStringLiteral("lmStudioAskModel");
const QString openRouterModel = QStringLiteral("openRouterModel");
const QString openRouterAskModel = QStringLiteral("openRouterAskModel");
const QString codexAskModel = QStringLiteral("codexAskModel");
const QString codexSummaryModel = QStringLiteral("codexSummaryModel");
const QString autoProcess = QStringLiteral("autoProcess");
// Several stored texts differ from their member names, as here; the stored text is the one that
// counts.
const QString autoImportAirDrop = QStringLiteral("autoImportAirDropM4A");
const QString airDropAutoImportStart = QStringLiteral("airDropAutoImportStart");
const QString voiceMemosBookmark = QStringLiteral("voiceMemosFolderBookmark");
const QString voiceMemosConnectionID = QStringLiteral("voiceMemosConnectionID");
const QString voiceMemosFolderName = QStringLiteral("voiceMemosFolderName");
const QString autoImportVoiceMemos = QStringLiteral("autoImportVoiceMemosPreview");
const QString autoRefreshVoiceMemos = QStringLiteral("autoRefreshVoiceMemosSync");
const QString summaryTemplate = QStringLiteral("summaryTemplate");
const QString summaryInstructions = QStringLiteral("summaryInstructions");
const QString promptInstructions = QStringLiteral("promptInstructions");
const QString meetingNotePrompt = QStringLiteral("meetingNotePrompt");
const QString memoNotePrompt = QStringLiteral("memoNotePrompt");
const QString customNoteTags = QStringLiteral("customNoteTags");
const QString askPromptInstructions = QStringLiteral("askPromptInstructions");
const QString automaticRecorderNames = QStringLiteral("automaticRecorderNames");
const QString ignoredVolumeNames = QStringLiteral("ignoredVolumeNames");
const QString whisperModelFolder = QStringLiteral("whisperModelFolder");
const QString whisperTokenizerFolder = QStringLiteral("whisperTokenizerFolder");
const QString firstICloudSummaryNoticePending = QStringLiteral("firstICloudSummaryNoticePending");
const QString completedInitialSetup = QStringLiteral("completedInitialSetup");

// Keys that only load reads: the two one-time migration flags, and two keys from earlier stored
// forms that load falls back to or carries over.
const QString automaticLanguageMigrationV1 = QStringLiteral("automaticLanguageMigrationV1");
const QString automaticNoteCategoriesMigrationV1 = QStringLiteral("automaticNoteCategoriesMigrationV1");
const QString referenceRecorderName = QStringLiteral("referenceRecorderName");
const QString guidedExperiencePending = QStringLiteral("guidedExperiencePending");
} // namespace Key

// Route value that earlier versions stored for a remote API route that no longer exists.
const QString kRetiredRoute = QStringLiteral("openAIAPI");
// Transcription locale text for automatic language detection. load falls back to it for a missing,
// unknown or unparsable locale.
const QString kAutomaticLocale = QStringLiteral("auto");

// Copies value only when it differs and reports whether it did; the setters use the result to
// decide whether to emit.
template <typename T>
bool assign(T &member, const T &value)
{
    if (member == value)
        return false;
    member = value;
    return true;
}

// An empty optional becomes an invalid QVariant, which the setters pass to setObject for a cleared
// setting.
QVariant optionalVariant(const auto &value)
{
    return value ? QVariant(*value) : QVariant();
}

// Only the 8-4-4-4-12 form is an identity; QUuid alone would also take braces and the
// Microsoft form.
std::optional<QUuid> uuidFromText(const std::optional<QString> &text)
{
    // \A and \z anchor the whole text, so a trailing newline or surrounding braces fail the match
    // and give nullopt rather than a UUID.
    static const QRegularExpression form(QStringLiteral(
        "\\A[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\z"));
    if (!text || !form.match(*text).hasMatch())
        return std::nullopt;
    return QUuid::fromString(*text);
}

QString uuidText(const QUuid &uuid)
{
    // Writes the 36-character dashed form in upper case, which uuidFromText reads back because its
    // pattern takes both cases.
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

// Volume names compare as strings, except that the same letters written precomposed or
// with combining marks are one name.
bool sameName(const QString &a, const QString &b)
{
    // The plain comparison settles the common case. Otherwise both names go to NFC, so U+00E9 and
    // "e" followed by U+0301 compare equal.
    return a == b || a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

bool containsName(const QStringList &names, const QString &name)
{
    return std::any_of(names.cbegin(), names.cend(), [&](const QString &member) { return sameName(member, name); });
}

// Drops later duplicates, keeping the first spelling seen, then sorts by QString ordering; for
// example {"b", "a", "b"} gives {"a", "b"}.
QStringList nameSet(const QStringList &names)
{
    QStringList set;
    for (const QString &name : names) {
        if (!containsName(set, name))
            set << name;
    }
    std::sort(set.begin(), set.end());
    return set;
}

// Adds the name only when no spelling of it is present, then re-sorts through nameSet.
QStringList withName(QStringList names, const QString &name)
{
    if (!containsName(names, name))
        names << name;
    return nameSet(names);
}

QStringList withoutName(QStringList names, const QString &name)
{
    // Removes every spelling equal to name under sameName; the remaining names keep their order.
    names.removeIf([&](const QString &member) { return sameName(member, name); });
    return names;
}

// The user's note types are kept as one JSON array; a list with any unreadable element is
// dropped as a whole rather than half-read.
QList<NoteTagRule> noteTagRulesFromData(const QByteArray &data)
{
    // Empty or malformed bytes give a document that is not an array, so a missing key yields an
    // empty list.
    const QJsonDocument document = QJsonDocument::fromJson(data);
    if (!document.isArray())
        return {};
    QList<NoteTagRule> rules;
    try {
        for (const QJsonValue element : document.array()) {
            // A single non-object element also discards the elements already read.
            if (!element.isObject())
                return {};
            rules << NoteTagRule::fromJson(JsonObjectReader(element.toObject()));
        }
    } catch (const JsonDecodingError &) {
        return {};
    }
    return rules;
}

QByteArray noteTagRulesData(const QList<NoteTagRule> &rules)
{
    QJsonArray array;
    for (const NoteTagRule &rule : rules)
        array.append(rule.toJson());
    // A compact JSON array that noteTagRulesFromData reads back.
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

QString canonicalFolder(const QString &path)
{
    // canonicalFilePath resolves symlinks but is empty for a path that does not exist. The cleaned
    // absolute path is used instead, so two spellings of a missing folder can still compare.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QFileInfo(path).absoluteFilePath()) : canonical;
}

} // namespace

// Uses the system clock for the AirDrop start time.
AppSettings::AppSettings(UserDefaults &defaults, QObject *parent)
    : AppSettings(defaults, Clock::system(), parent)
{
}

AppSettings::AppSettings(UserDefaults &defaults, Clock &clock, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_clock(clock)
{
    // Members are set directly here, so construction emits no change signals.
    load();
}

QString AppSettings::defaultPromptInstructions()
{
    // One instruction per line, joined with newline characters.
    return QStringList{
        QStringLiteral("Organize the voice transcript into durable working notes."),
        QStringLiteral("Preserve names and factual details exactly as recognized. Do not combine separate people "
                       "or infer identities."),
        QStringLiteral("Choose a concise, specific title based on the content."),
        QStringLiteral("Keep the overview to one or two sentences (at most 200 Japanese characters or 50 English "
                       "words)."),
        QStringLiteral("Never repeat a sentence or clause. Use at most five concise key points."),
    }
        .join(QLatin1Char('\n'));
}

QString AppSettings::defaultMeetingNotePrompt()
{
    // The meeting and memo defaults come from SummaryTemplate, so a stored prompt keeps its text
    // when those defaults change.
    return SummaryTemplate(SummaryTemplate::meeting).defaultInstructions();
}

QString AppSettings::defaultMemoNotePrompt()
{
    return SummaryTemplate(SummaryTemplate::voiceMemo).defaultInstructions();
}

QString AppSettings::defaultAskPromptInstructions()
{
    return QStringLiteral("Answer concisely, in no more than two short sentences.");
}

QString AppSettings::defaultLmStudioEndpoint()
{
    return QStringLiteral("http://127.0.0.1:1234/v1");
}

QString AppSettings::defaultOllamaModel()
{
    return QStringLiteral("qwen3:8b");
}

QString AppSettings::defaultCodexModel()
{
    return QStringLiteral("gpt-6-luna");
}

void AppSettings::load()
{
    UserDefaults &store = m_defaults;
    // The batch is held for the whole of load, covering every read and write below.
    const UserDefaults::WriteBatch batch(store);

    // Routes.
    const std::optional<QString> storedAnalysisRoute = store.string(Key::analysisRoute);
    const std::optional<QString> storedAskRoute = store.string(Key::askRoute);
    // A retired route becomes transcriptOnly and an unknown text becomes lmStudio; with no key,
    // the member keeps its initialiser.
    if (storedAnalysisRoute == kRetiredRoute)
        m_analysisRoute = AnalysisRoute::transcriptOnly;
    else if (storedAnalysisRoute)
        m_analysisRoute = AnalysisRoute::fromRawValue(*storedAnalysisRoute).value_or(AnalysisRoute::lmStudio);
    if (storedAskRoute) {
        const auto route = AnalysisRoute::fromRawValue(*storedAskRoute);
        // Ask can't use transcriptOnly. That value, an unknown text and the retired text all
        // become lmStudio, because the retired text is not a raw value.
        m_askRoute = route && *route != AnalysisRoute::transcriptOnly ? *route : AnalysisRoute(AnalysisRoute::lmStudio);
    }
    // Only the retired text is rewritten in the store. An unknown text stays stored even though
    // the member has fallen back.
    if (storedAnalysisRoute == kRetiredRoute)
        store.setObject(Key::analysisRoute, AnalysisRoute(AnalysisRoute::transcriptOnly).rawValue());
    if (storedAskRoute == kRetiredRoute)
        store.setObject(Key::askRoute, AnalysisRoute(AnalysisRoute::lmStudio).rawValue());

    // Transcription locale: a Japanese locale left by earlier versions becomes automatic
    // detection, once; the flag keeps a Japanese locale chosen later.
    const QString firstLocale = store.string(Key::transcriptionLocale).value_or(kAutomaticLocale);
    if (!store.boolean(Key::automaticLanguageMigrationV1)) {
        if (firstLocale.startsWith(QLatin1String("ja")))
            store.setObject(Key::transcriptionLocale, kAutomaticLocale);
        // Set even when nothing was rewritten.
        store.setBool(Key::automaticLanguageMigrationV1, true);
    }
    // Read again, so a locale that was just rewritten is seen as auto.
    const QString locale = store.string(Key::transcriptionLocale).value_or(kAutomaticLocale);
    m_transcriptionLocale = kAutomaticLocale;
    if (locale != kAutomaticLocale) {
        // Only the first non-empty piece is looked up: "en-US" gives {"en", "US"} and "en" is
        // tried as a NoteLanguage raw value. A text made only of dashes gives no pieces and stays
        // auto.
        const QStringList pieces = locale.split(QLatin1Char('-'), Qt::SkipEmptyParts);
        if (!pieces.isEmpty()) {
            if (const auto language = NoteLanguage::fromRawValue(pieces.first()))
                m_transcriptionLocale = language->recordingLocale();
        }
    }

    // Note language.
    if (const auto language = NoteLanguage::fromRawValue(store.string(Key::noteLanguage).value_or(QString())))
        m_noteLanguage = *language;
    else
        m_noteLanguage = firstLocale.startsWith(QLatin1String("ja")) ? NoteLanguage::japanese : NoteLanguage::english;

    // Models. An Ask model falls back to the report model of its route the first time.
    m_ollamaModel = store.string(Key::ollamaModel).value_or(defaultOllamaModel());
    // Only a missing Ask key falls back to the report model. The write at the end of load makes
    // that copy permanent.
    m_ollamaAskModel = store.string(Key::ollamaAskModel).value_or(m_ollamaModel);
    m_lmStudioEndpoint = store.string(Key::lmStudioEndpoint).value_or(defaultLmStudioEndpoint());
    m_lmStudioModel = store.string(Key::lmStudioModel).value_or(QString());
    m_lmStudioAskModel = store.string(Key::lmStudioAskModel).value_or(m_lmStudioModel);
    m_openRouterModel = store.string(Key::openRouterModel).value_or(QString());
    m_openRouterAskModel = store.string(Key::openRouterAskModel).value_or(m_openRouterModel);
    // An empty or whitespace-only Codex model gives the default, unlike the other models, which
    // keep an empty text.
    const auto codexModel = [&store](const QString &key) {
        const QString trimmed = store.string(key).value_or(QString()).trimmed();
        return trimmed.isEmpty() ? defaultCodexModel() : trimmed;
    };
    m_codexAskModel = codexModel(Key::codexAskModel);
    m_codexSummaryModel = codexModel(Key::codexSummaryModel);

    // Processing and intake.
    const QVariant storedAutoProcess = store.object(Key::autoProcess);
    // A missing key, or a value stored as another type, leaves auto-processing on.
    m_autoProcess = storedAutoProcess.typeId() == QMetaType::Bool ? storedAutoProcess.toBool() : true;
    m_autoImportAirDrop = store.boolean(Key::autoImportAirDrop);
    // A missing start date becomes the load time and is not written back, so until it is set it
    // moves to each launch's time.
    m_airDropAutoImportStart = store.date(Key::airDropAutoImportStart).value_or(m_clock.now());
    m_voiceMemosBookmark = store.data(Key::voiceMemosBookmark);
    m_voiceMemosConnectionID = uuidFromText(store.string(Key::voiceMemosConnectionID));
    m_voiceMemosFolderName = store.string(Key::voiceMemosFolderName);
    m_autoImportVoiceMemos = store.boolean(Key::autoImportVoiceMemos);
    // The refresh assistance is never left running from an earlier session.
    m_autoRefreshVoiceMemos = false;
    // Also written to the store, so the stored value matches the member.
    store.setBool(Key::autoRefreshVoiceMemos, false);

    // Template and notes.
    m_summaryTemplate = SummaryTemplate::fromRawValue(store.string(Key::summaryTemplate).value_or(QString()))
                            .value_or(SummaryTemplate::general);
    // The current template's default focus, used both as the fallback and to tell the user's own
    // focus apart from it.
    const QString templateFocus = m_summaryTemplate.defaultInstructions();
    m_summaryInstructions = store.string(Key::summaryInstructions).value_or(templateFocus);
    const QString storedNoteInstructions = store.string(Key::promptInstructions).value_or(defaultPromptInstructions());

    // Earlier versions kept the user's own focus text in the template instructions only;
    // carry it over once into the general note instructions so it is not lost.
    const QString focus = store.string(Key::summaryInstructions).value_or(templateFocus).trimmed();
    // For example, under the general template a stored focus "Track budgets" that differs from its
    // default is appended on a new line after the note instructions and stored.
    // m_summaryInstructions keeps its untrimmed text.
    if (!store.boolean(Key::automaticNoteCategoriesMigrationV1) && !focus.isEmpty() && focus != templateFocus) {
        m_promptInstructions = storedNoteInstructions + QLatin1Char('\n') + focus;
        store.setObject(Key::promptInstructions, m_promptInstructions);
    } else {
        m_promptInstructions = storedNoteInstructions;
    }
    // Set unconditionally, so the carry-over is tried only on the first load that finds no flag.
    store.setBool(Key::automaticNoteCategoriesMigrationV1, true);

    // Note types and Ask.
    m_meetingNotePrompt = store.string(Key::meetingNotePrompt).value_or(defaultMeetingNotePrompt());
    m_memoNotePrompt = store.string(Key::memoNotePrompt).value_or(defaultMemoNotePrompt());
    // A missing key gives empty bytes and so an empty list.
    m_customNoteTags = noteTagRulesFromData(store.data(Key::customNoteTags).value_or(QByteArray()));
    m_askPromptInstructions = store.string(Key::askPromptInstructions).value_or(defaultAskPromptInstructions());

    // Volumes. Earlier versions approved a single recorder by name.
    if (const auto names = store.stringList(Key::automaticRecorderNames)) {
        m_automaticRecorderNames = nameSet(*names);
    } else {
        const QVariant earlierName = store.object(Key::referenceRecorderName);
        m_automaticRecorderNames = earlierName.typeId() == QMetaType::QString ? QStringList{earlierName.toString()}
                                                                               : QStringList();
        // Writing the list, even when empty, and removing the old key makes later loads take the
        // first branch.
        store.setObject(Key::automaticRecorderNames, m_automaticRecorderNames);
        store.remove(Key::referenceRecorderName);
    }
    // Normalised the same way, so duplicates left in the store collapse.
    m_ignoredVolumeNames = nameSet(store.stringList(Key::ignoredVolumeNames).value_or(QStringList()));

    // Model folders and first run.
    m_whisperModelFolder = store.string(Key::whisperModelFolder);
    m_whisperTokenizerFolder = store.string(Key::whisperTokenizerFolder);
    // Without its own key, the notice follows the earlier guided-experience flag.
    m_firstICloudSummaryNoticePending = store.contains(Key::firstICloudSummaryNoticePending)
        ? store.boolean(Key::firstICloudSummaryNoticePending)
        : store.boolean(Key::guidedExperiencePending);
    m_completedInitialSetup = store.boolean(Key::completedInitialSetup);

    // From here on the Ask models are their own settings and no longer follow the report
    // models.
    store.setObject(Key::noteLanguage, m_noteLanguage.rawValue());
    store.setObject(Key::ollamaAskModel, m_ollamaAskModel);
    store.setObject(Key::lmStudioAskModel, m_lmStudioAskModel);
    store.setObject(Key::openRouterAskModel, m_openRouterAskModel);
}

// Each setter writes its key on every assignment and notifies only on a real change.

void AppSettings::setAnalysisRoute(AnalysisRoute value)
{
    m_defaults.setObject(Key::analysisRoute, value.rawValue());
    if (assign(m_analysisRoute, value))
        emit analysisRouteChanged();
}

void AppSettings::setAskRoute(AnalysisRoute value)
{
    m_defaults.setObject(Key::askRoute, value.rawValue());
    if (assign(m_askRoute, value))
        emit askRouteChanged();
}

void AppSettings::setTranscriptionLocale(const QString &value)
{
    m_defaults.setObject(Key::transcriptionLocale, value);
    if (assign(m_transcriptionLocale, value))
        emit transcriptionLocaleChanged();
}

void AppSettings::setNoteLanguage(NoteLanguage value)
{
    m_defaults.setObject(Key::noteLanguage, value.rawValue());
    if (assign(m_noteLanguage, value))
        emit noteLanguageChanged();
}

void AppSettings::setOllamaModel(const QString &value)
{
    m_defaults.setObject(Key::ollamaModel, value);
    if (assign(m_ollamaModel, value))
        emit ollamaModelChanged();
}

void AppSettings::setOllamaAskModel(const QString &value)
{
    m_defaults.setObject(Key::ollamaAskModel, value);
    if (assign(m_ollamaAskModel, value))
        emit ollamaAskModelChanged();
}

void AppSettings::setLmStudioEndpoint(const QString &value)
{
    m_defaults.setObject(Key::lmStudioEndpoint, value);
    if (assign(m_lmStudioEndpoint, value))
        emit lmStudioEndpointChanged();
}

void AppSettings::setLmStudioModel(const QString &value)
{
    m_defaults.setObject(Key::lmStudioModel, value);
    if (assign(m_lmStudioModel, value))
        emit lmStudioModelChanged();
}

void AppSettings::setLmStudioAskModel(const QString &value)
{
    m_defaults.setObject(Key::lmStudioAskModel, value);
    if (assign(m_lmStudioAskModel, value))
        emit lmStudioAskModelChanged();
}

void AppSettings::setOpenRouterModel(const QString &value)
{
    m_defaults.setObject(Key::openRouterModel, value);
    if (assign(m_openRouterModel, value))
        emit openRouterModelChanged();
}

void AppSettings::setOpenRouterAskModel(const QString &value)
{
    m_defaults.setObject(Key::openRouterAskModel, value);
    if (assign(m_openRouterAskModel, value))
        emit openRouterAskModelChanged();
}

void AppSettings::setCodexAskModel(const QString &value)
{
    m_defaults.setObject(Key::codexAskModel, value);
    if (assign(m_codexAskModel, value))
        emit codexAskModelChanged();
}

void AppSettings::setCodexSummaryModel(const QString &value)
{
    m_defaults.setObject(Key::codexSummaryModel, value);
    if (assign(m_codexSummaryModel, value))
        emit codexSummaryModelChanged();
}

void AppSettings::setAutoProcess(bool value)
{
    m_defaults.setBool(Key::autoProcess, value);
    if (assign(m_autoProcess, value))
        emit autoProcessChanged();
}

void AppSettings::setAutoImportAirDrop(bool value)
{
    // Taken before assign changes the member. Only an off-to-on switch resets the start, so
    // setting true again keeps the earlier start.
    const bool switchedOn = value && !m_autoImportAirDrop;
    m_defaults.setBool(Key::autoImportAirDrop, value);
    if (assign(m_autoImportAirDrop, value))
        emit autoImportAirDropChanged();
    // Runs after the flag's own signal, so observers of autoImportAirDropChanged still see the
    // previous start.
    if (switchedOn)
        setAirDropAutoImportStart(m_clock.now());
}

void AppSettings::setAirDropAutoImportStart(const QDateTime &value)
{
    m_defaults.setObject(Key::airDropAutoImportStart, value);
    if (assign(m_airDropAutoImportStart, value))
        emit airDropAutoImportStartChanged();
}

void AppSettings::setVoiceMemosBookmark(const std::optional<QByteArray> &value)
{
    m_defaults.setObject(Key::voiceMemosBookmark, optionalVariant(value));
    if (assign(m_voiceMemosBookmark, value))
        emit voiceMemosBookmarkChanged();
}

void AppSettings::setVoiceMemosConnectionID(const std::optional<QUuid> &value)
{
    // Stored as upper-case dashed text, the form uuidFromText accepts on the next load.
    m_defaults.setObject(Key::voiceMemosConnectionID, value ? QVariant(uuidText(*value)) : QVariant());
    if (assign(m_voiceMemosConnectionID, value))
        emit voiceMemosConnectionIDChanged();
}

void AppSettings::setVoiceMemosFolderName(const std::optional<QString> &value)
{
    m_defaults.setObject(Key::voiceMemosFolderName, optionalVariant(value));
    if (assign(m_voiceMemosFolderName, value))
        emit voiceMemosFolderNameChanged();
}

void AppSettings::setAutoImportVoiceMemos(bool value)
{
    m_defaults.setBool(Key::autoImportVoiceMemos, value);
    if (assign(m_autoImportVoiceMemos, value))
        emit autoImportVoiceMemosChanged();
}

void AppSettings::setAutoRefreshVoiceMemos(bool value)
{
    m_defaults.setBool(Key::autoRefreshVoiceMemos, value);
    if (assign(m_autoRefreshVoiceMemos, value))
        emit autoRefreshVoiceMemosChanged();
}

void AppSettings::setSummaryTemplate(SummaryTemplate value)
{
    m_defaults.setObject(Key::summaryTemplate, value.rawValue());
    if (assign(m_summaryTemplate, value))
        emit summaryTemplateChanged();
}

void AppSettings::setSummaryInstructions(const QString &value)
{
    m_defaults.setObject(Key::summaryInstructions, value);
    if (assign(m_summaryInstructions, value))
        emit summaryInstructionsChanged();
}

void AppSettings::setPromptInstructions(const QString &value)
{
    m_defaults.setObject(Key::promptInstructions, value);
    if (assign(m_promptInstructions, value))
        emit promptInstructionsChanged();
}

void AppSettings::setMeetingNotePrompt(const QString &value)
{
    m_defaults.setObject(Key::meetingNotePrompt, value);
    if (assign(m_meetingNotePrompt, value))
        emit meetingNotePromptChanged();
}

void AppSettings::setMemoNotePrompt(const QString &value)
{
    m_defaults.setObject(Key::memoNotePrompt, value);
    if (assign(m_memoNotePrompt, value))
        emit memoNotePromptChanged();
}

void AppSettings::setCustomNoteTags(const QList<NoteTagRule> &value)
{
    // Serialised on every call, before the comparison.
    m_defaults.setObject(Key::customNoteTags, noteTagRulesData(value));
    if (assign(m_customNoteTags, value))
        emit customNoteTagsChanged();
}

void AppSettings::setAskPromptInstructions(const QString &value)
{
    m_defaults.setObject(Key::askPromptInstructions, value);
    if (assign(m_askPromptInstructions, value))
        emit askPromptInstructionsChanged();
}

void AppSettings::setAutomaticRecorderNames(const QStringList &value)
{
    // Normalised before both the write and the comparison, so a list that differs only in order or
    // duplicates emits nothing.
    const QStringList names = nameSet(value);
    m_defaults.setObject(Key::automaticRecorderNames, names);
    if (assign(m_automaticRecorderNames, names))
        emit automaticRecorderNamesChanged();
}

void AppSettings::setIgnoredVolumeNames(const QStringList &value)
{
    const QStringList names = nameSet(value);
    m_defaults.setObject(Key::ignoredVolumeNames, names);
    if (assign(m_ignoredVolumeNames, names))
        emit ignoredVolumeNamesChanged();
}

void AppSettings::setWhisperModelFolder(const std::optional<QString> &value)
{
    m_defaults.setObject(Key::whisperModelFolder, optionalVariant(value));
    if (assign(m_whisperModelFolder, value))
        emit whisperModelFolderChanged();
}

void AppSettings::setWhisperTokenizerFolder(const std::optional<QString> &value)
{
    m_defaults.setObject(Key::whisperTokenizerFolder, optionalVariant(value));
    if (assign(m_whisperTokenizerFolder, value))
        emit whisperTokenizerFolderChanged();
}

void AppSettings::setFirstICloudSummaryNoticePending(bool value)
{
    m_defaults.setBool(Key::firstICloudSummaryNoticePending, value);
    if (assign(m_firstICloudSummaryNoticePending, value))
        emit firstICloudSummaryNoticePendingChanged();
}

void AppSettings::setCompletedInitialSetup(bool value)
{
    m_defaults.setBool(Key::completedInitialSetup, value);
    if (assign(m_completedInitialSetup, value))
        emit completedInitialSetupChanged();
}

QList<NoteTagRule> AppSettings::noteTagRules() const
{
    // Built on each call from the current prompts and the custom tags.
    return NoteTagRule::offeredRules(m_meetingNotePrompt, m_memoNotePrompt, m_customNoteTags);
}

void AppSettings::approveVolumeForAutomaticImport(const QString &name)
{
    // Removing from ignored first and then adding to automatic leaves the name in exactly one
    // list. Each setter emits on its own, so an observer of the first signal may see the name in
    // neither list.
    setIgnoredVolumeNames(withoutName(m_ignoredVolumeNames, name));
    setAutomaticRecorderNames(withName(m_automaticRecorderNames, name));
}

void AppSettings::ignoreVolume(const QString &name)
{
    // The reverse move; here an observer of the first signal may see the name in both lists.
    setIgnoredVolumeNames(withName(m_ignoredVolumeNames, name));
    setAutomaticRecorderNames(withoutName(m_automaticRecorderNames, name));
}

bool AppSettings::isAutomaticVolume(const QString &name) const
{
    // An ignored name is never automatic, even if it is also approved.
    return containsName(m_automaticRecorderNames, name) && !containsName(m_ignoredVolumeNames, name);
}

void AppSettings::connectVoiceMemosFolder(const QString &folderPath)
{
    // Created before any setter runs, so a throw leaves every setting as it was.
    const QByteArray bookmark = FolderBookmark::create(folderPath);

    // Auto-import is switched off on every connection, including when the same folder is connected
    // again.
    setAutoImportVoiceMemos(false);

    std::optional<QString> previousFolder;
    if (m_voiceMemosBookmark) {
        // A stored bookmark that no longer resolves counts as a different folder.
        if (const auto resolved = FolderBookmark::resolve(*m_voiceMemosBookmark))
            previousFolder = canonicalFolder(resolved->path);
    }
    // A new identity starts a new baseline of known recordings; the same folder keeps its own.
    if (!previousFolder || *previousFolder != canonicalFolder(folderPath) || !m_voiceMemosConnectionID)
        setVoiceMemosConnectionID(QUuid::createUuid());

    // The name is the last path part after cleaning, so "/data/Memos/" gives "Memos".
    setVoiceMemosFolderName(QFileInfo(QDir::cleanPath(folderPath)).fileName());
    setVoiceMemosBookmark(bookmark);
}

void AppSettings::disconnectVoiceMemosFolder()
{
    // Clearing the connection ID means a later connectVoiceMemosFolder creates a new identity,
    // even for the same folder.
    setAutoRefreshVoiceMemos(false);
    setAutoImportVoiceMemos(false);
    setVoiceMemosBookmark(std::nullopt);
    setVoiceMemosConnectionID(std::nullopt);
    setVoiceMemosFolderName(std::nullopt);
}

} // namespace corvel
