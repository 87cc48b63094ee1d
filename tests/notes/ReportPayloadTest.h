/*
 * Declares the Qt Test slots for the report payload tests; each _data slot supplies the rows for
 * the slot of the same name without the suffix.
 */
#pragma once

#include <QObject>

class ReportPayloadTest : public QObject
{
    Q_OBJECT

private slots:
    void schemaMatchesGoldenFile_data();
    void schemaMatchesGoldenFile();
    void schemaWithoutTypesAllowsNone();
    void decodesOrRejects_data();
    void decodesOrRejects();
    void resolvesTheReportType_data();
    void resolvesTheReportType();
    void buildsTheReportFromThePayload();
};
