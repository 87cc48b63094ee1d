/*
 * Drives the helper's worker mode end to end: each test writes a fixture archive, sends
 * newline-framed JSON-RPC requests to the helper, and compares the reply lines it prints. The
 * anonymous-namespace helpers build requests (request, toolCall) and take replies apart
 * (parseObject, toolOutcome, titles). Golden files hold exact expected bytes. TestMcpWorker writes
 * one shared six-recording archive in initTestCase, and most tests read it. Tests that need an
 * empty, broken, single-title or relocated archive build their own FixtureArchive or temporary
 * folder and pass it to runWorker or runHelper.
 */
#include "FixtureArchive.h"
#include "HelperRun.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {

// Fixed identifiers, upper case as stored in the index; several tests send them lower-cased to
// check that the lookup ignores case while the reply keeps the stored spelling.
const QString idA = QStringLiteral("0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3");
const QString idB = QStringLiteral("1B2C3D4E-5F6A-4B7C-8D9E-0F1A2B3C4D5E");
// The hidden recording's transcript and summary both contain "budget", so any search or lookup
// that returned it would show up in the budget cases.
const QString idHidden = QStringLiteral("2C3D4E5F-6A7B-4C8D-9E0F-1A2B3C4D5E6F");
const QString idD = QStringLiteral("3D4E5F6A-7B8C-4D9E-8F0A-2B3C4D5E6F7A");
const QString idE = QStringLiteral("4E5F6A7B-8C9D-4E0F-8A1B-3C4D5E6F7A8B");
const QString idF = QStringLiteral("5F6A7B8C-9D0E-4F1A-8B2C-4D5E6F7A8B9C");

// Six recordings: one hidden, two sharing a time, one stored out of date order with an offset
// time, decomposed (NFD) spellings in a title and an owner, a slash in a title.
QJsonArray standardRecordings()
{
    // A carries a transcript and a full report: two action items (the second with no owner or
    // due), a decision, a risk-like entry and an open question; the owner is spelled with a
    // combining accent.
    QJsonObject a = FixtureArchive::recording(idA, QStringLiteral("Café planning / Q2"),
                                              QStringLiteral("2025-03-26T09:15:00Z"));
    a.insert(QStringLiteral("transcript"),
             FixtureArchive::transcript(QStringLiteral("We went through the roadmap and the hiring plan.")));
    a.insert(QStringLiteral("summary"),
             FixtureArchive::summary(
                 QStringLiteral("Planning for the second quarter."),
                 QJsonArray{QJsonObject{{QStringLiteral("task"), QStringLiteral("Draft the budget memo")},
                                        {QStringLiteral("owner"), QStringLiteral("Rene\u0301e")},
                                        {QStringLiteral("due"), QStringLiteral("2025-04-01")}},
                            QJsonObject{{QStringLiteral("task"), QStringLiteral("Book the room")}}},
                 {QStringLiteral("Hiring two engineers")}, {QStringLiteral("Ship in June")},
                 {QStringLiteral("Who owns QA?")}));

    // B has a transcript but no summary, which covers the case of a transcript match whose record
    // has no generated notes.
    QJsonObject b = FixtureArchive::recording(idB, QStringLiteral("Straße walk"), QStringLiteral("2025-03-25T08:00:00Z"),
                                              QStringLiteral("transcribed"));
    b.insert(QStringLiteral("transcript"),
             FixtureArchive::transcript(QStringLiteral("Thinking about the budget for the garden.")));

    QJsonObject hidden = FixtureArchive::recording(idHidden, QStringLiteral("Hidden budget talk"),
                                                   QStringLiteral("2025-03-27T12:00:00Z"));
    // Setting hiddenAt is what marks this recording as hidden; it is also the newest by
    // recordedAt, so a listing that ignored the mark would put it first.
    hidden.insert(QStringLiteral("hiddenAt"), QStringLiteral("2025-03-27T13:00:00Z"));
    hidden.insert(QStringLiteral("transcript"), FixtureArchive::transcript(QStringLiteral("budget budget")));
    hidden.insert(QStringLiteral("summary"), FixtureArchive::summary(QStringLiteral("The budget, hidden.")));

    // D and E share one recordedAt, so the expected lists check that equal times keep the index
    // order, D before E.
    const QJsonObject d = FixtureArchive::recording(idD, QStringLiteral("Weekly sync"),
                                                    QStringLiteral("2025-03-20T10:00:00Z"), QStringLiteral("imported"));
    const QJsonObject e = FixtureArchive::recording(idE, QStringLiteral("Weekly review"),
                                                    QStringLiteral("2025-03-20T10:00:00Z"), QStringLiteral("imported"));

    // F's time carries a +02:00 offset, which is 05:00Z; it still sorts newest because
    // 2025-03-28T05:00Z is after A's 2025-03-26T09:15Z.
    QJsonObject f = FixtureArchive::recording(idF, QStringLiteral("Re\u0301sume\u0301 draft"),
                                              QStringLiteral("2025-03-28T07:00:00+02:00"));
    f.insert(QStringLiteral("transcript"), FixtureArchive::transcript(QStringLiteral("Notes written at the café.")));
    f.insert(QStringLiteral("summary"),
             FixtureArchive::summary(QStringLiteral("Résumé reviewed."),
                                     QJsonArray{QJsonObject{{QStringLiteral("task"), QStringLiteral("Send it")},
                                                            {QStringLiteral("owner"), QStringLiteral("Sam")},
                                                            {QStringLiteral("due"), QJsonValue::Null}}}));

    // Stored out of date order with the hidden one first, so the expected order in results can
    // only come from sorting by instant, not from the file.
    return QJsonArray{hidden, a, b, d, e, f};
}

// Frames one request per line: compact JSON with no inner newlines, followed by a single line
// feed, which is how the worker is fed.
QByteArray request(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

// Builds a tools/call request; an Undefined arguments value leaves the member out entirely, which
// differs from sending arguments as null (rejected by the validation cases).
QByteArray toolCall(const QString &name, const QJsonValue &arguments = QJsonValue::Undefined, int id = 1)
{
    QJsonObject params{{QStringLiteral("name"), name}};
    if (!arguments.isUndefined())
        params.insert(QStringLiteral("arguments"), arguments);
    return request(QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                               {QStringLiteral("id"), id},
                               {QStringLiteral("method"), QStringLiteral("tools/call")},
                               {QStringLiteral("params"), params}});
}

// Warns with at most the first 400 bytes when the bytes are not a JSON object, then returns
// document.object(), which is empty in that case, so the caller's comparison fails instead of
// crashing.
QJsonObject parseObject(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        qWarning("not a JSON object: %s", bytes.left(400).constData());
    return document.object();
}

// The reply's tool result: its one text item, and whether it is marked as an error.
struct ToolOutcome
{
    QString text;
    bool isError = false;
    // The text item is itself JSON; payload parses it into the tool's result object.
    QJsonObject payload() const { return parseObject(text.toUtf8()); }
};

// Expects exactly one reply line; on any other count it warns and returns a default outcome with
// empty text and isError false, which makes the caller's later checks fail.
ToolOutcome toolOutcome(const HelperRun &run)
{
    const QList<QByteArray> lines = run.lines();
    if (lines.size() != 1) {
        qWarning("expected one reply line, got %lld: %s", static_cast<long long>(lines.size()), run.out.left(400).constData());
        return {};
    }
    // Digs out result.content and checks it holds one item of type "text" before reading its text
    // and the isError flag.
    const QJsonObject result = parseObject(lines.first()).value(QStringLiteral("result")).toObject();
    const QJsonArray content = result.value(QStringLiteral("content")).toArray();
    if (content.size() != 1 || content.first()[QStringLiteral("type")] != QStringLiteral("text"))
        qWarning("unexpected tool result: %s", lines.first().left(400).constData());
    return {content.first()[QStringLiteral("text")].toString(), result.value(QStringLiteral("isError")).toBool()};
}

QStringList titles(const QJsonArray &items)
{
    QStringList list;
    for (const QJsonValue &item : items)
        list << item[QStringLiteral("title")].toString().normalized(QString::NormalizationForm_C);
    return list;
}

// CORVEL_TEST_DATA_DIR is a build-time string literal pasted before "/golden/"; a missing golden
// file stops the whole run with qFatal rather than failing one test.
QByteArray readGolden(const QString &name)
{
    QFile file(QStringLiteral(CORVEL_TEST_DATA_DIR "/golden/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing golden file %s", qPrintable(name));
    return file.readAll();
}

// Every archive-level failure text starts with this prefix; tests check the prefix and then either
// the exact tail or a fragment of it.
const QString unavailablePrefix = QStringLiteral("Corvel library is unavailable: ");

} // namespace

class TestMcpWorker : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void ignoresLinesThatAreNotRequests();
    void echoesTheRequestId_data();
    void echoesTheRequestId();
    void answersEachMethod();
    void toolListMatchesGolden();

    void rejectsInvalidArgumentsBeforeReadingTheArchive_data();
    void rejectsInvalidArgumentsBeforeReadingTheArchive();
    void reportsUnusableArchives_data();
    void reportsUnusableArchives();
    void reportsUnknownToolsAfterReadingTheArchive();

    void listsVisibleRecordingsNewestFirst();
    void getsOneRecordingInFull();
    void getRecordingMatchesGolden();
    void hidesHiddenAndUnknownRecordings_data();
    void hidesHiddenAndUnknownRecordings();
    void searches_data();
    void searches();
    void searchResultsCarryTheRightMembers();
    void foldsCaseByTheUsersLocale_data();
    void foldsCaseByTheUsersLocale();
    void answersFromAnEmptyArchive();
    void findsTheArchiveFromTheEnvironment_data();
    void findsTheArchiveFromTheEnvironment();

private:
    // Written once in initTestCase with standardRecordings and shared by every test that reads
    // archive.root(), so tests must not change it.
    FixtureArchive archive;
};

void TestMcpWorker::initTestCase()
{
    // Case folding follows the user's locale; pin one so the run does not depend on the machine.
    qputenv("LC_ALL", "en_US.UTF-8");
    // Runs after LC_ALL is set, before any test, so all tests that read the shared archive see the
    // same six recordings.
    archive.writeIndex(standardRecordings());
}

void TestMcpWorker::ignoresLinesThatAreNotRequests()
{
    // Only the last two lines are requests: blank lines, non-objects, an object without a method,
    // a non-string method and an unterminated object are all skipped without any reply, and the
    // final line needs no trailing line feed.
    const QByteArray input = "\n"
                             "   \n"
                             "[1,2]\n"
                             "42\n"
                             "\"initialize\"\n"
                             "{\"id\":5}\n"
                             "{\"id\":6,\"method\":7}\n"
                             "{\"id\":7,\"method\":\"ping\"\n" // unterminated object
                             "{\"id\":\"\xff-x\",\"method\":\"ping\"}\r\n"
                             "{\"id\":8,\"method\":\"ping\"}"; // no final line feed
    const HelperRun run = runWorker(archive.root(), input);
    VERIFY_CLEAN(run);
    // The 0xFF byte inside the string id is echoed as the UTF-8 replacement character, and the CR
    // before the line feed does not stop the line from being read; ping answers with an empty
    // result.
    QCOMPARE(run.lines(), (QList<QByteArray>{"{\"id\":\"\xEF\xBF\xBD-x\",\"jsonrpc\":\"2.0\",\"result\":{}}",
                                             "{\"id\":8,\"jsonrpc\":\"2.0\",\"result\":{}}"}));
}

void TestMcpWorker::echoesTheRequestId_data()
{
    QTest::addColumn<QByteArray>("id");
    QTest::addColumn<QByteArray>("echoed");
    QTest::newRow("string") << QByteArray("\"req-1\"") << QByteArray("\"req-1\"");
    QTest::newRow("string with escapes") << QByteArray("\"a/b\\\"c\\u0001\\té\"") << QByteArray("\"a\\/b\\\"c\\u0001\\té\"");
    QTest::newRow("integer") << QByteArray("7") << QByteArray("7");
    QTest::newRow("negative") << QByteArray("-12") << QByteArray("-12");
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so the id must be echoed from its
    // original digits, not from a parsed number.
    QTest::newRow("beyond double precision") << QByteArray("9007199254740993") << QByteArray("9007199254740993");
    QTest::newRow("fraction") << QByteArray("2.5") << QByteArray("2.5");
    QTest::newRow("null") << QByteArray("null") << QByteArray("null");
    QTest::newRow("object") << QByteArray("{\"k\":[1,true]}") << QByteArray("{\"k\":[1,true]}");
}

void TestMcpWorker::echoesTheRequestId()
{
    QFETCH(QByteArray, id);
    QFETCH(QByteArray, echoed);
    // Each id is sent with a known method and with an unknown one, so both the result reply and
    // the -32601 error reply must carry it unchanged.
    const HelperRun run = runWorker(archive.root(), "{\"jsonrpc\":\"2.0\",\"id\":" + id + ",\"method\":\"ping\"}\n"
                                                    "{\"id\":" + id + ",\"method\":\"unknown/method\"}\n");
    VERIFY_CLEAN(run);
    QCOMPARE(run.lines(),
             (QList<QByteArray>{"{\"id\":" + echoed + ",\"jsonrpc\":\"2.0\",\"result\":{}}",
                                "{\"error\":{\"code\":-32601,\"message\":\"Method not found\"},\"id\":" + echoed
                                    + ",\"jsonrpc\":\"2.0\"}"}));
}

void TestMcpWorker::answersEachMethod()
{
    // One process, many requests: each gets its own answer, in order, and the helper holds no
    // state between them ("initialize" need not come first).
    const QByteArray input = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/list\"}\n"
                             "{\"jsonrpc\":\"2.0\",\"method\":\"initialize\",\"params\":{\"protocolVersion\":\"1999-01-01\"}}\n"
                             "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"notifications/initialized\"}\n"
                             "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n"
                             "{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"resources/list\"}\n"
                             "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/cancelled\"}\n"
                             "{\"jsonrpc\":\"2.0\",\"method\":\"ping\"}\n"
                             "{\"jsonrpc\":\"2.0\",\"id\":4,\"method\":\"Ping\"}\n"
                             "{\"id\":5,\"method\":\"tools/call\"}\n"
                             "{\"id\":6,\"method\":\"tools/call\",\"params\":[]}\n"
                             "{\"id\":7,\"method\":\"tools/call\",\"params\":{\"name\":3}}\n"
                             "{\"method\":\"tools/call\",\"params\":{}}\n"
                             "{\"method\":\"tools/list\"}\n";
    const HelperRun run = runWorker(archive.root(), input);
    VERIFY_CLEAN(run);
    // Takes the golden tools/list reply and drops its leading {"id":1, prefix, leaving the rest so
    // it can be joined to id null for the final request; this assumes the golden file starts with
    // exactly that prefix.
    const QByteArray toolsResult = readGolden(QStringLiteral("tools_list.jsonl")).trimmed().mid(qsizetype(strlen("{\"id\":1,")));
    // -32602 is the JSON-RPC invalid-params code; the id member follows, so each line below
    // appends its own id and closing.
    const QByteArray invalid = "{\"error\":{\"code\":-32602,\"message\":\"Invalid tool parameters\"},\"id\":";
    // Thirteen requests give nine replies: notifications (with or without an id) and the id-less
    // ping get none, while the id-less initialize, tools/call and tools/list still answer with id
    // null. initialize always reports the protocol version 2025-03-26 whatever version the client
    // asked for, and method names are case-sensitive, so "Ping" is not found.
    QCOMPARE(run.lines(),
             (QList<QByteArray>{
                 readGolden(QStringLiteral("tools_list.jsonl")).trimmed(),
                 "{\"id\":null,\"jsonrpc\":\"2.0\",\"result\":{\"capabilities\":{\"tools\":{\"listChanged\":false}},"
                 "\"protocolVersion\":\"2025-03-26\",\"serverInfo\":{\"name\":\"corvel\",\"version\":\"0.1.0\"}}}",
                 "{\"error\":{\"code\":-32601,\"message\":\"Method not found\"},\"id\":3,\"jsonrpc\":\"2.0\"}",
                 "{\"error\":{\"code\":-32601,\"message\":\"Method not found\"},\"id\":4,\"jsonrpc\":\"2.0\"}",
                 invalid + "5,\"jsonrpc\":\"2.0\"}",
                 invalid + "6,\"jsonrpc\":\"2.0\"}",
                 invalid + "7,\"jsonrpc\":\"2.0\"}",
                 invalid + "null,\"jsonrpc\":\"2.0\"}",
                 "{\"id\":null," + toolsResult,
             }));
}

void TestMcpWorker::toolListMatchesGolden()
{
    const HelperRun run = runWorker(archive.root(), "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/list\"}\n");
    VERIFY_CLEAN(run);
    // The reply must match the golden file byte for byte, including the trailing line feed.
    QCOMPARE(run.out, readGolden(QStringLiteral("tools_list.jsonl")));

    QStringList names;
    // The order of tool names is checked as well as the set, since the golden file fixes it.
    for (const QJsonValue &tool : parseObject(run.out)[QStringLiteral("result")][QStringLiteral("tools")].toArray())
        names << tool[QStringLiteral("name")].toString();
    QCOMPARE(names, (QStringList{QStringLiteral("list_recordings"), QStringLiteral("get_recording"),
                                 QStringLiteral("search_transcripts"), QStringLiteral("search_reports")}));
}

void TestMcpWorker::rejectsInvalidArgumentsBeforeReadingTheArchive_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QByteArray>("arguments"); // empty: no "arguments" member
    QTest::addColumn<bool>("valid");

    // Rows with true must pass validation and then fail on the missing archive; rows with false
    // must get -32602 without the archive being read. Taken together they show list limits accept
    // 1 to 100, search limits 1 to 50, integral values such as 5.0, and no extra keys.
    QTest::newRow("list, no arguments") << "list_recordings" << QByteArray() << true;
    QTest::newRow("list, empty object") << "list_recordings" << QByteArray("{}") << true;
    QTest::newRow("list, arguments null") << "list_recordings" << QByteArray("null") << false;
    QTest::newRow("list, arguments array") << "list_recordings" << QByteArray("[]") << false;
    QTest::newRow("list, limit 100") << "list_recordings" << QByteArray("{\"limit\":100}") << true;
    QTest::newRow("list, limit 5.0") << "list_recordings" << QByteArray("{\"limit\":5.0}") << true;
    QTest::newRow("list, limit 101") << "list_recordings" << QByteArray("{\"limit\":101}") << false;
    QTest::newRow("list, limit 0") << "list_recordings" << QByteArray("{\"limit\":0}") << false;
    QTest::newRow("list, limit 5.5") << "list_recordings" << QByteArray("{\"limit\":5.5}") << false;
    QTest::newRow("list, limit null") << "list_recordings" << QByteArray("{\"limit\":null}") << false;
    QTest::newRow("list, limit true") << "list_recordings" << QByteArray("{\"limit\":true}") << false;
    QTest::newRow("list, limit as text") << "list_recordings" << QByteArray("{\"limit\":\"5\"}") << false;
    QTest::newRow("list, other key") << "list_recordings" << QByteArray("{\"offset\":1}") << false;
    QTest::newRow("search, limit 50") << "search_transcripts" << QByteArray("{\"query\":\"a\",\"limit\":50}") << true;
    QTest::newRow("search, limit 51") << "search_transcripts" << QByteArray("{\"query\":\"a\",\"limit\":51}") << false;
    // A query that is not blank after trimming passes; " a " is valid while the all-whitespace
    // query further down is rejected.
    QTest::newRow("search, untrimmed query") << "search_transcripts" << QByteArray("{\"query\":\" a \"}") << true;
    QTest::newRow("search, no query") << "search_transcripts" << QByteArray("{}") << false;
    QTest::newRow("search, no arguments") << "search_reports" << QByteArray() << false;
    QTest::newRow("reports, blank query") << "search_reports" << QByteArray("{\"query\":\" \\n\\t \"}") << false;
    QTest::newRow("reports, query number") << "search_reports" << QByteArray("{\"query\":5}") << false;
    QTest::newRow("reports, other key") << "search_reports" << QByteArray("{\"query\":\"a\",\"id\":\"x\"}") << false;
    QTest::newRow("reports, limit 50") << "search_reports" << QByteArray("{\"query\":\"a\",\"limit\":50}") << true;
    QTest::newRow("reports, limit 51") << "search_reports" << QByteArray("{\"query\":\"a\",\"limit\":51}") << false;
    // The id must be a bare hyphenated UUID in either case; the braced form is rejected.
    QTest::newRow("get, upper-case id") << "get_recording" << QByteArray("{\"id\":\"0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3\"}") << true;
    QTest::newRow("get, lower-case id") << "get_recording" << QByteArray("{\"id\":\"0a1b2c3d-4e5f-4a6b-8c7d-8e9fa0b1c2d3\"}") << true;
    QTest::newRow("get, braced id") << "get_recording" << QByteArray("{\"id\":\"{0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3}\"}") << false;
    QTest::newRow("get, not a UUID") << "get_recording" << QByteArray("{\"id\":\"recording-1\"}") << false;
    QTest::newRow("get, no id") << "get_recording" << QByteArray("{}") << false;
    QTest::newRow("get, limit") << "get_recording" << QByteArray("{\"id\":\"0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3\",\"limit\":1}") << false;
    // An unknown tool name still needs its arguments to be an object, but any members are accepted
    // at this stage; the tool name itself is judged later, after the archive is read.
    QTest::newRow("unknown tool, any object") << "frobnicate" << QByteArray("{\"anything\":[1]}") << true;
    QTest::newRow("unknown tool, arguments null") << "frobnicate" << QByteArray("null") << false;
}

void TestMcpWorker::rejectsInvalidArgumentsBeforeReadingTheArchive()
{
    QFETCH(QString, tool);
    QFETCH(QByteArray, arguments);
    QFETCH(bool, valid);

    // No archive at all: a call that passes validation reaches the reader and reports that.
    const QString missing = QDir(archive.root()).filePath(QStringLiteral("does-not-exist"));
    // Builds params by hand so a row with empty arguments sends no arguments member at all and
    // other rows send the raw bytes as written.
    QByteArray params = "{\"name\":\"" + tool.toUtf8() + "\"";
    if (!arguments.isEmpty())
        params += ",\"arguments\":" + arguments;
    params += '}';
    const HelperRun run = runWorker(missing, "{\"jsonrpc\":\"2.0\",\"id\":11,\"method\":\"tools/call\",\"params\":" + params + "}\n");
    VERIFY_CLEAN(run);
    // A valid call reaches the reader, which fails on the missing folder and answers with a tool
    // result marked as an error, not with a JSON-RPC error.
    if (valid) {
        const ToolOutcome outcome = toolOutcome(run);
        QVERIFY(outcome.isError);
        QVERIFY2(outcome.text.startsWith(unavailablePrefix), qPrintable(outcome.text));
    } else {
        QCOMPARE(run.out, QByteArray("{\"error\":{\"code\":-32602,\"message\":\"Invalid tool parameters\"},\"id\":11,"
                                     "\"jsonrpc\":\"2.0\"}\n"));
    }
}

void TestMcpWorker::reportsUnusableArchives_data()
{
    QTest::addColumn<QByteArray>("index"); // empty: no index.json
    QTest::addColumn<QString>("expected"); // the whole text, or the part after the prefix that must appear

    // Builds an index with schemaVersion 1 and one recording, then replaces one key; an Undefined
    // value removes the key instead, which is how the "missing" rows are made.
    const auto recordingWith = [](const QString &key, const QJsonValue &value) {
        QJsonObject r = FixtureArchive::recording(idA, QStringLiteral("A"), QStringLiteral("2025-03-26T09:15:00Z"));
        if (value.isUndefined())
            r.remove(key);
        else
            r.insert(key, value);
        return QJsonDocument(QJsonObject{{QStringLiteral("schemaVersion"), 1},
                                         {QStringLiteral("recordings"), QJsonArray{r}}})
            .toJson();
    };
    // The whole text that follows the prefix when the schema version is unsupported; it is
    // compared exactly, unlike the other rows.
    const QString unsupported = QStringLiteral("This archive format is not supported. Use a compatible version of Olvane.");

    // An empty index value means no index.json is written at all; the remaining rows expect a
    // fragment naming the file, the missing key or the JSON path of the bad field.
    QTest::newRow("missing index") << QByteArray() << QStringLiteral("index.json");
    QTest::newRow("not JSON") << QByteArray("{\"schemaVersion\":1,") << QStringLiteral("index.json");
    QTest::newRow("top level array") << QByteArray("[]") << QStringLiteral("index.json");
    // With an unsupported version, the message does not depend on the shape of the records, as the
    // next row shows with a malformed record.
    QTest::newRow("schema version 2") << QByteArray("{\"schemaVersion\":2,\"recordings\":[]}") << unsupported;
    QTest::newRow("schema version 2, other records")
        << QByteArray("{\"schemaVersion\":2,\"recordings\":[{\"uuid\":1}]}") << unsupported;
    QTest::newRow("no schema version") << QByteArray("{\"recordings\":[]}") << QStringLiteral("schemaVersion");
    QTest::newRow("no recordings") << QByteArray("{\"schemaVersion\":1}") << QStringLiteral("recordings");
    QTest::newRow("title missing") << recordingWith(QStringLiteral("title"), QJsonValue::Undefined)
                                   << QStringLiteral("recordings[0].title");
    QTest::newRow("title null") << recordingWith(QStringLiteral("title"), QJsonValue::Null)
                                << QStringLiteral("recordings[0].title");
    QTest::newRow("duration as text") << recordingWith(QStringLiteral("duration"), QStringLiteral("95"))
                                      << QStringLiteral("recordings[0].duration");
    QTest::newRow("id not a UUID") << recordingWith(QStringLiteral("id"), QStringLiteral("abc"))
                                   << QStringLiteral("recordings[0].id");
    // recordedAt with fractional seconds is rejected, so the reader only takes whole-second
    // timestamps.
    QTest::newRow("fractional seconds") << recordingWith(QStringLiteral("recordedAt"), QStringLiteral("2025-03-26T09:15:00.5Z"))
                                        << QStringLiteral("recordings[0].recordedAt");
    QTest::newRow("hiddenAt not a date") << recordingWith(QStringLiteral("hiddenAt"), QStringLiteral("yesterday"))
                                         << QStringLiteral("recordings[0].hiddenAt");
    QTest::newRow("transcript without engine")
        << recordingWith(QStringLiteral("transcript"), QJsonObject{{QStringLiteral("text"), QStringLiteral("x")},
                                                                   {QStringLiteral("locale"), QStringLiteral("en")}})
        << QStringLiteral("recordings[0].transcript.engine");
    QTest::newRow("action item without task")
        << recordingWith(QStringLiteral("summary"), FixtureArchive::summary(QStringLiteral("o"), QJsonArray{QJsonObject{}}))
        << QStringLiteral("recordings[0].summary.actionItems[0].task");
}

void TestMcpWorker::reportsUnusableArchives()
{
    QFETCH(QByteArray, index);
    QFETCH(QString, expected);
    FixtureArchive broken;
    // Only writes an index when the row has one, leaving the folder without index.json for the
    // "missing index" case.
    if (!index.isEmpty())
        broken.writeIndexBytes(index);

    const HelperRun run = runWorker(broken.root(), toolCall(QStringLiteral("list_recordings")));
    VERIFY_CLEAN(run);
    const ToolOutcome outcome = toolOutcome(run);
    QVERIFY(outcome.isError);
    QVERIFY2(outcome.text.startsWith(unavailablePrefix), qPrintable(outcome.text));
    // Rows whose expected text starts with "This archive" are whole messages and compared exactly;
    // others need only appear somewhere in the text.
    if (expected.startsWith(QLatin1String("This archive")))
        QCOMPARE(outcome.text, unavailablePrefix + expected);
    else
        QVERIFY2(outcome.text.contains(expected), qPrintable(outcome.text));
}

void TestMcpWorker::reportsUnknownToolsAfterReadingTheArchive()
{
    // With a readable archive, an unknown tool is a tool result with isError true carrying
    // "Unknown tool: " and the name, not a -32601 error.
    HelperRun run = runWorker(archive.root(), toolCall(QStringLiteral("delete_everything"), QJsonObject{}));
    VERIFY_CLEAN(run);
    QCOMPARE(run.out, QByteArray("{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{\"content\":[{\"text\":\"Unknown tool: "
                                 "delete_everything\",\"type\":\"text\"}],\"isError\":true}}\n"));

    FixtureArchive newer;
    // An index written with 2 as its second argument gets the same unsupported-format text as the
    // schema version 2 rows, so the archive error wins over the unknown tool name, showing the
    // archive is read before the name is checked.
    newer.writeIndex({}, 2);
    run = runWorker(newer.root(), toolCall(QStringLiteral("delete_everything")));
    VERIFY_CLEAN(run);
    QCOMPARE(toolOutcome(run).text,
             unavailablePrefix + QStringLiteral("This archive format is not supported. Use a compatible version of Olvane."));
}

void TestMcpWorker::listsVisibleRecordingsNewestFirst()
{
    HelperRun run = runWorker(archive.root(), toolCall(QStringLiteral("list_recordings")));
    VERIFY_CLEAN(run);
    ToolOutcome outcome = toolOutcome(run);
    QVERIFY(!outcome.isError);
    QJsonObject payload = outcome.payload();
    // Hidden recording absent; the offset time sorts by its instant; equal times keep index order.
    QCOMPARE(titles(payload[QStringLiteral("recordings")].toArray()),
             (QStringList{QStringLiteral("Résumé draft"), QStringLiteral("Café planning / Q2"),
                          QStringLiteral("Straße walk"), QStringLiteral("Weekly sync"), QStringLiteral("Weekly review")}));
    QCOMPARE(payload[QStringLiteral("count")].toInt(), 5);

    // Each list entry keeps the title and source file name as stored, decomposed, while recordedAt
    // is rewritten as UTC: 07:00+02:00 becomes 05:00Z.
    const QJsonObject first = payload[QStringLiteral("recordings")][0].toObject();
    QCOMPARE(first, (QJsonObject{{QStringLiteral("id"), idF},
                                 {QStringLiteral("title"), QStringLiteral("Re\u0301sume\u0301 draft")},
                                 {QStringLiteral("recordedAt"), QStringLiteral("2025-03-28T05:00:00Z")},
                                 {QStringLiteral("durationSeconds"), 95.5},
                                 {QStringLiteral("device"), QStringLiteral("iCloud (Mac folder)")},
                                 {QStringLiteral("sourceFileName"), QStringLiteral("Re\u0301sume\u0301 draft.m4a")},
                                 {QStringLiteral("stage"), QStringLiteral("completed")},
                                 {QStringLiteral("hasTranscript"), true},
                                 {QStringLiteral("hasGeneratedNotes"), true}}));

    // With limit 2 only the two newest remain, and count reports the returned number, 2, not the
    // five visible recordings.
    run = runWorker(archive.root(), toolCall(QStringLiteral("list_recordings"), QJsonObject{{QStringLiteral("limit"), 2}}));
    VERIFY_CLEAN(run);
    payload = toolOutcome(run).payload();
    QCOMPARE(titles(payload[QStringLiteral("recordings")].toArray()),
             (QStringList{QStringLiteral("Résumé draft"), QStringLiteral("Café planning / Q2")}));
    QCOMPARE(payload[QStringLiteral("count")].toInt(), 2);
}

void TestMcpWorker::getsOneRecordingInFull()
{
    // A transcript without a report: the transcript member, no notes member.
    const HelperRun run = runWorker(archive.root(), toolCall(QStringLiteral("get_recording"),
                                                             QJsonObject{{QStringLiteral("id"), idB.toLower()}}));
    VERIFY_CLEAN(run);
    const ToolOutcome outcome = toolOutcome(run);
    QVERIFY(!outcome.isError);
    const QJsonObject payload = outcome.payload();
    // The id was sent lower case but comes back in the stored upper-case form.
    QCOMPARE(payload[QStringLiteral("id")].toString(), idB);
    QCOMPARE(payload[QStringLiteral("hasTranscript")].toBool(), true);
    QCOMPARE(payload[QStringLiteral("hasGeneratedNotes")].toBool(), false);
    QCOMPARE(payload[QStringLiteral("transcript")].toObject(),
             (QJsonObject{{QStringLiteral("text"), QStringLiteral("Thinking about the budget for the garden.")},
                          {QStringLiteral("engine"), QStringLiteral("whisper")},
                          {QStringLiteral("locale"), QStringLiteral("en_US")}}));
    QVERIFY(!payload.contains(QStringLiteral("generatedNotes")));
    // The member count of ten catches any member added or dropped beyond those checked here.
    QCOMPARE(payload.size(), 10);
}

void TestMcpWorker::getRecordingMatchesGolden()
{
    // Exact bytes of a full answer: compact reply around a pretty payload with sorted keys,
    // escaped slashes, decomposed letters kept as stored, null owner and due, the warning.
    const HelperRun run = runWorker(archive.root(), toolCall(QStringLiteral("get_recording"),
                                                             QJsonObject{{QStringLiteral("id"), idA.toLower()}}, 42));
    VERIFY_CLEAN(run);
    QCOMPARE(run.out, readGolden(QStringLiteral("get_recording.jsonl")));
}

void TestMcpWorker::hidesHiddenAndUnknownRecordings_data()
{
    QTest::addColumn<QString>("id");
    QTest::newRow("hidden") << idHidden;
    QTest::newRow("hidden, lower case") << idHidden.toLower();
    // An id that is a well-formed UUID but absent from the index gives the same reply as a hidden
    // one, so a caller cannot tell the two apart.
    QTest::newRow("no such recording") << QStringLiteral("99999999-9999-4999-8999-999999999999");
}

// Compares the full reply bytes: a tool result with isError true and the text "Recording not
// found.".
void TestMcpWorker::hidesHiddenAndUnknownRecordings()
{
    QFETCH(QString, id);
    const HelperRun run = runWorker(archive.root(), toolCall(QStringLiteral("get_recording"), QJsonObject{{QStringLiteral("id"), id}}));
    VERIFY_CLEAN(run);
    QCOMPARE(run.out, QByteArray("{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{\"content\":[{\"text\":\"Recording not found.\","
                                 "\"type\":\"text\"}],\"isError\":true}}\n"));
}

void TestMcpWorker::searches_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("inTranscripts");
    QTest::addColumn<QStringList>("inReports");

    const QString a = QStringLiteral("Café planning / Q2");
    const QString b = QStringLiteral("Straße walk");
    const QString f = QStringLiteral("Résumé draft");

    // Transcript text only for B (no report); an action item's task for A; hidden never.
    QTest::newRow("budget") << "budget" << QStringList{b} << QStringList{a};
    QTest::newRow("transcript only") << "roadmap" << QStringList{a} << QStringList{};
    // The query is trimmed and folded, so HIRING matches A's transcript ("hiring plan") and A's
    // report ("Hiring two engineers").
    QTest::newRow("trimmed, capitals") << "  \n HIRING \t" << QStringList{a} << QStringList{a};
    QTest::newRow("owner, composed query, decomposed text") << "renée" << QStringList{} << QStringList{a};
    QTest::newRow("owner") << "Sam" << QStringList{} << QStringList{f};
    QTest::newRow("due text") << "2025-04-01" << QStringList{} << QStringList{a};
    QTest::newRow("decision") << "june" << QStringList{} << QStringList{a};
    QTest::newRow("open question") << "owns qa" << QStringList{} << QStringList{a};
    QTest::newRow("capitals, decomposed title") << "RÉSUMÉ" << QStringList{f} << QStringList{f};
    // The decomposed query matches F's transcript ("café") and A's title ("Café planning"); in
    // transcripts F comes first because it is newer.
    QTest::newRow("decomposed query") << "CAFE\u0301" << QStringList{f, a} << QStringList{a};
    // Accents are kept, so "resume" does not match "Résumé".
    QTest::newRow("accent is significant") << "resume" << QStringList{} << QStringList{};
    // The transcript search also looks at titles, so B's title "Straße walk" matches; B has no
    // report, so the report search finds nothing.
    QTest::newRow("title without a report") << "walk" << QStringList{b} << QStringList{};
    QTest::newRow("same time keeps index order") << "weekly" << QStringList{QStringLiteral("Weekly sync"), QStringLiteral("Weekly review")}
                                                 << QStringList{};
    QTest::newRow("slash") << "/ q2" << QStringList{a} << QStringList{a};
    // The query is matched as one substring: B's transcript has "budget for the garden" but not
    // "budget garden", so nothing matches.
    QTest::newRow("words are not split") << "budget garden" << QStringList{} << QStringList{};
}

void TestMcpWorker::searches()
{
    QFETCH(QString, query);
    QFETCH(QStringList, inTranscripts);
    QFETCH(QStringList, inReports);

    // Both searches go to one helper process as requests 1 and 2, so their replies arrive as two
    // lines in that order.
    const QByteArray input = toolCall(QStringLiteral("search_transcripts"), QJsonObject{{QStringLiteral("query"), query}}, 1)
        + toolCall(QStringLiteral("search_reports"), QJsonObject{{QStringLiteral("query"), query}}, 2);
    const HelperRun run = runWorker(archive.root(), input);
    VERIFY_CLEAN(run);
    const QList<QByteArray> lines = run.lines();
    QCOMPARE(lines.size(), 2);

    // Row i of expected belongs to reply line i: transcripts first, reports second.
    const QStringList expected[] = {inTranscripts, inReports};
    for (int i = 0; i < 2; ++i) {
        // Wraps one reply line in its own HelperRun so toolOutcome, which insists on a single
        // line, can read it.
        HelperRun single;
        single.out = lines[i] + '\n';
        const ToolOutcome outcome = toolOutcome(single);
        QVERIFY(!outcome.isError);
        const QJsonObject payload = outcome.payload();
        // The query is echoed trimmed, for example "  \n HIRING \t" comes back as "HIRING".
        QCOMPARE(payload[QStringLiteral("query")].toString(), query.trimmed());
        QCOMPARE(titles(payload[QStringLiteral("matches")].toArray()), expected[i]);
        QCOMPARE(payload[QStringLiteral("count")].toInt(), expected[i].size());
    }
}

void TestMcpWorker::searchResultsCarryTheRightMembers()
{
    const QByteArray input =
        toolCall(QStringLiteral("search_transcripts"), QJsonObject{{QStringLiteral("query"), QStringLiteral("café")}}, 1)
        + toolCall(QStringLiteral("search_reports"), QJsonObject{{QStringLiteral("query"), QStringLiteral("e")}}, 2)
        + toolCall(QStringLiteral("search_transcripts"),
                   QJsonObject{{QStringLiteral("query"), QStringLiteral("e")}, {QStringLiteral("limit"), 1}}, 3);
    const HelperRun run = runWorker(archive.root(), input);
    VERIFY_CLEAN(run);
    const QList<QByteArray> lines = run.lines();
    QCOMPARE(lines.size(), 3);
    const auto payloadOf = [](const QByteArray &line) {
        HelperRun single;
        single.out = line + '\n';
        return toolOutcome(single).payload();
    };

    // "café" hits F's transcript and A's title; both recordings have reports, so each transcript
    // match also carries generatedNotes with the fixed warning text.
    const QJsonArray transcriptMatches = payloadOf(lines[0])[QStringLiteral("matches")].toArray();
    QCOMPARE(transcriptMatches.size(), 2);
    for (const QJsonValue &match : transcriptMatches) {
        QVERIFY(match[QStringLiteral("transcript")].isObject());
        QCOMPARE(match[QStringLiteral("generatedNotes")][QStringLiteral("warning")].toString(),
                 QStringLiteral("AI-generated secondary information; verify against the transcript and audio."));
    }

    // Reports matching "e" are only F and A, the two visible recordings with a summary, newest
    // first; report matches leave out the transcript but still flag hasTranscript.
    const QJsonArray reportMatches = payloadOf(lines[1])[QStringLiteral("matches")].toArray();
    QCOMPARE(titles(reportMatches), (QStringList{QStringLiteral("Résumé draft"), QStringLiteral("Café planning / Q2")}));
    for (const QJsonValue &match : reportMatches) {
        QVERIFY(!match.toObject().contains(QStringLiteral("transcript")));
        QCOMPARE(match[QStringLiteral("hasTranscript")].toBool(), true);
        QVERIFY(match[QStringLiteral("generatedNotes")].isObject());
    }

    // Many transcripts contain "e", but limit 1 keeps only the newest, F, and count reports 1.
    const QJsonObject limited = payloadOf(lines[2]);
    QCOMPARE(titles(limited[QStringLiteral("matches")].toArray()), QStringList{QStringLiteral("Résumé draft")});
    QCOMPARE(limited[QStringLiteral("count")].toInt(), 1);
}

void TestMcpWorker::foldsCaseByTheUsersLocale_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("matches");
    // Dotted capital I is the upper case of i only under Turkish rules.
    QTest::newRow("tr: i and dotted I") << "tr_TR.UTF-8" << "İSTANBUL trip" << "istanbul" << true;
    QTest::newRow("en: i and dotted I") << "en_US.UTF-8" << "İSTANBUL trip" << "istanbul" << false;
    // Under en_US, ß folds to "ss", so "STRASSE" matches "Straße walk".
    QTest::newRow("en: sharp s") << "en_US.UTF-8" << "Straße walk" << "STRASSE" << true;
    // The capital Σ at the end of ΟΔΟΣ must fold to match the final ς in "οδος"; the accented
    // "οδός" in the next row does not match.
    QTest::newRow("el: final sigma") << "el_GR.UTF-8" << "ΟΔΟΣ" << "οδος" << true;
    QTest::newRow("el: accent counts") << "el_GR.UTF-8" << "ΟΔΟΣ" << "οδός" << false;
}

void TestMcpWorker::foldsCaseByTheUsersLocale()
{
    QFETCH(QString, locale);
    QFETCH(QString, title);
    QFETCH(QString, query);
    QFETCH(bool, matches);

    // A one-recording archive whose only title is the row's, so a match gives count 1 and no match
    // gives 0.
    FixtureArchive single;
    single.writeIndex({FixtureArchive::recording(idA, title, QStringLiteral("2025-03-26T09:15:00Z"))});
    QProcessEnvironment environment = helperEnvironment();
    environment.insert(QStringLiteral("CORVEL_LIBRARY"), single.root());
    // Inserted after helperEnvironment() and CORVEL_LIBRARY, so the row's locale is the one the
    // helper process gets, not the en_US set in initTestCase.
    environment.insert(QStringLiteral("LC_ALL"), locale);
    // Calls runHelper directly with --app-worker so the environment built here, with the row's
    // locale, is the one used.
    const HelperRun run = runHelper({QStringLiteral("--app-worker")},
                                    toolCall(QStringLiteral("search_transcripts"), QJsonObject{{QStringLiteral("query"), query}}),
                                    environment);
    VERIFY_CLEAN(run);
    QCOMPARE(toolOutcome(run).payload()[QStringLiteral("count")].toInt(), matches ? 1 : 0);
}

void TestMcpWorker::answersFromAnEmptyArchive()
{
    FixtureArchive empty;
    // An index with an empty recordings array is valid and must give empty results, not an error.
    empty.writeIndex({});
    const HelperRun run = runWorker(empty.root(),
                                    toolCall(QStringLiteral("list_recordings"), QJsonValue::Undefined, 1)
                                        + toolCall(QStringLiteral("search_reports"),
                                                   QJsonObject{{QStringLiteral("query"), QStringLiteral(" x ")}}, 2));
    VERIFY_CLEAN(run);
    const QList<QByteArray> lines = run.lines();
    QCOMPARE(lines.size(), 2);
    HelperRun list, search;
    list.out = lines[0] + '\n';
    search.out = lines[1] + '\n';
    // The exact text shows the payload format: pretty-printed with two-space indents and keys in
    // sorted order, count first.
    QCOMPARE(toolOutcome(list).text, QStringLiteral("{\n  \"count\": 0,\n  \"recordings\": []\n}"));
    // The query " x " is echoed trimmed as "x", even when nothing matches.
    QCOMPARE(toolOutcome(search).text, QStringLiteral("{\n  \"count\": 0,\n  \"matches\": [],\n  \"query\": \"x\"\n}"));
}

void TestMcpWorker::findsTheArchiveFromTheEnvironment_data()
{
    QTest::addColumn<QByteArray>("value"); // "unset" leaves CORVEL_LIBRARY out
    QTest::addColumn<QString>("found");
    QTest::newRow("unset") << QByteArray("unset") << QStringLiteral("default");
    QTest::newRow("empty") << QByteArray("") << QStringLiteral("default");
    QTest::newRow("tilde") << QByteArray("~/Archive") << QStringLiteral("home");
    QTest::newRow("relative") << QByteArray("relative/Archive") << QStringLiteral("relative");
    QTest::newRow("absolute") << QByteArray("ABSOLUTE") << QStringLiteral("absolute");
}

// Puts one index in each candidate folder, each with a single recording titled after the folder,
// so the listed title shows which folder the helper read.
void TestMcpWorker::findsTheArchiveFromTheEnvironment()
{
    QFETCH(QByteArray, value);
    QFETCH(QString, found);

    const QTemporaryDir base;
    const QDir dir(base.path());
    // Each index has schemaVersion 1 and one recording with id A; only the title differs from
    // folder to folder.
    const auto place = [&](const QString &folder, const QString &title) {
        QVERIFY(dir.mkpath(folder));
        const QJsonObject index{{QStringLiteral("schemaVersion"), 1},
                                {QStringLiteral("recordings"),
                                 QJsonArray{FixtureArchive::recording(idA, title, QStringLiteral("2025-03-26T09:15:00Z"))}}};
        QFile file(dir.filePath(folder + QStringLiteral("/index.json")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(index).toJson());
    };
    // data/Corvel sits under XDG_DATA_HOME, home/Archive under HOME for "~/Archive",
    // work/relative/Archive under the working directory for "relative/Archive", and absolute is
    // addressed by its full path.
    place(QStringLiteral("data/Corvel"), QStringLiteral("default"));
    place(QStringLiteral("home/Archive"), QStringLiteral("home"));
    place(QStringLiteral("work/relative/Archive"), QStringLiteral("relative"));
    place(QStringLiteral("absolute"), QStringLiteral("absolute"));

    QProcessEnvironment environment = helperEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("home")));
    // The absolute row resolves to the temporary folder's own path, which is known only once base
    // exists.
    if (value == "ABSOLUTE")
        value = dir.filePath(QStringLiteral("absolute")).toUtf8();
    // Unset leaves CORVEL_LIBRARY out entirely, while the empty row sets it to an empty string;
    // both must fall back to XDG_DATA_HOME/Corvel.
    if (value != "unset")
        environment.insert(QStringLiteral("CORVEL_LIBRARY"), QString::fromUtf8(value));

    // The working directory is set to work so that "relative/Archive" resolves to
    // work/relative/Archive.
    const HelperRun run = runHelper({QStringLiteral("--app-worker")}, toolCall(QStringLiteral("list_recordings")),
                                    environment, dir.filePath(QStringLiteral("work")));
    VERIFY_CLEAN(run);
    const ToolOutcome outcome = toolOutcome(run);
    QVERIFY2(!outcome.isError, qPrintable(outcome.text));
    // Exactly one title must come back, the one naming the folder that was read.
    QCOMPARE(titles(outcome.payload()[QStringLiteral("recordings")].toArray()), QStringList{found});
}

// Runs the tests without a GUI application object; the .moc include supplies the meta-object code
// for the Q_OBJECT class defined in this file.
QTEST_GUILESS_MAIN(TestMcpWorker)
#include "tst_mcp_worker.moc"
