/*
 * Declares the Qt Test slots for report prompt checks. Each test slot pairs with a _data slot that
 * fills its table of rows.
 */
#pragma once

#include <QObject>

class ReportPromptTest : public QObject
{
    Q_OBJECT

private slots:
    void matchesGoldenFile_data();
    void matchesGoldenFile();
    void fixedBlocksHaveTheirSizes_data();
    void fixedBlocksHaveTheirSizes();
    void shortFragmentNoticeFollowsTheLetterCount_data();
    void shortFragmentNoticeFollowsTheLetterCount();
    void languageLinesFollowTheOutputLanguage_data();
    void languageLinesFollowTheOutputLanguage();
};
