/*
 * Runs SummarizeTest inside a QCoreApplication, which its network and event-loop code needs.
 */
#include "SummarizeTest.h"

#include <QCoreApplication>
#include <QTest>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    SummarizeTest test;
    return QTest::qExec(&test, argc, argv);
}
