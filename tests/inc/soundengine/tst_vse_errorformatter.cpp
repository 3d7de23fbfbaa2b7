#include "soundengine/vse_errorformatter.h"

#include <QtTest>

class TestErrorFormatter : public QObject
{
    Q_OBJECT

private slots:
    void formats_data();
    void formats();
    void onlyTheJoiningCodesAppendTheirData();
};

void TestErrorFormatter::formats_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("withData");
    QTest::addColumn<QString>("text");

    QTest::newRow("0") << 0 << false << "Undefined error";
    QTest::newRow("-1") << -1 << false << "Undefined error";
    QTest::newRow("61") << 61 << true << "Undefined error";
    QTest::newRow("huge") << 0x7fffffff << false << "Undefined error";
    QTest::newRow("1") << 1 << false << "Unknown error";
    QTest::newRow("9 without data") << 9 << false << "Path not found";
    QTest::newRow("9 with data") << 9 << true << "Path not found: /home/u/a b.mp3";
    QTest::newRow("13 ignores data") << 13 << true << "Playlist is empty";
    QTest::newRow("32 ignores data") << 32 << true << "Out of range";
    QTest::newRow("37 with data") << 37 << true << "Cannot load the sound file: /home/u/a b.mp3";
    QTest::newRow("43 ignores data") << 43 << true << "Invalid redirect";
    QTest::newRow("58, spelled as ever") << 58 << false << "Unable to retreive a msater volume range";
    QTest::newRow("59") << 59 << true << "Unable to load a shared library";
    QTest::newRow("60, last") << 60 << true << "Sound output failed; reopening it";
}

void TestErrorFormatter::formats()
{
    QFETCH(int, code);
    QFETCH(bool, withData);
    QFETCH(QString, text);

    const QString path = QStringLiteral("/home/u/a b.mp3");
    QCOMPARE(VSE_ErrorFormatter::errorToString(code, withData ? path : QString()), text);
}

void TestErrorFormatter::onlyTheJoiningCodesAppendTheirData()
{
    const QSet<int> joining{3, 7, 8, 9, 10, 11, 12, 15, 19, 31, 33, 34, 35, 36, 37, 42};
    const QString data = QStringLiteral("x");
    for (int code = -2; code <= 62; ++code) {
        const QString expected = joining.contains(code)
            ? VSE_ErrorFormatter::codeToString(code) + QStringLiteral(": x")
            : VSE_ErrorFormatter::codeToString(code);
        QCOMPARE(VSE_ErrorFormatter::errorToString(code, data), expected);
    }
}

QTEST_GUILESS_MAIN(TestErrorFormatter)
#include "tst_vse_errorformatter.moc"
