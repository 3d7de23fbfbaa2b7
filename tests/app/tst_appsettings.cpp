// The player's settings: conversions from the settings files and the command line, the order of the
// three sources, the queued command-line entries and the hot-key modifier check.
#include "app.h"
#include "commandrequests.h"
#include "privatehome.h"
#include "app_settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// One setting as text, so that one table can hold settings of every type.
QString valueOf(const AppSettings& s, const QString& key)
{
    // Switches read as "on" or "off" so that rows for every bool key compare the same way.
    const auto yesNo = [](bool b) { return QString::fromLatin1(b ? "on" : "off"); };
    // Modifiers are always written in the fixed order CTRL, ALT, SHIFT and joined by '+', whatever
    // order the input had: "alt+ctrl" renders as "CTRL+ALT". Any other modifier is left out, and
    // an empty set gives "".
    const auto mods = [](Qt::KeyboardModifiers m) {
        QStringList words;
        if (m & Qt::ControlModifier)
            words << QStringLiteral("CTRL");
        if (m & Qt::AltModifier)
            words << QStringLiteral("ALT");
        if (m & Qt::ShiftModifier)
            words << QStringLiteral("SHIFT");
        return words.join(QLatin1Char('+'));
    };
    // Keys are the names the settings file and the command line use; each one maps to a single
    // field, and "playlists-type" reads the derived extension, such as ".pls", not the word that
    // was written.
    if (key == QLatin1String("balloons")) return yesNo(s.balloons);
    if (key == QLatin1String("log")) return yesNo(s.log);
    if (key == QLatin1String("tray-icon")) return yesNo(s.trayIcon);
    if (key == QLatin1String("unlimited-playlists")) return yesNo(s.unlimitedPlaylists);
    if (key == QLatin1String("device")) return QString::number(s.device);
    if (key == QLatin1String("frequency")) return QString::number(s.frequency);
    if (key == QLatin1String("index")) return QString::number(s.index);
    if (key == QLatin1String("min-folder-length")) return QString::number(s.minFolderLength);
    if (key == QLatin1String("mods-load")) return mods(s.modsLoad);
    // QString::number uses the 'g' format with six significant digits, so 2.5 prints as "2.5" and
    // a whole value such as 5 prints as "5".
    if (key == QLatin1String("mvol-step")) return QString::number(double(s.mvolStep));
    if (key == QLatin1String("playlists-type")) return s.playlistExtension;
    if (key == QLatin1String("reconnect-minutes")) return QString::number(s.reconnectMinutes);
    if (key == QLatin1String("replaygain")) return QString::number(s.replayGain);
    if (key == QLatin1String("replaygain-preamp")) return QString::number(double(s.replayGainPreamp));
    if (key == QLatin1String("sample-interpolation")) return QString::number(s.sampleInterpolation);
    if (key == QLatin1String("sample-ramping")) return QString::number(s.sampleRamping);
    if (key == QLatin1String("sample-type")) return QString::number(s.sampleType);
    if (key == QLatin1String("shuffle")) return QString::number(s.shuffle);
    if (key == QLatin1String("station-directory")) return s.stationDirectory;
    if (key == QLatin1String("surround-mode")) return QString::number(s.surroundMode);
    if (key == QLatin1String("tracker-emulation")) return QString::number(s.trackerEmulation);
    if (key == QLatin1String("type-timeout")) return QString::number(s.typeTimeout);
    if (key == QLatin1String("volume")) return QString::number(s.volume);
    if (key == QLatin1String("volume-step")) return QString::number(s.volumeStep);
    // An unknown key stops the whole run through qFatal rather than failing one row, so a table
    // row naming a key with no rendering here shows up at once; the return only satisfies the
    // function's type.
    qFatal("valueOf: no rendering for %s", qPrintable(key));
    return QString();
}

// The file name is appended to the folder as it stands, so the folder must end with '/'. The
// result is false when the file cannot be opened or fewer bytes are written than given.
bool writeIni(const QString& folder, const QByteArray& text)
{
    QFile file(folder + QStringLiteral("settings.ini"));
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

} // namespace

// One App is shared by all slots. sourcesInOrder and modifierCheck read settings through it; the
// other tests build their own AppSettings.
class TestAppSettings : public QObject
{
    Q_OBJECT

public:
    // Only a reference is kept, so the App must outlive the test object.
    explicit TestAppSettings(App& app) : m_app(app) {}

private slots:
    void fileValue_data();
    void fileValue();
    void commandLineValue_data();
    void commandLineValue();
    void entries_data();
    void entries();
    void shownValuesReadBack_data();
    void shownValuesReadBack();
    void sourcesInOrder();
    void modifierCheck_data();
    void modifierCheck();

private:
    App& m_app;
};

void TestAppSettings::fileValue_data()
{
    // Each row gives the key, the raw text after '=', and the rendering that valueOf gives after
    // reading and derive.
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("expected");

    // Bools follow QVariant: only "", "0" and "false" (any case) are false.
    QTest::newRow("balloons no is on") << "balloons" << QByteArray("no") << "on";
    // The text is compared in any case, so "FALSE" is false while "no" (the row above) is true.
    QTest::newRow("balloons FALSE") << "balloons" << QByteArray("FALSE") << "off";
    QTest::newRow("balloons 0") << "balloons" << QByteArray("0") << "off";
    QTest::newRow("balloons empty") << "balloons" << QByteArray("") << "off";
    QTest::newRow("log yes") << "log" << QByteArray("yes") << "on";

    QTest::newRow("device number") << "device" << QByteArray("3") << "3";
    // A value that is not a number falls back to the key's default: -1 for device, index and
    // volume, 44100 for frequency, 5 for min-folder-length and volume-step, 1000 for type-timeout.
    QTest::newRow("device word") << "device" << QByteArray("usb") << "-1";
    QTest::newRow("frequency word") << "frequency" << QByteArray("fast") << "44100";
    // A negative frequency falls back to the default just as a word does.
    QTest::newRow("frequency negative") << "frequency" << QByteArray("-1") << "44100";
    QTest::newRow("index word") << "index" << QByteArray("first") << "-1";
    QTest::newRow("min-folder-length word") << "min-folder-length" << QByteArray("x") << "5";
    QTest::newRow("volume word") << "volume" << QByteArray("loud") << "-1";
    // The volume is not limited to 100 when it is read from the file.
    QTest::newRow("volume above 100 kept") << "volume" << QByteArray("150") << "150";
    QTest::newRow("type-timeout word") << "type-timeout" << QByteArray("soon") << "1000";
    QTest::newRow("volume-step word") << "volume-step" << QByteArray("big") << "5";
    // 16 and 8 bits keep the low bits: 70000 & 0xffff, 300 & 0xff.
    QTest::newRow("type-timeout low bits") << "type-timeout" << QByteArray("70000") << "4464";
    QTest::newRow("volume-step low bits") << "volume-step" << QByteArray("300") << "44";

    // Shuffle takes only 0 and 1; any other number or word leaves -1.
    QTest::newRow("shuffle 1") << "shuffle" << QByteArray("1") << "1";
    QTest::newRow("shuffle 0") << "shuffle" << QByteArray("0") << "0";
    QTest::newRow("shuffle 2") << "shuffle" << QByteArray("2") << "-1";
    QTest::newRow("shuffle word") << "shuffle" << QByteArray("on") << "-1";

    // Fractions are kept, while a word or "nan" falls back to 5.
    QTest::newRow("mvol-step fraction") << "mvol-step" << QByteArray("2.5") << "2.5";
    QTest::newRow("mvol-step word") << "mvol-step" << QByteArray("half") << "5";
    QTest::newRow("mvol-step nan") << "mvol-step" << QByteArray("nan") << "5";

    // The value is split at '+' and each word is trimmed and compared in any case. In the file an
    // unknown word is simply dropped; on the command line it refuses the whole value.
    QTest::newRow("mods words trimmed, any case") << "mods-load" << QByteArray("ctrl + Alt") << "CTRL+ALT";
    QTest::newRow("mods unknown word ignored") << "mods-load" << QByteArray("META+shift") << "SHIFT";
    QTest::newRow("mods empty") << "mods-load" << QByteArray("") << "";

    // Only the upper-case names count, each giving its lower-case extension with a dot; lower case
    // or an unknown name gives ".m3u".
    QTest::newRow("playlists-type PLS") << "playlists-type" << QByteArray("PLS") << ".pls";
    QTest::newRow("playlists-type XSPF") << "playlists-type" << QByteArray("XSPF") << ".xspf";
    QTest::newRow("playlists-type CUE") << "playlists-type" << QByteArray("CUE") << ".cue";
    QTest::newRow("playlists-type lower case") << "playlists-type" << QByteArray("pls") << ".m3u";
    QTest::newRow("playlists-type unknown") << "playlists-type" << QByteArray("OGG") << ".m3u";

    // An address is kept word for word, and an empty value gives the default directory address.
    QTest::newRow("station-directory address") << "station-directory" << QByteArray("http://127.0.0.1:8000")
                                               << "http://127.0.0.1:8000";
    QTest::newRow("station-directory empty") << "station-directory" << QByteArray("")
                                             << "http://yp.shoutcast.com";

    // These names are compared in exact case, and anything unmatched gives the key's fallback: 2
    // for sample-type and sample-interpolation, 0 for surround-mode and tracker-emulation.
    QTest::newRow("sample-type 8bits") << "sample-type" << QByteArray("8bits") << "1";
    QTest::newRow("sample-type case counts") << "sample-type" << QByteArray("8BITS") << "2";
    QTest::newRow("sample-interpolation linear") << "sample-interpolation" << QByteArray("linear") << "0";
    QTest::newRow("sample-interpolation unknown") << "sample-interpolation" << QByteArray("cubic") << "2";
    QTest::newRow("sample-ramping none") << "sample-ramping" << QByteArray("none") << "0";
    QTest::newRow("surround-mode mode2") << "surround-mode" << QByteArray("mode2") << "2";
    QTest::newRow("surround-mode case counts") << "surround-mode" << QByteArray("Mode2") << "0";
    QTest::newRow("tracker-emulation proTracker1") << "tracker-emulation" << QByteArray("proTracker1") << "2";
    QTest::newRow("tracker-emulation unknown") << "tracker-emulation" << QByteArray("amiga") << "0";
    // 0 is kept, values above a day are capped at 1440 minutes, and a word or a negative number
    // gives 10.
    QTest::newRow("reconnect-minutes 0 never") << "reconnect-minutes" << QByteArray("0") << "0";
    QTest::newRow("reconnect-minutes at most a day") << "reconnect-minutes" << QByteArray("100000") << "1440";
    QTest::newRow("reconnect-minutes word") << "reconnect-minutes" << QByteArray("long") << "10";
    QTest::newRow("reconnect-minutes negative") << "reconnect-minutes" << QByteArray("-5") << "10";

    // Only the exact words "album" (2) and "off" (0) are matched; anything else, "Album" included,
    // gives 1.
    QTest::newRow("replaygain album") << "replaygain" << QByteArray("album") << "2";
    QTest::newRow("replaygain off") << "replaygain" << QByteArray("off") << "0";
    QTest::newRow("replaygain case counts") << "replaygain" << QByteArray("Album") << "1";
    QTest::newRow("replaygain unknown") << "replaygain" << QByteArray("loud") << "1";
    // The preamp keeps fractions, turns a word or "inf" into 0, and clamps 100 down to 24.
    QTest::newRow("replaygain-preamp fraction") << "replaygain-preamp" << QByteArray("-3.5") << "-3.5";
    QTest::newRow("replaygain-preamp word") << "replaygain-preamp" << QByteArray("high") << "0";
    QTest::newRow("replaygain-preamp inf") << "replaygain-preamp" << QByteArray("inf") << "0";
    QTest::newRow("replaygain-preamp clamped") << "replaygain-preamp" << QByteArray("100") << "24";
}

void TestAppSettings::fileValue()
{
    QFETCH(QString, key);
    QFETCH(QByteArray, text);
    QFETCH(QString, expected);

    // A fresh folder for each row, removed when dir goes out of scope, so no row sees another
    // row's file.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.path() + QLatin1Char('/');
    // The row becomes one key in the group "config", for example "[config]\nballoons=no\n".
    QVERIFY(writeIni(folder, "[config]\n" + key.toLatin1() + '=' + text + '\n'));
    AppSettings s;
    s.readFile(folder + QStringLiteral("settings.ini"));
    // The comparison is made after derive, so each expected value is the one left once derive has
    // run.
    s.derive();
    QCOMPARE(valueOf(s, key), expected);
}

void TestAppSettings::commandLineValue_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");

    // "true" and "false" become 1 and 0 before the value is converted.
    QTest::newRow("volume TRUE is 1 percent") << QStringList{"--volume=TRUE"} << "volume" << "1";
    QTest::newRow("volume number") << QStringList{"--volume=40"} << "volume" << "40";
    // Each option is applied in turn, so the later value replaces the earlier one.
    QTest::newRow("last option wins") << QStringList{"--volume=10", "--volume=20"} << "volume" << "20";
    QTest::newRow("frequency word falls back") << QStringList{"--frequency=high"} << "frequency" << "44100";
    // A value the key refuses leaves the default -1; "true" (the next row) becomes 1 first and is
    // taken.
    QTest::newRow("shuffle 2 keeps saved") << QStringList{"--shuffle=2"} << "shuffle" << "-1";
    QTest::newRow("shuffle true") << QStringList{"--shuffle=true"} << "shuffle" << "1";
    // Default-off switches turn on only with 1, default-on ones turn off only with 0.
    QTest::newRow("log yes stays off") << QStringList{"--log=yes"} << "log" << "off";
    // "True" counts as true in any case and so becomes 1, which turns the switch on.
    QTest::newRow("log True") << QStringList{"--log=True"} << "log" << "on";
    QTest::newRow("log 1") << QStringList{"--log=1"} << "log" << "on";
    QTest::newRow("balloons no stays on") << QStringList{"--balloons=no"} << "balloons" << "on";
    QTest::newRow("balloons false") << QStringList{"--balloons=false"} << "balloons" << "off";
    QTest::newRow("balloons 0") << QStringList{"--balloons=0"} << "balloons" << "off";
    QTest::newRow("tray-icon 0") << QStringList{"--tray-icon=0"} << "tray-icon" << "off";
    // "yes" is not 1, so this default-off switch stays off.
    QTest::newRow("unlimited-playlists yes is off")
        << QStringList{"--unlimited-playlists=yes"} << "unlimited-playlists" << "off";
    QTest::newRow("station-directory") << QStringList{"--station-directory=http://127.0.0.1:8000/yp"}
                                       << "station-directory" << "http://127.0.0.1:8000/yp";
    QTest::newRow("mods on the command line") << QStringList{"--mods-load=alt+ctrl"} << "mods-load" << "CTRL+ALT";
    // Only the first '=' separates name and value, so the '=' inside the address stays part of it.
    QTest::newRow("value after the first =") << QStringList{"--station-directory=http://h/?a=b"}
                                             << "station-directory" << "http://h/?a=b";
    // A value that is none of the key's (the start refuses the line) leaves what was there.
    QTest::newRow("mods with an unknown word") << QStringList{"--mods-load=CTRL+META"} << "mods-load" << "CTRL";
    // Names are compared exactly; unknown and value-less options are ignored.
    QTest::newRow("replaygain album") << QStringList{"--replaygain=album"} << "replaygain" << "2";
    // A leading '+' is accepted and read as 6.
    QTest::newRow("replaygain-preamp") << QStringList{"--replaygain-preamp=+6"} << "replaygain-preamp" << "6";
    QTest::newRow("name case counts") << QStringList{"--Volume=5"} << "volume" << "-1";
    // Neither "--volume" with no '=' nor "--volume=" with nothing after it changes the volume.
    QTest::newRow("option without value") << QStringList{"--volume", "--volume="} << "volume" << "-1";
}

void TestAppSettings::commandLineValue()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, key);
    QFETCH(QString, expected);

    AppSettings s;
    const CommandRequest request = s.readCommandLine(arguments);
    s.derive();
    QCOMPARE(valueOf(s, key), expected);
    // Options alone never queue an entry to play.
    QVERIFY(request.entries.isEmpty());
}

void TestAppSettings::entries_data()
{
    QTest::addColumn<QStringList>("arguments");
    // Each expected entry is written as the flags number, a colon and the path.
    QTest::addColumn<QStringList>("expected");  // "addFlags:path"
    QTest::addColumn<bool>("quitAtOnce");

    // An entry takes the subdirs setting in force where it stands: a.mp3 comes before
    // "--subdirs=0" and gets 1, b comes after and gets 0.
    QTest::newRow("flags as they stand")
        << QStringList{"a.mp3", "--subdirs=0", "b"} << QStringList{"1:a.mp3", "0:b"} << false;
    // autoload-playlists adds 2 to the flags: 1 becomes 3 and 0 becomes 2.
    QTest::newRow("flags with autoload-playlists")
        << QStringList{"--autoload-playlists=1", "a.mp3", "--subdirs=0", "b"}
        << QStringList{"3:a.mp3", "2:b"} << false;
    // Only the last quote is removed: `C:\Music\"` becomes `C:\Music\` and `x""` becomes `x"`.
    QTest::newRow("one trailing quote removed")
        << QStringList{"C:\\Music\\\"", "x\"\""} << QStringList{"1:C:\\Music\\", "1:x\""} << false;
    // An address and a path ending in ":2" pass unchanged as single entries.
    QTest::newRow("address and cue track")
        << QStringList{"http://127.0.0.1:8000/live", "/m/a.cue:2"}
        << QStringList{"1:http://127.0.0.1:8000/live", "1:/m/a.cue:2"} << false;
    // "" and a lone quote, which is empty once its quote is removed, name nothing and queue
    // nothing.
    QTest::newRow("empty arguments name nothing") << QStringList{"", "\""} << QStringList{} << false;
    // --cmd-quit as the only argument asks for Action::Quit and queues no entry; --cmd-next does
    // not ask for Quit.
    QTest::newRow("cmd quit alone") << QStringList{"--cmd-quit"} << QStringList{} << true;
    QTest::newRow("cmd next alone") << QStringList{"--cmd-next"} << QStringList{} << false;
    // After an entry, "--cmd-quit" is neither a command nor an entry.
    QTest::newRow("cmd among entries is no command")
        << QStringList{"a.mp3", "--cmd-quit"} << QStringList{"1:a.mp3"} << false;
    QTest::newRow("cmd without word is no command") << QStringList{"--cmd-"} << QStringList{} << false;
}

void TestAppSettings::entries()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, expected);
    QFETCH(bool, quitAtOnce);

    AppSettings s;
    const CommandRequest request = s.readCommandLine(arguments);
    s.derive();
    QCOMPARE(entriesOf(request), expected);
    QCOMPARE(request.action == Action::Quit, quitAtOnce);
}

void TestAppSettings::shownValuesReadBack_data()
{
    QTest::addColumn<QStringList>("arguments"); // the settings shown
    QTest::newRow("defaults, as the usage page shows them") << QStringList();
    // The row covers each kind of value: modifiers, an empty modifier set, names, fractions,
    // switches, numbers and an address.
    QTest::newRow("every kind changed")
        << QStringList{"--mods-cmd=alt+ctrl", "--mods-load=", "--replaygain=album", "--playlists-type=XSPF",
                       "--mvol-step=2.5", "--replaygain-preamp=-3.5", "--log=1", "--auto-resume=0",
                       "--sample-type=8bits", "--shuffle=1", "--type-timeout=250",
                       "--station-directory=http://127.0.0.1/yp"};
}

// What keyValues shows (the usage page's defaults) is what the command line reads back.
void TestAppSettings::shownValuesReadBack()
{
    QFETCH(QStringList, arguments);
    AppSettings shown;
    // The arguments themselves must be accepted before their shown form is checked.
    QVERIFY(!shown.readCommandLine(arguments).isWrong());
    QStringList again;
    // Each shown item is a "name=value" text, so adding "--" turns it into a command-line option.
    for (const QString& keyValue : shown.keyValues())
        again << QStringLiteral("--") + keyValue;
    AppSettings read;
    const CommandRequest request = read.readCommandLine(again);
    // On failure the message lists the refused values and the unknown options.
    QVERIFY2(!request.isWrong(), qPrintable(request.badValues.join(' ') + request.unknownOptions.join(' ')));
    QCOMPARE(read.keyValues(), shown.keyValues());
    // With no arguments the shown values must also equal those of defaultSettings.
    if (arguments.isEmpty())
        QCOMPARE(shown.keyValues(), AppSettings::defaultSettings().keyValues());
}

void TestAppSettings::sourcesInOrder()
{
    QTemporaryDir program;
    QTemporaryDir data;
    QVERIFY(program.isValid() && data.isValid());
    const QString programFolder = program.path() + QLatin1Char('/');
    const QString dataFolder = data.path() + QLatin1Char('/');
    // The program folder's settings.ini is read first, then the data folder's, then the command
    // line, each overriding the last.
    QVERIFY(writeIni(programFolder, "[config]\nvolume=40\nballoons=false\nplaylists-type=PLS\n"
                                    "volume-step=3\nmvol-step=2.5\nautoload-playlists=true\n"));
    // Keys outside the group "config" are not settings.
    QVERIFY(writeIni(dataFolder, "volume=98\n[other]\nvolume=99\n[config]\nvolume-step=10\n"));

    QVERIFY(m_app.readSettings(programFolder, dataFolder, {"a.mp3"}));
    const AppSettings& s = m_app.settings();
    // The data folder's volume=98 lies outside [config] and volume=99 is in [other], so the
    // program folder's 40 stays.
    QCOMPARE(s.volume, 40);
    QCOMPARE(s.balloons, false);
    QCOMPARE(s.playlistExtension, QStringLiteral(".pls"));
    // The data folder's volume-step=10 replaces 3, and its fraction is the step over 100: 10 gives
    // 0.10, and mvol-step 2.5 gives 0.025.
    QCOMPARE(int(s.volumeStep), 10);
    QCOMPARE(s.volumeStepFraction, 0.10f);
    QCOMPARE(s.masterVolumeStepFraction, 0.025f);
    // autoload-playlists=true from the program folder adds 2 to a.mp3's default flag 1, giving 3.
    QCOMPARE(entriesOf(m_app.startRequest()), QStringList{"3:a.mp3"});

    QVERIFY(m_app.readSettings(programFolder, dataFolder, {"--volume=70", "--playlists-type=WPL"}));
    QCOMPARE(m_app.settings().volume, 70);
    QCOMPARE(m_app.settings().playlistExtension, QStringLiteral(".wpl"));
    // The second reading names no entry, so the start request from the first reading is not kept.
    QVERIFY(m_app.startRequest().entries.isEmpty());

    // Each reading starts from the defaults: nothing stays from the folders read before.
    const QString empty = dataFolder + QStringLiteral("none/");
    // Folders that do not exist supply nothing, and the reading still succeeds.
    QVERIFY(m_app.readSettings(empty, empty, {}));
    QCOMPARE(m_app.settings().volume, -1);
    QCOMPARE(int(m_app.settings().volumeStep), 5);
    QCOMPARE(m_app.settings().playlistExtension, QStringLiteral(".m3u"));
}

void TestAppSettings::modifierCheck_data()
{
    QTest::addColumn<QStringList>("arguments");
    // The codes used are 11 when two key groups share the same modifiers and 12 when SHIFT is in a
    // group where it is not allowed.
    QTest::addColumn<int>("error");  // 0: the check passes

    QTest::newRow("defaults") << QStringList{} << 0;
    // Modifiers are compared after parsing, so "CTRL" and "ctrl" are the same set.
    QTest::newRow("load equals save") << QStringList{"--mods-load=CTRL", "--mods-save=ctrl"} << 11;
    // With the keypad keys off (--keys-num=0), the same modifiers for load and save are no longer
    // an error.
    QTest::newRow("load equals save, keypad off")
        << QStringList{"--mods-load=CTRL", "--mods-save=ctrl", "--keys-num=0"} << 0;
    QTest::newRow("cmd equals save") << QStringList{"--mods-cmd=ALT"} << 11;
    QTest::newRow("mm equals mm2") << QStringList{"--mods-mm=ctrl"} << 11;
    // With the media keys off, the mm and mm2 groups are not checked.
    QTest::newRow("mm equals mm2, media keys off") << QStringList{"--mods-mm=ctrl", "--keys-mm=0"} << 0;
    QTest::newRow("SHIFT in mm2") << QStringList{"--mods-mm2=SHIFT+CTRL"} << 12;
    QTest::newRow("SHIFT in mm2, media keys off") << QStringList{"--mods-mm2=SHIFT+CTRL", "--keys-mm=0"} << 0;
    QTest::newRow("SHIFT in cmd") << QStringList{"--mods-cmd=shift"} << 12;
    // The SHIFT check comes first: both groups set to SHIFT report 12, not 11.
    QTest::newRow("SHIFT before overlap") << QStringList{"--mods-load=SHIFT", "--mods-save=SHIFT"} << 12;
}

void TestAppSettings::modifierCheck()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, error);

    QList<int> reports;
    // Every error code App reports while reading is collected, to prove exactly one report or
    // none.
    const QMetaObject::Connection connection = connect(
        &m_app, &CoreApp::onError, this,
        [&](const QObject*, const char*, int, int code, const QString&) { reports << code; });
    // A folder that does not exist, so only the arguments decide the result.
    const QString none = QDir::tempPath() + QStringLiteral("/no-such-velmor-folder/");
    const bool passed = m_app.readSettings(none, none, arguments);
    // Disconnecting before the checks keeps later tests from calling a lambda that holds
    // references to this call's locals.
    disconnect(connection);
    QCOMPARE(passed, error == 0);
    QCOMPARE(reports, error == 0 ? QList<int>{} : QList<int>{error});
    if (error != 0)
        QCOMPARE(m_app.lastError(), error);
}

VP_PRIVATE_HOME_APP_TEST_MAIN(App, TestAppSettings)

#include "tst_appsettings.moc"
