/*
 * Builds a throwaway environment for one test: a temporary root holding bin, home and runtime
 * folders, a copy of the fake codex script in bin, and CODEX_HOME and XDG_RUNTIME_DIR pointed into
 * that root. Tests steer the script by writing scenario.json with setScenario and a model cache
 * with writeModelCache, then run the code under test through tool(). Afterwards they read
 * records.jsonl back, parsed one JSON object per line and filtered by its "event" member. The
 * destructor restores both variables, and QTemporaryDir removes the folder. isValid stays false if
 * any setup step fails, and every such failure happens before either variable is changed.
 */
#include "FakeCodex.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

namespace {

// The path is fixed when the tests are compiled, so the script is always copied from the source
// tree and not from the build folder.
QString sourceScript()
{
    return QStringLiteral(CORVEL_SOURCE_DIR "/tests/support/fake-codex/codex");
}

} // namespace

// Both variables are saved before anything is changed, so the destructor can put back whatever the
// test process started with.
FakeCodex::FakeCodex()
    : m_savedHome(qgetenv("CODEX_HOME"))
    , m_savedRuntime(qgetenv("XDG_RUNTIME_DIR"))
{
    // An invalid temporary folder leaves m_valid false and the environment untouched.
    if (!m_root.isValid())
        return;
    QDir root(m_root.path());
    if (!root.mkpath(QStringLiteral("bin")) || !root.mkpath(QStringLiteral("home")) || !root.mkpath(QStringLiteral("runtime")))
        return;
    // Owner-only access (0700) on the runtime folder, as expected of an XDG_RUNTIME_DIR.
    QFile::setPermissions(root.filePath(QStringLiteral("runtime")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (!QFile::copy(sourceScript(), root.filePath(QStringLiteral("bin/codex"))))
        return;
    qputenv("CODEX_HOME", QFile::encodeName(homeFolder()));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(root.filePath(QStringLiteral("runtime"))));
    // Writing an empty scenario ensures scenario.json exists before the first run, even for tests
    // that never call setScenario.
    setScenario({});
    m_valid = true;
}

// A variable that was set but empty before the test ends up unset, because an empty saved value
// cannot be told apart from a missing one.
FakeCodex::~FakeCodex()
{
    if (m_savedHome.isEmpty())
        qunsetenv("CODEX_HOME");
    else
        qputenv("CODEX_HOME", m_savedHome);
    if (m_savedRuntime.isEmpty())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", m_savedRuntime);
}

// The fake bin folder comes first, so its codex is found before any real one in the default
// folders.
corvel::CodexTool FakeCodex::tool() const
{
    return corvel::CodexTool(QStringList{binFolder()} + corvel::CodexTool::defaultSearchFolders());
}

QString FakeCodex::binFolder() const
{
    return m_root.filePath(QStringLiteral("bin"));
}

QString FakeCodex::homeFolder() const
{
    return m_root.filePath(QStringLiteral("home"));
}

QString FakeCodex::privateBase() const
{
    // The code under test is expected to create its run folders here and remove them again;
    // leftoverFolders lists whatever remains.
    return m_root.filePath(QStringLiteral("runtime/corvel"));
}

void FakeCodex::setScenario(const QJsonObject &scenario)
{
    // Truncating means each call replaces the previous scenario completely; a failed open is
    // ignored silently.
    QFile file(QDir(binFolder()).filePath(QStringLiteral("scenario.json")));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QJsonDocument(scenario).toJson());
}

void FakeCodex::writeModelCache(const QByteArray &bytes)
{
    QFile file(QDir(homeFolder()).filePath(QStringLiteral("models_cache.json")));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

QList<QJsonObject> FakeCodex::records() const
{
    QList<QJsonObject> result;
    // A missing file, meaning nothing was started yet, gives an empty list.
    QFile file(QDir(binFolder()).filePath(QStringLiteral("records.jsonl")));
    if (!file.open(QIODevice::ReadOnly))
        return result;
    // Blank lines, such as the one after the final newline, are skipped; a line that is not valid
    // JSON still adds an empty object.
    for (const QByteArray &line : file.readAll().split('\n'))
        if (!line.isEmpty())
            result << QJsonDocument::fromJson(line).object();
    return result;
}

// A record without an "event" member compares as an empty string and matches only an empty event
// name.
QList<QJsonObject> FakeCodex::records(const QString &event) const
{
    QList<QJsonObject> result;
    for (const QJsonObject &record : records())
        if (record.value(QStringLiteral("event")).toString() == event)
            result << record;
    return result;
}

QList<QStringList> FakeCodex::invocations() const
{
    QList<QStringList> result;
    for (const QJsonObject &start : records(QStringLiteral("start"))) {
        QStringList arguments;
        // A non-string argument becomes an empty string.
        for (const QJsonValue &argument : start.value(QStringLiteral("argv")).toArray())
            arguments << argument.toString();
        result << arguments;
    }
    return result;
}

QJsonArray FakeCodex::received() const
{
    QJsonArray result;
    for (const QJsonObject &record : records(QStringLiteral("received")))
        result.append(record.value(QStringLiteral("message")));
    return result;
}

QStringList FakeCodex::leftoverFolders() const
{
    // Hidden entries are included so dot-files count as leftovers; a missing base gives an empty
    // list.
    return QDir(privateBase()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

QJsonObject FakeCodex::exitWith(int code, const QString &standardOutput, const QString &standardError)
{
    // Builds a scenario step with an exit code and both output streams; used for the login_status,
    // version and exec steps.
    return {{QStringLiteral("exit"), code}, {QStringLiteral("stdout"), standardOutput}, {QStringLiteral("stderr"), standardError}};
}
