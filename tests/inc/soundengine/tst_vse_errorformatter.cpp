/*
 * Tests the formatting of engine errors into English text. errorToString returns the fixed text
 * for a code: codes outside the defined range give "Undefined error", and only a fixed set of
 * codes append ": " and their data. userText reads a VSE_Failure built by fromLibrary from a
 * library error code, an optional extended cause record and the object's address. For a file it
 * names the file by its name, for a station it names the whole address, and it gives an empty text
 * with a null failure when there is nothing to tell.
 */
#include "soundengine/vse_errorformatter.h"

#include "soundengine/vse_bass.h"

#include <QtTest>

#include <cerrno>

class TestErrorFormatter : public QObject
{
    Q_OBJECT

private slots:
    void formats_data();
    void formats();
    void onlyTheJoiningCodesAppendTheirData();
    void libraryCausesInWords_data();
    void libraryCausesInWords();
};

void TestErrorFormatter::formats_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("withData");
    QTest::addColumn<QString>("text");

    // Zero, negative and too-large codes all map to the same text, and their data is dropped.
    QTest::newRow("0") << 0 << false << "Undefined error";
    QTest::newRow("-1") << -1 << false << "Undefined error";
    QTest::newRow("61") << 61 << true << "Undefined error";
    QTest::newRow("huge") << 0x7fffffff << false << "Undefined error";
    QTest::newRow("1") << 1 << false << "Unknown error";
    QTest::newRow("9 without data") << 9 << false << "Path not found";
    QTest::newRow("9 with data") << 9 << true << "Path not found: /home/u/a b.mp3";
    // A code outside the joining set returns its plain text even when data is passed.
    QTest::newRow("13 ignores data") << 13 << true << "Playlist is empty";
    QTest::newRow("32 ignores data") << 32 << true << "Out of range";
    QTest::newRow("37 with data") << 37 << true << "Cannot load the sound file: /home/u/a b.mp3";
    QTest::newRow("43 ignores data") << 43 << true << "Invalid redirect";
    QTest::newRow("58, spelled as ever") << 58 << false << "Unable to retreive a msater volume range";
    QTest::newRow("59") << 59 << true << "Unable to load a shared library";
    // Code 60 is the highest defined code, so 61 above is undefined.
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
    // This is the full set of codes that append their data, and a new joining code must be added
    // here as well.
    const QSet<int> joining{3, 7, 8, 9, 10, 11, 12, 15, 19, 31, 33, 34, 35, 36, 37, 42};
    const QString data = QStringLiteral("x");
    // The range runs past both ends so that undefined codes are checked too.
    for (int code = -2; code <= 62; ++code) {
        const QString expected = joining.contains(code)
            ? VSE_ErrorFormatter::codeToString(code) + QStringLiteral(": x")
            : VSE_ErrorFormatter::codeToString(code);
        QCOMPARE(VSE_ErrorFormatter::errorToString(code, data), expected);
    }
}

void TestErrorFormatter::libraryCausesInWords_data()
{
    using namespace VSE_BassApi;
    QTest::addColumn<int>("code");       // BASS_ErrorGetCode
    QTest::addColumn<int>("cause");      // the extension's cause; -1: a library without it
    QTest::addColumn<int>("sysError");
    QTest::addColumn<QString>("text");   // the extension's text
    QTest::addColumn<bool>("station");
    QTest::addColumn<QString>("words");  // what the user reads; empty: nothing to tell

    const int fileOpen = int(ERROR_FILEOPEN);
    const int fileForm = int(ERROR_FILEFORM);
    const int system = int(VP_CAUSE_SYSTEM);
    // With a system cause, the errno chooses the words: ENOENT and ENOTDIR both read "File not
    // found".
    QTest::newRow("missing") << fileOpen << system << ENOENT << "" << false << "a b.mp3: File not found";
    QTest::newRow("missing folder on the way") << fileOpen << system << ENOTDIR << "" << false
                                               << "a b.mp3: File not found";
    QTest::newRow("unreadable") << fileOpen << system << EACCES << "" << false << "a b.mp3: Permission denied";
    // EISDIR has no words of its own, so it reads "Cannot read the file" followed by the system's
    // text in parentheses.
    QTest::newRow("a folder") << fileOpen << system << EISDIR << "" << false
                              << "a b.mp3: Cannot read the file (Is a directory)";
    QTest::newRow("damaged") << fileForm << int(VP_CAUSE_DAMAGED) << 0 << "" << false << "a b.mp3: Damaged file";
    QTest::newRow("not audio") << fileForm << int(VP_CAUSE_UNKNOWN) << 0 << "" << false
                               << "a b.mp3: Not a supported audio format";
    // Without the extension, a format error gives no words and a null failure.
    QTest::newRow("a library without causes") << fileForm << -1 << 0 << "" << false << "";
    // A station is named by its whole address, and an unreachable one reads "Station not
    // reachable" with the reason in parentheses.
    QTest::newRow("station timed out") << int(ERROR_TIMEOUT) << 0 << 0 << "" << true
                                       << "http://h/s: Station not reachable (time-out)";
    QTest::newRow("station refused") << fileOpen << system << ECONNREFUSED << "" << true
                                     << "http://h/s: Station not reachable (connection refused)";
    QTest::newRow("station that sends no audio") << fileForm << int(VP_CAUSE_UNKNOWN) << 0 << "" << true
                                                 << "http://h/s: Not a supported audio format";
    // Cause 0 with text on a station uses the extension's text, here an HTTP status, as the
    // reason.
    QTest::newRow("station's HTTP error") << fileOpen << 0 << 0 << "HTTP status 404" << true
                                          << "http://h/s: Station not reachable (HTTP status 404)";
}

// The library's code and cause, as the player tells them: the object by its file name (an
// address whole) and the cause.
void TestErrorFormatter::libraryCausesInWords()
{
    QFETCH(int, code);
    QFETCH(int, cause);
    QFETCH(int, sysError);
    QFETCH(QString, text);
    QFETCH(bool, station);
    QFETCH(QString, words);

    // Value-initialized, so the text buffer is empty unless the row supplies one.
    VSE_BassApi::VpErrorCause libraryCause{};
    // A row of -1 passes a null pointer below, so clamping it to 0 only keeps the field in range.
    libraryCause.cause = VSE_BassApi::DWORD(qMax(cause, 0));
    libraryCause.sysError = sysError;
    // qstrncpy stops at the buffer size and always terminates the string.
    qstrncpy(libraryCause.text, text.toUtf8().constData(), sizeof libraryCause.text);
    const QString object = station ? QStringLiteral("http://h/s") : QStringLiteral("/home/u/a b.mp3");
    const VSE_Failure failure =
        VSE_Failure::fromLibrary(code, cause < 0 ? nullptr : &libraryCause, object, station);
    QCOMPARE(VSE_ErrorFormatter::userText(failure), words);
    // A failure is null exactly when there are no words to show.
    QCOMPARE(failure.isNull(), words.isEmpty());
}

QTEST_GUILESS_MAIN(TestErrorFormatter)
#include "tst_vse_errorformatter.moc"
