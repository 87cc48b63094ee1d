/*
 * Tests the model catalog listing against a scripted fake tool process. Each test builds a JSON
 * scenario with the helpers below and hands it to FakeCodex. It then runs CodexModelCatalog::list
 * and checks the returned options and what the fake recorded: requests received, command lines,
 * environment, terminations and leftover folders. Scenarios nest as app_server, then method name,
 * then a list of reply lists, one reply list per request of that method. Timing and cancel tests
 * wait in the event loop until the model/list request reaches the fake, so the child is known to
 * be running before the FakeClock advances or the CancellationSource fires.
 */
#include "FakeClock.h"
#include "FakeCodex.h"
#include "TaskRunner.h"

#include "ai/CodexModelCatalog.h"
#include "ai/CodexTextOnlyPolicy.h"
#include "ai/CommandRunner.h"
#include "ai/SummaryServiceError.h"

#include <QJsonDocument>
#include <QTest>

using namespace corvel;
using namespace std::chrono_literals;

namespace {

// Builds one page reply whose result holds data and, only when a cursor is given, nextCursor. The
// default Undefined leaves the key out. Passing QJsonValue::Null keeps the key with a null value,
// as the second page of pagesAreJoinedWithoutDuplicates does. The id is the "$ID" marker, not a
// fixed number.
QJsonObject page(const QJsonArray &data, const QJsonValue &cursor = QJsonValue::Undefined)
{
    QJsonObject result{{QStringLiteral("data"), data}};
    if (!cursor.isUndefined())
        result.insert(QStringLiteral("nextCursor"), cursor);
    return {{QStringLiteral("id"), QStringLiteral("$ID")}, {QStringLiteral("result"), result}};
}

// QJsonDocument::fromJson gives a null document on invalid text, so bad input here yields an empty
// object rather than a failure.
QJsonObject model(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

// Wraps a per-method plan under the "app_server" key that FakeCodex::setScenario is given.
QJsonObject appServer(const QJsonObject &plan)
{
    return {{QStringLiteral("app_server"), plan}};
}

// One list of reply lines a page request.
QJsonObject pages(const QList<QJsonArray> &replyLists)
{
    QJsonArray lists;
    for (const QJsonArray &replies : replyLists)
        lists.append(replies);
    return appServer({{QStringLiteral("model/list"), lists}});
}

// Page replies where every page names a fresh cursor, then (optionally) a last one that ends.
QList<QJsonArray> cursorPages(int withCursor, bool thenEnd)
{
    QList<QJsonArray> lists;
    for (int i = 0; i < withCursor; ++i)
        lists.append(QJsonArray{page({}, QStringLiteral("cursor-$ID"))});
    if (thenEnd)
        lists.append(QJsonArray{page({})});
    return lists;
}

// Turns the outcome of one listing into a string: a SummaryServiceError message as is, any other
// Error prefixed "other error: ", and "no error" on success. Callers compare by prefix or exactly
// against these three shapes.
QString failureOf(FakeCodex &fake)
{
    try {
        test::runTask(CodexModelCatalog::list(fake.tool()));
    } catch (const SummaryServiceError &error) {
        return error.userMessage();
    } catch (const Error &error) {
        return QStringLiteral("other error: ") + error.userMessage();
    }
    return QStringLiteral("no error");
}

// Polls what the fake has received for up to 60 s. It returns false on time-out, so the QVERIFY at
// the call site fails instead of hanging.
bool waitForRequest(FakeCodex &fake, const QString &method)
{
    return QTest::qWaitFor([&] {
        for (const QJsonValue &message : fake.received())
            if (message.toObject().value(QStringLiteral("method")).toString() == method)
                return true;
        return false;
    }, 60'000);
}

} // namespace

class TestCodexModelCatalog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void pagesAreJoinedWithoutDuplicates();
    void failures_data();
    void failures();
    void pagingLimit_data();
    void pagingLimit();
    void usableCacheIsPassedAsTextOnlyCopy();
    void unusableCacheIsLeftOut_data();
    void unusableCacheIsLeftOut();
    void silentToolIsTerminatedAfterTimeLimit();
    void cancelTerminatesTheChild();
};

// Sets every credential variable in the test process to "secret", so the environment checks can
// show the child does not inherit them.
void TestCodexModelCatalog::initTestCase()
{
    for (const QString &name : CommandRunner::codexCredentialEnvironmentKeys())
        qputenv(name.toUtf8().constData(), "secret");
}

void TestCodexModelCatalog::pagesAreJoinedWithoutDuplicates()
{
    FakeCodex fake;
    QVERIFY(fake.isValid());
    // Before the real page, the first reply list holds a notification, a reply with id 99 that
    // matches no request, and a bare array. The expected result shows all three are skipped.
    const QJsonArray first{
        QJsonObject{{QStringLiteral("method"), QStringLiteral("account/updated")}, {QStringLiteral("params"), QJsonObject()}},
        QJsonObject{{QStringLiteral("id"), 99}, {QStringLiteral("result"), QJsonObject()}},
        QJsonArray{1, 2},
        page({model(R"({"model":"x","id":"y","displayName":"Model X"})"), model(R"({"id":"a"})"),
              model(R"({"model":"","id":"skipped"})"), model(R"({"model":"h","hidden":true})"),
              model(R"({"model":"b","hidden":false,"displayName":"B"})"), model(R"({"model":"c","hidden":"yes"})"),
              model(R"({"displayName":"no identifier"})")},
             QStringLiteral("next-1")),
    };
    // The second page repeats "x" with another name. The expected list keeps only the first "x"
    // with "Model X". A null nextCursor ends paging just as an absent one does.
    const QJsonArray second{page({model(R"({"model":"x","displayName":"Again"})"), model(R"({"model":"d"})")}, QJsonValue::Null)};
    fake.setScenario(pages({first, second}));

    const QList<CodexModelOption> options = test::runTask(CodexModelCatalog::list(fake.tool()));
    // Traced from the first page: "x" wins over id "y" and keeps "Model X"; {"id":"a"} falls back
    // to the id as both identifier and name; an empty model is dropped even though it has an id;
    // hidden true is dropped, but hidden false and the non-boolean "yes" are kept; no identifier
    // at all is dropped.
    const QList<CodexModelOption> expected{{QStringLiteral("x"), QStringLiteral("Model X")},
                                           {QStringLiteral("a"), QStringLiteral("a")},
                                           {QStringLiteral("b"), QStringLiteral("B")},
                                           {QStringLiteral("c"), QStringLiteral("c")},
                                           {QStringLiteral("d"), QStringLiteral("d")}};
    QCOMPARE(options, expected);

    // Expected wire traffic: initialize with id 0, an id-less initialized notification, then
    // model/list with ids 1 and 2. Each list request has limit 100 and includeHidden false, and
    // only the second carries the cursor "next-1" from the first page.
    const QJsonArray sent{
        QJsonObject{{QStringLiteral("id"), 0}, {QStringLiteral("method"), QStringLiteral("initialize")},
                    {QStringLiteral("params"),
                     QJsonObject{{QStringLiteral("clientInfo"), QJsonObject{{QStringLiteral("name"), QStringLiteral("olvane")},
                                                                            {QStringLiteral("title"), QStringLiteral("Olvane")},
                                                                            {QStringLiteral("version"), QStringLiteral("0.1.0")}}}}}},
        QJsonObject{{QStringLiteral("method"), QStringLiteral("initialized")}, {QStringLiteral("params"), QJsonObject()}},
        QJsonObject{{QStringLiteral("id"), 1}, {QStringLiteral("method"), QStringLiteral("model/list")},
                    {QStringLiteral("params"), QJsonObject{{QStringLiteral("limit"), 100}, {QStringLiteral("includeHidden"), false}}}},
        QJsonObject{{QStringLiteral("id"), 2}, {QStringLiteral("method"), QStringLiteral("model/list")},
                    {QStringLiteral("params"), QJsonObject{{QStringLiteral("limit"), 100}, {QStringLiteral("includeHidden"), false},
                                                           {QStringLiteral("cursor"), QStringLiteral("next-1")}}}},
    };
    QCOMPARE(fake.received(), sent);

    // Without a model cache: no override. The environment keeps our PATH and adds NO_COLOR only.
    QCOMPARE(fake.invocations(), (QList<QStringList>{{QStringLiteral("app-server"), QStringLiteral("--stdio")}}));
    // Reads the environment from the first "start" record the fake wrote for the child.
    const QJsonObject environment = fake.records(QStringLiteral("start")).value(0).value(QStringLiteral("env")).toObject();
    for (const QString &name : CommandRunner::codexCredentialEnvironmentKeys())
        QVERIFY2(!environment.contains(name), qPrintable(name));
    QCOMPARE(environment.value(QStringLiteral("NO_COLOR")).toString(), QStringLiteral("1"));
    QCOMPARE(environment.value(QStringLiteral("PATH")).toString(), qEnvironmentVariable("PATH"));
    QCOMPARE(environment.contains(QStringLiteral("CODEX_CI")), false);
    QCOMPARE(environment.value(QStringLiteral("TERM")).toString(), qEnvironmentVariable("TERM"));
    // The child is terminated exactly once even when the listing succeeds.
    QCOMPARE(fake.records(QStringLiteral("terminated")).size(), 1);
}

void TestCodexModelCatalog::failures_data()
{
    QTest::addColumn<QJsonObject>("scenario");
    QTest::addColumn<QString>("message");

    // An error reply to initialize fails the listing before any model/list request.
    QTest::newRow("initialize error")
        << appServer({{QStringLiteral("initialize"),
                       QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("$ID")}, {QStringLiteral("error"), QJsonObject()}}}}})
        << "Codex could not initialize its model catalog.";
    // An error reply to model/list and a data member that is not an array both produce the same
    // catalog message.
    QTest::newRow("page without result")
        << pages({QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("$ID")}, {QStringLiteral("error"), QJsonObject()}}}})
        << "Codex did not return a model catalog.";
    QTest::newRow("data not an array")
        << pages({QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("$ID")},
                                         {QStringLiteral("result"), QJsonObject{{QStringLiteral("data"), QStringLiteral("x")}}}}}})
        << "Codex did not return a model catalog.";
    // An empty-string cursor and a numeric cursor are both rejected as unreadable, whereas an
    // absent or null cursor ends paging normally.
    QTest::newRow("empty cursor") << pages({QJsonArray{page({}, QStringLiteral(""))}})
                                  << "The AI route returned notes that Olvane could not read.";
    QTest::newRow("cursor not text") << pages({QJsonArray{page({}, 7)}})
                                     << "The AI route returned notes that Olvane could not read.";
    // A page naming the cursor "same" is expected to be reported as a repeating page.
    QTest::newRow("repeating cursor") << pages({QJsonArray{page({}, QStringLiteral("same"))}})
                                      << "Codex returned a repeating model page.";
    // The scenario asks the fake to close after initialize; a closed stream is reported as
    // unavailable, not as an unreadable reply.
    QTest::newRow("tool ends its output")
        << appServer({{QStringLiteral("close_after"), QStringLiteral("initialize")}}) << "Codex model list is unavailable.";
    // A raw line of 1,048,576 'x' characters with no line feed is reported as too large. The
    // sign-in test expects the same input to be reported as unreadable.
    QTest::newRow("output too large")
        << pages({QJsonArray{QJsonObject{{QStringLiteral("raw"), QString(1'048'576, QLatin1Char('x'))}}}})
        << "Codex model list is too large.";
    // Malformed JSON surfaces as an Error that is not a SummaryServiceError, so failureOf adds the
    // "other error" prefix and the row matches by prefix.
    QTest::newRow("line not JSON") << pages({QJsonArray{QJsonObject{{QStringLiteral("raw"), QStringLiteral("{oops\n")}}}})
                                   << "other error";
}

void TestCodexModelCatalog::failures()
{
    QFETCH(QJsonObject, scenario);
    QFETCH(QString, message);
    FakeCodex fake;
    QVERIFY(fake.isValid());
    fake.setScenario(scenario);
    const QString failure = failureOf(fake);
    // A prefix match lets the "other error" row pass whatever text follows it.
    QVERIFY2(failure.startsWith(message), qPrintable(failure));
    // No temporary folder may outlive a failed listing.
    QCOMPARE(fake.leftoverFolders(), QStringList());
}

void TestCodexModelCatalog::pagingLimit_data()
{
    QTest::addColumn<int>("pagesWithCursor");
    QTest::addColumn<bool>("thenEnd");
    QTest::addColumn<QString>("outcome");
    // 31 cursor pages plus a final one make 32 pages in all, which succeeds. With 32 cursor pages,
    // page 32 still names a cursor and the listing fails before asking for page 33.
    QTest::newRow("ends on page 32") << 31 << true << "no error";
    QTest::newRow("page 32 names a cursor") << 32 << true << "Codex returned too many model pages.";
}

void TestCodexModelCatalog::pagingLimit()
{
    QFETCH(int, pagesWithCursor);
    QFETCH(bool, thenEnd);
    QFETCH(QString, outcome);
    FakeCodex fake;
    QVERIFY(fake.isValid());
    fake.setScenario(pages(cursorPages(pagesWithCursor, thenEnd)));
    QCOMPARE(failureOf(fake), outcome);
}

void TestCodexModelCatalog::usableCacheIsPassedAsTextOnlyCopy()
{
    FakeCodex fake;
    QVERIFY(fake.isValid());
    const QByteArray cache = R"({"models":[{"slug":"gpt-6-luna","tool_mode":"agentic"}],"etag":"x"})";
    fake.writeModelCache(cache);
    fake.setScenario(pages({QJsonArray{page({model(R"({"model":"gpt-6-luna"})")})}}));

    QCOMPARE(test::runTask(CodexModelCatalog::list(fake.tool())).size(), 1);
    const QJsonObject catalog = fake.records(QStringLiteral("catalog")).value(0);
    const QString path = catalog.value(QStringLiteral("path")).toString();
    // The copy lives in a fresh folder under the fake's private base whose name starts with
    // "olvane-model-catalog-", and the file is models.json.
    QVERIFY2(path.startsWith(fake.privateBase() + QStringLiteral("/olvane-model-catalog-")), qPrintable(path));
    QVERIFY(path.endsWith(QStringLiteral("/models.json")));
    // A usable cache adds exactly one -c override, model_catalog_json, with the copy's path in
    // double quotes.
    QCOMPARE(fake.invocations().value(0),
             (QStringList{QStringLiteral("app-server"), QStringLiteral("--stdio"), QStringLiteral("-c"),
                          QStringLiteral("model_catalog_json=\"%1\"").arg(path)}));
    // The copy is written with owner-only permissions, 0600.
    QCOMPARE(catalog.value(QStringLiteral("mode")).toString(), QStringLiteral("0600"));
    QCOMPARE(catalog.value(QStringLiteral("content")).toString().toUtf8(), CodexTextOnlyPolicy::sanitizedCatalog(cache, QString()));
    // The folder holding the copy is removed once the listing ends.
    QCOMPARE(fake.leftoverFolders(), QStringList());
}

void TestCodexModelCatalog::unusableCacheIsLeftOut_data()
{
    QTest::addColumn<QByteArray>("cache");
    const QByteArray head = R"({"models":[{"slug":"a","pad":")";
    const QByteArray tail = R"("}]})";
    // The padding length is 16,000,001 − head.size() − tail.size(), so the whole text is exactly
    // 16,000,001 bytes of valid JSON. Only its size makes it unusable.
    QTest::newRow("16,000,001 bytes") << head + QByteArray(16'000'001 - head.size() - tail.size(), 'x') + tail;
    QTest::newRow("no models member") << QByteArray(R"({"slugs":["a"]})");
    QTest::newRow("not JSON") << QByteArray("{");
}

void TestCodexModelCatalog::unusableCacheIsLeftOut()
{
    QFETCH(QByteArray, cache);
    FakeCodex fake;
    QVERIFY(fake.isValid());
    fake.writeModelCache(cache);
    fake.setScenario(pages({QJsonArray{page({model(R"({"model":"a"})")})}}));
    // Listing still succeeds with an unusable cache.
    QCOMPARE(test::runTask(CodexModelCatalog::list(fake.tool())).size(), 1);
    // An unusable cache adds no -c argument.
    QCOMPARE(fake.invocations(), (QList<QStringList>{{QStringLiteral("app-server"), QStringLiteral("--stdio")}}));
}

void TestCodexModelCatalog::silentToolIsTerminatedAfterTimeLimit()
{
    FakeCodex fake;
    QVERIFY(fake.isValid());
    // One empty reply list leaves the model/list request unanswered, so only the time limit can
    // end the listing.
    fake.setScenario(pages({QJsonArray()}));
    test::FakeClock clock;

    std::optional<QString> failure;
    // The coroutine stores the error message instead of throwing, so the test can poll for it
    // while driving the fake clock.
    auto listing = [](CodexTool tool, Clock &clock, std::optional<QString> &failure) -> QCoro::Task<> {
        try {
            co_await CodexModelCatalog::list(tool, {}, clock);
        } catch (const Error &error) {
            failure = error.userMessage();
        }
    };
    QCoro::Task<> task = listing(fake.tool(), clock, failure);
    QVERIFY(waitForRequest(fake, QStringLiteral("model/list")));
    // At 9,999 ms there is still no failure; processEvents lets any due wake-up run before the
    // check.
    clock.advance(9'999ms);
    QCoreApplication::processEvents();
    QVERIFY(!failure);
    // One more millisecond reaches 10 s, and the listing ends with the unavailable message.
    clock.advance(1ms);
    QVERIFY(QTest::qWaitFor([&] { return failure.has_value(); }, 60'000));
    QCOMPARE(*failure, QStringLiteral("Codex model list is unavailable."));
    // The timed-out child is terminated once.
    QCOMPARE(fake.records(QStringLiteral("terminated")).size(), 1);
}

void TestCodexModelCatalog::cancelTerminatesTheChild()
{
    FakeCodex fake;
    QVERIFY(fake.isValid());
    fake.setScenario(pages({QJsonArray()}));
    CancellationSource source;

    bool cancelled = false;
    // Only CancellationError is caught, so an ordinary Error would escape instead of setting
    // cancelled.
    auto listing = [](CodexTool tool, CancellationToken token, bool &cancelled) -> QCoro::Task<> {
        try {
            co_await CodexModelCatalog::list(tool, token);
        } catch (const CancellationError &) {
            cancelled = true;
        }
    };
    QCoro::Task<> task = listing(fake.tool(), source.token(), cancelled);
    QVERIFY(waitForRequest(fake, QStringLiteral("model/list")));
    // The cancel comes after the request has reached the fake, while the child is waiting.
    source.cancel();
    QVERIFY(QTest::qWaitFor([&] { return task.isReady(); }, 60'000));
    QVERIFY(cancelled);
    // Cancelling terminates the child once.
    QCOMPARE(fake.records(QStringLiteral("terminated")).size(), 1);
}

QTEST_GUILESS_MAIN(TestCodexModelCatalog)
#include "tst_codexmodelcatalog.moc"
