/*
 * Checks that REPORT_ERROR, used inside a VSE_Object subclass, returns false and emits onError
 * with the sender, the source file and line of the call, the error code and an optional data
 * string. It also checks that lastError holds the code of the most recent report. Reporter wraps
 * the macro once with data and once without. Received records each emission for later comparison.
 */
#include "soundengine/vse_object.h"

#include <QtTest>

namespace {

class Reporter : public VSE_Object
{
    Q_OBJECT

public:
    int reportLine = 0;

    bool failWithPath(int code, const QString& path)
    {
        // This records the number of the next line, where the macro stands. Moving the macro away
        // from the line right after this one breaks the line check.
        reportLine = __LINE__ + 1;
        return REPORT_ERROR(EngineError(code), path);
    }
    bool failBare(int code) { return REPORT_ERROR(EngineError(code)); }
};

struct Received {
    const QObject* sender = nullptr;
    QString file;
    int line = 0;
    int code = 0;
    QString data;
    bool hadData = false;
};

} // namespace

class TestErrorHandler : public QObject
{
    Q_OBJECT

private slots:
    void reportCarriesSenderSiteCodeAndData();
    void lastErrorKeepsTheLatestReport();
};

void TestErrorHandler::reportCarriesSenderSiteCodeAndData()
{
    Reporter reporter;
    QVector<Received> received;
    connect(&reporter, &VSE_Object::onError, this,
            [&](const QObject* sender, const char* file, int line, int code, const QString& d) {
                // hadData uses isNull, so a report without data is told apart from one carrying an
                // empty string.
                received.append({sender, QString::fromUtf8(file), line, code, d, !d.isNull()});
            });

    QCOMPARE(reporter.failWithPath(9, QStringLiteral("/music/missing")), false);
    QCOMPARE(reporter.failBare(13), false);

    QCOMPARE(received.size(), 2);
    QCOMPARE(received[0].sender, &reporter);
    // The expected name is this file's path from the source root, not just its base name.
    QCOMPARE(received[0].file, QStringLiteral("tests/inc/tst_errorhandler.cpp"));
    QCOMPARE(received[0].line, reporter.reportLine);
    QCOMPARE(received[0].code, 9);
    QCOMPARE(received[0].data, QStringLiteral("/music/missing"));
    QCOMPARE(received[1].code, 13);
    QCOMPARE(received[1].hadData, false);
}

void TestErrorHandler::lastErrorKeepsTheLatestReport()
{
    Reporter reporter;
    // Before any report, lastError answers -1.
    QCOMPARE(reporter.lastError(), -1);
    reporter.failBare(32);
    QCOMPARE(reporter.lastError(), 32);
    reporter.failBare(14);
    QCOMPARE(reporter.lastError(), 14);
}

QTEST_GUILESS_MAIN(TestErrorHandler)
#include "tst_errorhandler.moc"
