#pragma once

#include "ai/CodexTool.h"
#include "support/CancellationToken.h"
#include "support/Clock.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>

namespace corvel {

// Makes every `codex exec` run a text generator and nothing more: only the verified tool
// version is run, the tool's model catalogue is replaced by a private copy in which every
// model has its tools stripped, and every optional feature is switched off by flag.
class CodexTextOnlyPolicy
{
public:
    CodexTextOnlyPolicy() = delete;

    static QString catalogFileName() { return QStringLiteral("text-only-models.json"); }
    static const QStringList &disabledFeatures();

    // Checks the tool's version and writes text-only-models.json (0600) into `folder` from
    // the tool's model cache, listing the models once to refresh a missing or unusable cache.
    // Throws SummaryServiceError, the runner's or the listing's errors, or a file Error.
    static QCoro::Task<> prepareCatalog(QString folder, QString model, QString executable, CodexTool tool = CodexTool(),
                                        CancellationToken token = {}, Clock &clock = Clock::system());

    // The text-only catalogue for a model cache. A non-blank `model` must be one of its slugs.
    // Throws SummaryServiceError::commandFailed for an unusable cache, a plain Error for bytes
    // that are not JSON.
    static QByteArray sanitizedCatalog(const QByteArray &modelCache, const QString &model);

    // Writes a catalogue atomically and makes it readable by the owner only.
    static void writeCatalog(const QString &path, const QByteArray &bytes);

    // The flags every exec run appends after its own; `directory` holds the catalogue.
    static QStringList arguments(const QString &directory);

    // A whole text-only `codex exec` argument list reading the prompt from standard input:
    // the common head, the run's own `runFlags`, then the text-only flags and the model.
    static QStringList execArguments(const QString &directory, const QString &model, const QStringList &runFlags);
};

} // namespace corvel
