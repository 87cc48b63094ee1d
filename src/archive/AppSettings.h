/*
 * Declares AppSettings, a QObject whose settings are Qt properties with a getter, a setter and a
 * change signal. Each property is backed by a member that load fills from the UserDefaults store.
 * The corvel value types AnalysisRoute, NoteLanguage, SummaryTemplate and NoteTagRule appear in
 * the properties by their qualified names. Besides the single setters, some operations combine
 * several of them: the volume methods move a name between the automatic and ignored sets, and the
 * Voice Memos methods set or clear the bookmark, connection identity, folder name and auto-import
 * together. Their signals therefore arrive one after another.
 */
#pragma once

#include "archive/AnalysisRoute.h"
#include "archive/NoteLanguage.h"
#include "archive/NoteTagRule.h"
#include "archive/SummaryTemplate.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace corvel {

class Clock;
class UserDefaults;

// The user's settings. Every setting is a property: assigning one updates it, writes its key
// to the defaults store at once (also when the value is the same) and notifies observers.
// Construction reads every key with its default and converts what earlier versions left in
// the store. Main thread only.
class AppSettings : public QObject
{
    Q_OBJECT

    Q_PROPERTY(corvel::AnalysisRoute analysisRoute READ analysisRoute WRITE setAnalysisRoute NOTIFY analysisRouteChanged)
    Q_PROPERTY(corvel::AnalysisRoute askRoute READ askRoute WRITE setAskRoute NOTIFY askRouteChanged)
    Q_PROPERTY(QString transcriptionLocale READ transcriptionLocale WRITE setTranscriptionLocale NOTIFY transcriptionLocaleChanged)
    Q_PROPERTY(corvel::NoteLanguage noteLanguage READ noteLanguage WRITE setNoteLanguage NOTIFY noteLanguageChanged)
    Q_PROPERTY(QString ollamaModel READ ollamaModel WRITE setOllamaModel NOTIFY ollamaModelChanged)
    Q_PROPERTY(QString ollamaAskModel READ ollamaAskModel WRITE setOllamaAskModel NOTIFY ollamaAskModelChanged)
    Q_PROPERTY(QString lmStudioEndpoint READ lmStudioEndpoint WRITE setLmStudioEndpoint NOTIFY lmStudioEndpointChanged)
    Q_PROPERTY(QString lmStudioModel READ lmStudioModel WRITE setLmStudioModel NOTIFY lmStudioModelChanged)
    Q_PROPERTY(QString lmStudioAskModel READ lmStudioAskModel WRITE setLmStudioAskModel NOTIFY lmStudioAskModelChanged)
    Q_PROPERTY(QString openRouterModel READ openRouterModel WRITE setOpenRouterModel NOTIFY openRouterModelChanged)
    Q_PROPERTY(QString openRouterAskModel READ openRouterAskModel WRITE setOpenRouterAskModel NOTIFY openRouterAskModelChanged)
    Q_PROPERTY(QString codexAskModel READ codexAskModel WRITE setCodexAskModel NOTIFY codexAskModelChanged)
    Q_PROPERTY(QString codexSummaryModel READ codexSummaryModel WRITE setCodexSummaryModel NOTIFY codexSummaryModelChanged)
    Q_PROPERTY(bool autoProcess READ autoProcess WRITE setAutoProcess NOTIFY autoProcessChanged)
    Q_PROPERTY(bool autoImportAirDrop READ autoImportAirDrop WRITE setAutoImportAirDrop NOTIFY autoImportAirDropChanged)
    Q_PROPERTY(QDateTime airDropAutoImportStart READ airDropAutoImportStart WRITE setAirDropAutoImportStart NOTIFY airDropAutoImportStartChanged)
    Q_PROPERTY(std::optional<QByteArray> voiceMemosBookmark READ voiceMemosBookmark WRITE setVoiceMemosBookmark NOTIFY voiceMemosBookmarkChanged)
    Q_PROPERTY(std::optional<QUuid> voiceMemosConnectionID READ voiceMemosConnectionID WRITE setVoiceMemosConnectionID NOTIFY voiceMemosConnectionIDChanged)
    Q_PROPERTY(std::optional<QString> voiceMemosFolderName READ voiceMemosFolderName WRITE setVoiceMemosFolderName NOTIFY voiceMemosFolderNameChanged)
    Q_PROPERTY(bool autoImportVoiceMemos READ autoImportVoiceMemos WRITE setAutoImportVoiceMemos NOTIFY autoImportVoiceMemosChanged)
    Q_PROPERTY(bool autoRefreshVoiceMemos READ autoRefreshVoiceMemos WRITE setAutoRefreshVoiceMemos NOTIFY autoRefreshVoiceMemosChanged)
    Q_PROPERTY(corvel::SummaryTemplate summaryTemplate READ summaryTemplate WRITE setSummaryTemplate NOTIFY summaryTemplateChanged)
    Q_PROPERTY(QString summaryInstructions READ summaryInstructions WRITE setSummaryInstructions NOTIFY summaryInstructionsChanged)
    Q_PROPERTY(QString promptInstructions READ promptInstructions WRITE setPromptInstructions NOTIFY promptInstructionsChanged)
    Q_PROPERTY(QString meetingNotePrompt READ meetingNotePrompt WRITE setMeetingNotePrompt NOTIFY meetingNotePromptChanged)
    Q_PROPERTY(QString memoNotePrompt READ memoNotePrompt WRITE setMemoNotePrompt NOTIFY memoNotePromptChanged)
    Q_PROPERTY(QList<corvel::NoteTagRule> customNoteTags READ customNoteTags WRITE setCustomNoteTags NOTIFY customNoteTagsChanged)
    Q_PROPERTY(QString askPromptInstructions READ askPromptInstructions WRITE setAskPromptInstructions NOTIFY askPromptInstructionsChanged)
    Q_PROPERTY(QStringList automaticRecorderNames READ automaticRecorderNames WRITE setAutomaticRecorderNames NOTIFY automaticRecorderNamesChanged)
    Q_PROPERTY(QStringList ignoredVolumeNames READ ignoredVolumeNames WRITE setIgnoredVolumeNames NOTIFY ignoredVolumeNamesChanged)
    Q_PROPERTY(std::optional<QString> whisperModelFolder READ whisperModelFolder WRITE setWhisperModelFolder NOTIFY whisperModelFolderChanged)
    Q_PROPERTY(std::optional<QString> whisperTokenizerFolder READ whisperTokenizerFolder WRITE setWhisperTokenizerFolder NOTIFY whisperTokenizerFolderChanged)
    Q_PROPERTY(bool firstICloudSummaryNoticePending READ firstICloudSummaryNoticePending WRITE setFirstICloudSummaryNoticePending NOTIFY firstICloudSummaryNoticePendingChanged)
    Q_PROPERTY(bool completedInitialSetup READ completedInitialSetup WRITE setCompletedInitialSetup NOTIFY completedInitialSetupChanged)

public:
    // Reads and converts the stored settings. `clock` gives the current time for the AirDrop
    // start; both must outlive the object.
    explicit AppSettings(UserDefaults &defaults, Clock &clock, QObject *parent = nullptr);
    // Same as above, with the system clock.
    explicit AppSettings(UserDefaults &defaults, QObject *parent = nullptr);

    // The fixed texts the settings fall back to.
    static QString defaultPromptInstructions();
    // The meeting and memo defaults are SummaryTemplate's default instructions for those
    // templates.
    static QString defaultMeetingNotePrompt();
    static QString defaultMemoNotePrompt();
    static QString defaultAskPromptInstructions();
    // A loopback address, so by default the LM Studio route talks to this machine.
    static QString defaultLmStudioEndpoint();
    // The fallback when no Ollama model is stored; the Ask model then copies it.
    static QString defaultOllamaModel();
    // Used when a stored Codex model is missing or blank.
    static QString defaultCodexModel();

    // The store itself, by reference. Writes made through it bypass the properties and their
    // signals.
    UserDefaults &defaults() const { return m_defaults; }

    // lmStudio when the key is missing or unknown, and transcriptOnly for the retired route.
    AnalysisRoute analysisRoute() const { return m_analysisRoute; }
    // load never yields transcriptOnly here; setAskRoute stores whatever value it gets.
    AnalysisRoute askRoute() const { return m_askRoute; }
    // After load, either "auto" or a NoteLanguage recording locale; the setter stores any text as
    // given.
    QString transcriptionLocale() const { return m_transcriptionLocale; }
    // Without a stored value, it follows the first stored locale: Japanese for a "ja" locale,
    // otherwise English.
    NoteLanguage noteLanguage() const { return m_noteLanguage; }
    QString ollamaModel() const { return m_ollamaModel; }
    // Each Ask model starts as a copy of its route's report model and is stored separately from
    // then on.
    QString ollamaAskModel() const { return m_ollamaAskModel; }
    QString lmStudioEndpoint() const { return m_lmStudioEndpoint; }
    // Empty until set; there is no default model.
    QString lmStudioModel() const { return m_lmStudioModel; }
    QString lmStudioAskModel() const { return m_lmStudioAskModel; }
    QString openRouterModel() const { return m_openRouterModel; }
    QString openRouterAskModel() const { return m_openRouterAskModel; }
    // Never empty after load, because a blank stored value gives defaultCodexModel.
    QString codexAskModel() const { return m_codexAskModel; }
    QString codexSummaryModel() const { return m_codexSummaryModel; }
    // On when never stored.
    bool autoProcess() const { return m_autoProcess; }
    bool autoImportAirDrop() const { return m_autoImportAirDrop; }
    // Set to now when the AirDrop switch goes from off to on, and to the load time when never
    // stored.
    QDateTime airDropAutoImportStart() const { return m_airDropAutoImportStart; }
    // Bytes from FolderBookmark::create for the connected folder; nullopt when no folder is
    // connected.
    std::optional<QByteArray> voiceMemosBookmark() const { return m_voiceMemosBookmark; }
    // Identity of the current folder connection. A new one is made when a different folder is
    // connected, and it is cleared on disconnect.
    std::optional<QUuid> voiceMemosConnectionID() const { return m_voiceMemosConnectionID; }
    // The last path part of the connected folder.
    std::optional<QString> voiceMemosFolderName() const { return m_voiceMemosFolderName; }
    bool autoImportVoiceMemos() const { return m_autoImportVoiceMemos; }
    // Always false after load, whatever was stored.
    bool autoRefreshVoiceMemos() const { return m_autoRefreshVoiceMemos; }
    SummaryTemplate summaryTemplate() const { return m_summaryTemplate; }
    // Falls back to the current template's default instructions.
    QString summaryInstructions() const { return m_summaryInstructions; }
    // General note instructions; they may carry the earlier template focus appended on its own
    // line.
    QString promptInstructions() const { return m_promptInstructions; }
    // The meeting and memo prompts fall back to the templates' defaults and feed noteTagRules.
    QString meetingNotePrompt() const { return m_meetingNotePrompt; }
    QString memoNotePrompt() const { return m_memoNotePrompt; }
    // Only the user's own types; noteTagRules adds Meeting and Memo.
    QList<NoteTagRule> customNoteTags() const { return m_customNoteTags; }
    QString askPromptInstructions() const { return m_askPromptInstructions; }
    // Sets of volume names, held in ascending order; names that differ only in their
    // Unicode composition count as one.
    QStringList automaticRecorderNames() const { return m_automaticRecorderNames; }
    QStringList ignoredVolumeNames() const { return m_ignoredVolumeNames; }
    // nullopt when never chosen.
    std::optional<QString> whisperModelFolder() const { return m_whisperModelFolder; }
    std::optional<QString> whisperTokenizerFolder() const { return m_whisperTokenizerFolder; }
    // When never stored, it takes the value of the earlier guided-experience flag.
    bool firstICloudSummaryNoticePending() const { return m_firstICloudSummaryNoticePending; }
    bool completedInitialSetup() const { return m_completedInitialSetup; }

    void setAnalysisRoute(AnalysisRoute value);
    void setAskRoute(AnalysisRoute value);
    void setTranscriptionLocale(const QString &value);
    void setNoteLanguage(NoteLanguage value);
    void setOllamaModel(const QString &value);
    void setOllamaAskModel(const QString &value);
    void setLmStudioEndpoint(const QString &value);
    void setLmStudioModel(const QString &value);
    void setLmStudioAskModel(const QString &value);
    void setOpenRouterModel(const QString &value);
    void setOpenRouterAskModel(const QString &value);
    void setCodexAskModel(const QString &value);
    void setCodexSummaryModel(const QString &value);
    void setAutoProcess(bool value);
    // Switching it on sets the start time to now, so files that were already waiting in
    // Downloads are not imported.
    void setAutoImportAirDrop(bool value);
    // setAutoImportAirDrop calls it on each off-to-on switch.
    void setAirDropAutoImportStart(const QDateTime &value);
    void setVoiceMemosBookmark(const std::optional<QByteArray> &value);
    // Stored as upper-case dashed text; nullopt is passed to the store as an invalid QVariant.
    void setVoiceMemosConnectionID(const std::optional<QUuid> &value);
    void setVoiceMemosFolderName(const std::optional<QString> &value);
    // connectVoiceMemosFolder and disconnectVoiceMemosFolder both turn it off.
    void setAutoImportVoiceMemos(bool value);
    // Reset to false at every launch, whatever this stores.
    void setAutoRefreshVoiceMemos(bool value);
    void setSummaryTemplate(SummaryTemplate value);
    void setSummaryInstructions(const QString &value);
    void setPromptInstructions(const QString &value);
    void setMeetingNotePrompt(const QString &value);
    void setMemoNotePrompt(const QString &value);
    // Stored as one compact JSON array; on load, a single unreadable entry drops the whole list.
    void setCustomNoteTags(const QList<NoteTagRule> &value);
    void setAskPromptInstructions(const QString &value);
    // The list is reduced to a sorted set before it is stored; when two spellings of one name are
    // given, the first is kept.
    void setAutomaticRecorderNames(const QStringList &value);
    void setIgnoredVolumeNames(const QStringList &value);
    void setWhisperModelFolder(const std::optional<QString> &value);
    void setWhisperTokenizerFolder(const std::optional<QString> &value);
    void setFirstICloudSummaryNoticePending(bool value);
    void setCompletedInitialSetup(bool value);

    // The note types offered to the report writer: Meeting and Memo with the current
    // prompts, then the usable custom types.
    QList<NoteTagRule> noteTagRules() const;

    // Moves the name from the ignored set to the automatic set.
    void approveVolumeForAutomaticImport(const QString &name);
    // Moves the name from the automatic set to the ignored set.
    void ignoreVolume(const QString &name);
    // True only for a name that is in the automatic set and not in the ignored set, compared as
    // those sets compare names.
    bool isAutomaticVolume(const QString &name) const;

    // Remembers the folder the user chose as the Voice Memos folder. Throws
    // FolderBookmarkError, with nothing changed, when the folder cannot be bookmarked.
    void connectVoiceMemosFolder(const QString &folderPath);
    // Forgets the folder; the archive's files of that connection stay.
    void disconnectVoiceMemosFolder();

signals:
    // One signal per property, emitted by its setter only on a real change; load emits none.
    void analysisRouteChanged();
    void askRouteChanged();
    void transcriptionLocaleChanged();
    void noteLanguageChanged();
    void ollamaModelChanged();
    void ollamaAskModelChanged();
    void lmStudioEndpointChanged();
    void lmStudioModelChanged();
    void lmStudioAskModelChanged();
    void openRouterModelChanged();
    void openRouterAskModelChanged();
    void codexAskModelChanged();
    void codexSummaryModelChanged();
    void autoProcessChanged();
    void autoImportAirDropChanged();
    void airDropAutoImportStartChanged();
    void voiceMemosBookmarkChanged();
    void voiceMemosConnectionIDChanged();
    void voiceMemosFolderNameChanged();
    void autoImportVoiceMemosChanged();
    void autoRefreshVoiceMemosChanged();
    void summaryTemplateChanged();
    void summaryInstructionsChanged();
    void promptInstructionsChanged();
    void meetingNotePromptChanged();
    void memoNotePromptChanged();
    void customNoteTagsChanged();
    void askPromptInstructionsChanged();
    void automaticRecorderNamesChanged();
    void ignoredVolumeNamesChanged();
    void whisperModelFolderChanged();
    void whisperTokenizerFolderChanged();
    void firstICloudSummaryNoticePendingChanged();
    void completedInitialSetupChanged();

private:
    // Called once, from the constructor.
    void load();

    // Held by reference and not owned.
    UserDefaults &m_defaults;
    Clock &m_clock;

    // load keeps these initialisers when a route key is missing.
    AnalysisRoute m_analysisRoute = AnalysisRoute::lmStudio;
    AnalysisRoute m_askRoute = AnalysisRoute::lmStudio;
    QString m_transcriptionLocale;
    // Replaced on every load, which always derives a language.
    NoteLanguage m_noteLanguage = NoteLanguage::english;
    QString m_ollamaModel;
    QString m_ollamaAskModel;
    QString m_lmStudioEndpoint;
    QString m_lmStudioModel;
    QString m_lmStudioAskModel;
    QString m_openRouterModel;
    QString m_openRouterAskModel;
    QString m_codexAskModel;
    QString m_codexSummaryModel;
    bool m_autoProcess = true;
    bool m_autoImportAirDrop = false;
    // Always holds a time after load, because a missing key falls back to the clock.
    QDateTime m_airDropAutoImportStart;
    std::optional<QByteArray> m_voiceMemosBookmark;
    // load accepts only the dashed 36-character text; any other stored form leaves it empty.
    std::optional<QUuid> m_voiceMemosConnectionID;
    std::optional<QString> m_voiceMemosFolderName;
    bool m_autoImportVoiceMemos = false;
    bool m_autoRefreshVoiceMemos = false;
    SummaryTemplate m_summaryTemplate = SummaryTemplate::general;
    QString m_summaryInstructions;
    QString m_promptInstructions;
    QString m_meetingNotePrompt;
    QString m_memoNotePrompt;
    QList<NoteTagRule> m_customNoteTags;
    QString m_askPromptInstructions;
    // approveVolumeForAutomaticImport and ignoreVolume leave a name in only one of these two
    // lists.
    QStringList m_automaticRecorderNames;
    QStringList m_ignoredVolumeNames;
    std::optional<QString> m_whisperModelFolder;
    std::optional<QString> m_whisperTokenizerFolder;
    bool m_firstICloudSummaryNoticePending = false;
    bool m_completedInitialSetup = false;
};

} // namespace corvel
