/*
 * Declares the summary route test slots. Qt Test runs private slots in declaration order, and each
 * _data slot fills the table for the test of the same name that follows it. Every test builds its
 * own fakes, though the stored OpenRouter key persists between slots.
 */
#pragma once

#include <QObject>

class SummarizeTest : public QObject
{
    Q_OBJECT

private slots:
    void transcriptOnlySendsNothing();
    void localRoutesReturnTheReport_data();
    void localRoutesReturnTheReport();
    void lmStudioRetriesOnceWithTheRejectionNote();
    void lmStudioReportsTheSecondFailure_data();
    void lmStudioReportsTheSecondFailure();
    void providerFailuresPassThroughUnretried_data();
    void providerFailuresPassThroughUnretried();
    void noConfiguredTypesRejectEveryAnswer();
    void openRouterSendsTheKeyAndReturnsAnExternalReport();
    void openRouterFailures_data();
    void openRouterFailures();
    void codexReturnsAnExternalReportUnderItsDefaultModel();
    void codexFailureSurfacesItsMessage();
    void cancelledCallSendsNothing_data();
    void cancelledCallSendsNothing();
    void reportReachesTheArchiveThroughTheWriter();
};
