// The one table of player actions and the ways of asking for them: every "--cmd-" word, "00" code
// and hot key maps to the action it must, and a command line is read into the request a running
// player carries out. Pure functions: no App, no display.
#include "app.h"
#include "commandrequests.h"
#include "platform/hotkeys.h"
#include "platform/hotkeys_portal.h"

#include <QTranslator>
#include <QtTest>

namespace {

// actionName gives a Latin-1 C string; as a QString it lets every row compare actions by their
// plain names, with "none" for no action.
QString nameOf(Action action)
{
    return QString::fromLatin1(actionName(action));
}

// One hot key as text: "id list key mods what", e.g. "5 main KP_5 - toggle-play",
// "21 load KP_1 CTRL load 1", "14 media XF86AudioPrev - prev".
QStringList describe(const HotKeyLists& lists)
{
    QStringList keys;
    // The four lists are walked in this fixed order, and the expected lists in hotKeys_data are
    // built in the same order; within a list the records keep the order they have there.
    const QPair<const char*, const HotKeyList*> named[] = {
        {"main", &lists.main}, {"media", &lists.media}, {"always", &lists.always}, {"load", &lists.load}};
    for (const auto& list : named) {
        for (const HotKeyRecord& record : *list.second) {
            // Modifiers always come out in the order CTRL, ALT, SHIFT joined by "+", so Ctrl with
            // Alt reads "CTRL+ALT"; a record with none of the three gets "-".
            QStringList mods;
            if (record.modifiers & Qt::ControlModifier)
                mods << QStringLiteral("CTRL");
            if (record.modifiers & Qt::AltModifier)
                mods << QStringLiteral("ALT");
            if (record.modifiers & Qt::ShiftModifier)
                mods << QStringLiteral("SHIFT");
            // A record with a slot digit of 0 or more is a playlist slot key, named by its saves
            // flag and digit, so Ctrl+KP_1 reads "load 1"; any other record is named by its
            // action.
            const QString what = record.slotDigit >= 0
                                     ? QStringLiteral("%1 %2").arg(record.saves ? "save" : "load").arg(record.slotDigit)
                                     : nameOf(record.action);
            // The keypad flag goes to keyName instead of into the modifier text, so the fourth
            // field only ever lists CTRL, ALT and SHIFT.
            keys << QStringLiteral("%1 %2 %3 %4 %5")
                        .arg(record.id)
                        .arg(QLatin1String(list.first))
                        .arg(GlobalHotKeys::keyName(record.key, record.modifiers & Qt::KeypadModifier))
                        .arg(mods.isEmpty() ? QStringLiteral("-") : mods.join(QLatin1Char('+')))
                        .arg(what);
        }
    }
    return keys;
}

// The action of each unmodified keypad digit, indexed by the digit: KP_0 is toggle-pause, KP_5
// toggle-play, KP_9 folder-forward.
const char* const kKeypadActions[10] = {"toggle-pause", "master-volume-down", "volume-down", "master-volume-up",
                                        "prev", "toggle-play", "next", "folder-back", "volume-up",
                                        "folder-forward"};

// Builds the ten expected lines for KP_0 to KP_9 with ids firstId to firstId + 9; an empty `what`
// takes the actions from kKeypadActions, otherwise the digit is appended, so keypadKeys(20,
// "load", "CTRL", "load ") runs from "20 load KP_0 CTRL load 0" to "29 load KP_9 CTRL load 9".
QStringList keypadKeys(int firstId, const char* list, const char* mods, const QString& what)
{
    QStringList keys;
    for (int digit = 0; digit <= 9; ++digit) {
        const QString action = what.isEmpty() ? QLatin1String(kKeypadActions[digit]) : what + QString::number(digit);
        keys << QStringLiteral("%1 %2 KP_%3 %4 %5").arg(firstId + digit).arg(QLatin1String(list)).arg(digit)
                    .arg(QLatin1String(mods), action);
    }
    return keys;
}

// The six media keys in the order the media list holds them, which is not the order of their ids;
// comparing string lists is order-sensitive, so this order is checked too.
const QStringList kDefaultMediaKeys = {
    "14 media XF86AudioPrev - prev",          "15 media XF86AudioPlay - toggle-play",
    "16 media XF86AudioNext - next",          "17 media XF86AudioPrev CTRL folder-back",
    "19 media XF86AudioNext CTRL folder-forward", "10 media XF86AudioPlay CTRL toggle-pause",
};

} // namespace

class TestAppActions : public QObject
{
    Q_OBJECT

private slots:
    void commandWords_data();
    void commandWords();
    void appCommands_data();
    void appCommands();
    void hotKeys_data();
    void hotKeys();
    void hotKeyDetail_data();
    void hotKeyDetail();
    void portalShortcuts_data();
    void portalShortcuts();
    void forwardedLine_data();
    void forwardedLine();
};

void TestAppActions::commandWords_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("action");
    QTest::newRow("quit") << "quit" << "quit";
    QTest::newRow("stop") << "stop" << "stop";
    QTest::newRow("play") << "play" << "play";
    QTest::newRow("toggle-play") << "toggle-play" << "toggle-play";
    QTest::newRow("volume-up") << "volume-up" << "volume-up";
    QTest::newRow("volume-down") << "volume-down" << "volume-down";
    QTest::newRow("next") << "next" << "next";
    QTest::newRow("prev") << "prev" << "prev";
    QTest::newRow("find") << "find" << "find";
    // Actions of other paths have no word; words are compared exactly.
    QTest::newRow("toggle-pause") << "toggle-pause" << "none";
    QTest::newRow("pause") << "pause" << "none";
    QTest::newRow("stop-and-quit") << "stop-and-quit" << "none";
    QTest::newRow("shuffle-on") << "shuffle-on" << "none";
    QTest::newRow("Next") << "Next" << "none";
    QTest::newRow("dance") << "dance" << "none";
    QTest::newRow("empty") << "" << "none";
}

void TestAppActions::commandWords()
{
    QFETCH(QString, word);
    QFETCH(QString, action);
    QCOMPARE(nameOf(commandWordAction(word)), action);
    // A lone "--cmd-WORD" is the word's action and nothing else.
    if (!word.isEmpty()) {
        // One argument, read with add flags 1; commandForm must be set both for a word the player
        // knows and for one it does not.
        const CommandRequest request = CommandRequest::read({QStringLiteral("--cmd-") + word}, 1);
        QVERIFY(request.commandForm);
        QCOMPARE(nameOf(request.action), action);
        QVERIFY(request.entries.isEmpty() && request.options.isEmpty() && request.unknownOptions.isEmpty());
        // A word the player does not know makes the line wrong: nothing of it is done.
        QCOMPARE(request.isWrong(), action == QLatin1String("none"));
    }
}

// Codes are matched as whole strings: "22" turns hot keys on but "022" is none, and so is "111". A
// digit and its doubled form give opposite settings, as "8" and "88" for shuffle or "3" and "33"
// for scrobbling, while "1" and "44" have no action.
void TestAppActions::appCommands_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("action");
    QTest::newRow("11") << "11" << "stop-and-quit";
    QTest::newRow("22") << "22" << "hot-keys-on";
    QTest::newRow("2") << "2" << "hot-keys-off";
    QTest::newRow("5") << "5" << "close-file";
    QTest::newRow("8") << "8" << "shuffle-off";
    QTest::newRow("88") << "88" << "shuffle-on";
    QTest::newRow("7") << "7" << "show-current-file";
    QTest::newRow("77") << "77" << "open-playlists";
    QTest::newRow("1") << "1" << "none";
    QTest::newRow("3") << "3" << "scrobble-off";
    QTest::newRow("33") << "33" << "scrobble-on";
    QTest::newRow("4") << "4" << "find";
    QTest::newRow("44") << "44" << "none";
    QTest::newRow("111") << "111" << "none";
    QTest::newRow("022") << "022" << "none";
    QTest::newRow("empty") << "" << "none";
}

void TestAppActions::appCommands()
{
    QFETCH(QString, code);
    QFETCH(QString, action);
    QCOMPARE(nameOf(appCommandAction(code)), action);
}

void TestAppActions::hotKeys_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("expected");

    // The unmodified keypad keys, ids 0 to 9 with the actions of kKeypadActions, and KP_Divide as
    // id 40 for find, all in the main list.
    const QStringList commandKeys = keypadKeys(0, "main", "-", QString()) + QStringList{"40 main KP_Divide - find"};
    // Alt with a keypad digit saves to that digit's slot, ids 30 to 39.
    const QStringList saveKeys = keypadKeys(30, "main", "ALT", QStringLiteral("save "));
    // Ctrl with a keypad digit loads that digit's slot, ids 20 to 29.
    QStringList loadKeys = keypadKeys(20, "load", "CTRL", QStringLiteral("load "));
    // By default the Ctrl+KP_0 key, id 20, sits in the always list rather than the load list, so
    // only its list name is rewritten.
    loadKeys.first().replace(QLatin1String(" load KP_0"), QLatin1String(" always KP_0"));
    // In the order of describe(): main, media, always, load.
    const QStringList always = loadKeys.mid(0, 1);
    const QStringList load = loadKeys.mid(1);

    QTest::newRow("defaults")
        << QStringList() << commandKeys + saveKeys + kDefaultMediaKeys + always + load;
    // With app commands off all ten load keys, Ctrl+KP_0 included, are expected in the main list
    // between the command keys and the save keys, and the always and load lists are empty.
    QStringList mainLoad = keypadKeys(20, "main", "CTRL", QStringLiteral("load "));
    QTest::newRow("app-commands off: load keys in the main list")
        << QStringList{"--app-commands=0"} << commandKeys + mainLoad + saveKeys + kDefaultMediaKeys;
    // Keypad keys off drops the command and save keys from main, while the always and load lists
    // keep all ten load keys.
    QTest::newRow("keys-num off: the load keys stay") << QStringList{"--keys-num=0"}
                                                      << kDefaultMediaKeys + always + load;
    QTest::newRow("keys-mm off") << QStringList{"--keys-mm=0"} << commandKeys + saveKeys + always + load;
    // With both keypad keys and app commands off no keypad key is left, so only the media list
    // prints; --mods-mm gives the three plain media keys Alt and --mods-mm2 turns the three Ctrl
    // ones into Ctrl+Alt.
    QTest::newRow("modifier settings")
        << QStringList{"--keys-num=0", "--app-commands=0", "--mods-mm=alt", "--mods-mm2=ctrl+alt"}
        << QStringList{"14 media XF86AudioPrev ALT prev", "15 media XF86AudioPlay ALT toggle-play",
                       "16 media XF86AudioNext ALT next", "17 media XF86AudioPrev CTRL+ALT folder-back",
                       "19 media XF86AudioNext CTRL+ALT folder-forward",
                       "10 media XF86AudioPlay CTRL+ALT toggle-pause"};
}

void TestAppActions::hotKeys()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, expected);
    AppSettings settings;
    settings.readCommandLine(arguments);
    QCOMPARE(describe(hotKeyLists(settings)), expected);
}

void TestAppActions::hotKeyDetail_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("expected");
    // Windows virtual-key codes and modifier flags, as the error lines always gave them, then the X
    // key with the modifiers it was asked for.
    QTest::newRow("keypad 5") << 5 << "id=5, key=101, mod=0 (KP_5)";
    QTest::newRow("Ctrl+keypad 0") << 20 << "id=20, key=96, mod=2 (Ctrl+KP_0)";
    QTest::newRow("Alt+keypad 9") << 39 << "id=39, key=105, mod=1 (Alt+KP_9)";
    QTest::newRow("media next") << 16 << "id=16, key=176, mod=0 (XF86AudioNext)";
    QTest::newRow("media previous") << 14 << "id=14, key=177, mod=0 (XF86AudioPrev)";
    QTest::newRow("Ctrl+media play") << 10 << "id=10, key=179, mod=2 (Ctrl+XF86AudioPlay)";
    QTest::newRow("keypad /") << 40 << "id=40, key=111, mod=0 (KP_Divide)";
}

void TestAppActions::hotKeyDetail()
{
    QFETCH(int, id);
    QFETCH(QString, expected);
    const HotKeyLists lists = hotKeyLists(AppSettings());
    // Checks the first record with the row's id in any of the four lists and returns; an id no
    // list holds falls through to QFAIL, so a key gone from the defaults fails instead of passing.
    for (const HotKeyList* list : {&lists.main, &lists.media, &lists.always, &lists.load}) {
        for (const HotKeyRecord& record : *list) {
            if (record.id == id) {
                // The :: is needed because the test slot hotKeyDetail hides the free function of
                // the same name inside the class.
                QCOMPARE(::hotKeyDetail(record), expected);
                return;
            }
        }
    }
    QFAIL("no such hot key");
}

// A shortcut id is the modifiers and key in lower case joined by "-", while the trigger keeps
// their case joined by "+": Ctrl with KP_1 gives "ctrl-kp-1" and "CTRL+KP_1".
void TestAppActions::portalShortcuts_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("expected"); // "shortcut id | trigger | German description"
    // The ids name the keys the desktop keeps the user's choices under: they must not change.
    QTest::newRow("keypad 5") << QStringList() << 5 << "kp-5 | KP_5 | Wiedergabe oder Stopp";
    QTest::newRow("Ctrl+keypad 1: load") << QStringList() << 21
                                          << "ctrl-kp-1 | CTRL+KP_1 | Wiedergabeliste laden: Ziffer 1";
    QTest::newRow("Alt+keypad 9: save") << QStringList() << 39
                                         << "alt-kp-9 | ALT+KP_9 | Wiedergabeliste speichern: Ziffer 9";
    QTest::newRow("media play") << QStringList() << 15 << "xf86audioplay | XF86AudioPlay | Wiedergabe oder Stopp";
    QTest::newRow("keypad /: find") << QStringList() << 40 << "kp-divide | KP_Divide | In der Wiedergabeliste suchen";
    // --mods-mm2 moves id 19 from Ctrl to Ctrl+Alt, and its shortcut id follows the new modifiers.
    QTest::newRow("Ctrl+Alt+media next")
        << QStringList{"--mods-mm2=ctrl+alt"} << 19
        << "ctrl-alt-xf86audionext | CTRL+ALT+XF86AudioNext | Nächster Ordner";
    // --mods-cmd gives the unmodified command keys Ctrl+Alt; id 3 is KP_3, master-volume-up in
    // kKeypadActions.
    QTest::newRow("Ctrl+Alt+keypad 3 (mods-cmd)") << QStringList{"--mods-cmd=ctrl+alt"} << 3
                                                   << "ctrl-alt-kp-3 | CTRL+ALT+KP_3 | Systemlautstärke erhöhen";
}

void TestAppActions::portalShortcuts()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, id);
    QFETCH(QString, expected);
    // hotKeyDescription's text goes through the installed translator, so the German translation
    // must load from the program directory and install, or the row fails.
    QTranslator german;
    QVERIFY(german.load(QStringLiteral(VP_PROGRAM_DIR "/translations/de.qm")));
    QVERIFY(QCoreApplication::installTranslator(&german));
    AppSettings settings;
    settings.readCommandLine(arguments);
    const HotKeyLists lists = hotKeyLists(settings);
    QString found;
    QSet<QString> ids;
    for (const HotKeyList* list : {&lists.main, &lists.media, &lists.always, &lists.load}) {
        for (const HotKeyRecord& record : *list) {
            // The id is computed for every record, not just the one sought, so each row also
            // checks that its settings give no two keys the same id.
            const QString shortcutId = PortalHotKeys::shortcutId(record.key, record.modifiers);
            // One shortcut per key: two records under one id would bind only one of them.
            QVERIFY2(!ids.contains(shortcutId), qPrintable(shortcutId));
            ids.insert(shortcutId);
            if (record.id == id)
                found = QStringLiteral("%1 | %2 | %3")
                            .arg(shortcutId, PortalHotKeys::trigger(record.key, record.modifiers),
                                 hotKeyDescription(record));
        }
    }
    QCoreApplication::removeTranslator(&german);
    QCOMPARE(found, expected);
}

// addFlags is the value the read starts from and addFlagsAfter the value it ends with; each entry
// is written with the flags in force when it was read.
void TestAppActions::forwardedLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("addFlags");
    QTest::addColumn<QStringList>("entries");       // "addFlags:path"
    QTest::addColumn<int>("addFlagsAfter");
    QTest::addColumn<QList<int>>("oneShots");       // volume, index, shuffle
    // "unknown ARG", "bad ARG", "start-only ARG" in that order, then "enqueue", "help", "version".
    QTest::addColumn<QStringList>("remarks");

    const QList<int> none{-1, -1, -1};
    QTest::newRow("entries replace") << QStringList{"a.mp3", "/m/b"} << 1 << QStringList{"1:a.mp3", "1:/m/b"}
                                     << 1 << none << QStringList();
    // Starting at 1: a gets 1, --subdirs=0 brings b to 0, --autoload-playlists=true brings c to 2,
    // and --subdirs=yes brings d and the end value to 3.
    QTest::newRow("flags change for what follows")
        << QStringList{"a", "--subdirs=0", "b", "--autoload-playlists=true", "c", "--subdirs=yes", "d"} << 1
        << QStringList{"1:a", "0:b", "2:c", "3:d"} << 3 << none << QStringList();
    QTest::newRow("autoload-playlists only by 1") << QStringList{"--autoload-playlists=yes", "a"} << 3
                                                  << QStringList{"1:a"} << 1 << none << QStringList();
    QTest::newRow("one-shots") << QStringList{"--volume=40", "--index=2", "--shuffle=true"} << 1 << QStringList()
                               << 1 << QList<int>{40, 2, 1} << QStringList();
    // A bad value is reported as the whole argument and sets nothing, so the volume keeps the 40
    // read before it; an empty value is bad too.
    QTest::newRow("values that are none of the key's")
        << QStringList{"--volume=40", "--volume=loud", "--index=x", "--shuffle=2", "--volume="} << 1
        << QStringList() << 1 << QList<int>{40, -1, -1}
        << QStringList{"bad --volume=loud", "bad --index=x", "bad --shuffle=2", "bad --volume="};
    // Options applied only at start-up are still checked: --replaygain=loud is bad but
    // --replaygain=album is start-only, and an empty --mods-load is start-only while an empty
    // --station-directory is bad.
    QTest::newRow("start-up values are checked too")
        << QStringList{"--replaygain=loud", "--frequency=high", "--mods-cmd=CTRL+META", "--net-timeout=0",
                       "--replaygain-preamp=nan", "--playlists-type=m3u", "--station-directory=",
                       "--mods-load=", "--replaygain=album"}
        << 1 << QStringList() << 1 << none
        << QStringList{"bad --replaygain=loud", "bad --frequency=high", "bad --mods-cmd=CTRL+META",
                       "bad --net-timeout=0", "bad --replaygain-preamp=nan", "bad --playlists-type=m3u",
                       "bad --station-directory=", "start-only --mods-load=", "start-only --replaygain=album"};
    QTest::newRow("volume TRUE is 1") << QStringList{"--volume=TRUE"} << 1 << QStringList() << 1
                                      << QList<int>{1, -1, -1} << QStringList();
    // Among other arguments --cmd-next is an unknown option, not a command, and option names keep
    // their case, so --Volume=5 is unknown; --log=1 comes last because forwardedLine lists
    // unknown, bad and start-only remarks in that order.
    QTest::newRow("unknown options, a command among entries, a start-up setting")
        << QStringList{"--log=1", "--frobnicate", "--cmd-next", "@beta", "--=x", "--cmd-", "-x", "--Volume=5"} << 1
        << QStringList{"1:@beta"} << 1 << none
        << QStringList{"unknown --frobnicate", "unknown --cmd-next", "unknown --=x", "unknown --cmd-",
                       "unknown -x", "unknown --Volume=5", "start-only --log=1"};
    // Both spellings set the one enqueue flag, so giving it twice yields a single remark, and a is
    // still an entry.
    QTest::newRow("enqueue, long and short")
        << QStringList{"--enqueue", "a", "-e"} << 1 << QStringList{"1:a"} << 1 << none << QStringList{"enqueue"};
    QTest::newRow("help and version")
        << QStringList{"-h", "--version", "a"} << 1 << QStringList{"1:a"} << 1 << none
        << QStringList{"help", "version"};
    // A lone "-" is an entry; the first "--" ends the options and is no entry itself, while a
    // later "--" is one.
    QTest::newRow("after -- every argument is an entry")
        << QStringList{"-", "--", "-e", "--volume=5", "--"} << 1 << QStringList{"1:-", "1:-e", "1:--volume=5", "1:--"}
        << 1 << none << QStringList();
    // What a file manager hands over for "Exec=velmorplayer %U".
    QTest::newRow("file URLs are paths")
        << QStringList{"file:///music/My%20Song%23%31.mp3", "file:///a%2", "http://h/a%20b"} << 1
        << QStringList{"1:/music/My Song#1.mp3", "1:/a%2", "1:http://h/a%20b"} << 1 << none << QStringList();
    // Starts from 0, carried through unchanged; one trailing double quote is dropped, so x
    // followed by two quotes keeps one, and an argument empty before or after the drop adds no
    // entry.
    QTest::newRow("one trailing quote dropped, empty left out")
        << QStringList{"C:\\Music\\\"", "x\"\"", "", "\""} << 0 << QStringList{"0:C:\\Music\\", "0:x\""} << 0
        << none << QStringList();
}

void TestAppActions::forwardedLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, addFlags);
    QFETCH(QStringList, entries);
    QFETCH(int, addFlagsAfter);
    QFETCH(QList<int>, oneShots);
    QFETCH(QStringList, remarks);

    // Every row reads a line other than a lone --cmd- word, so none of them may take the command
    // form or carry an action.
    const CommandRequest request = CommandRequest::read(arguments, addFlags);
    QVERIFY(!request.commandForm);
    QCOMPARE(nameOf(request.action), QStringLiteral("none"));
    QCOMPARE(entriesOf(request), entries);
    QCOMPARE(request.addFlags, addFlagsAfter);
    QCOMPARE((QList<int>{request.volume, request.index, request.shuffle}), oneShots);
    // Remarks are gathered by kind in a fixed order, unknown, bad, start-only, then the enqueue,
    // help and version flags, so each row's remarks must follow that order.
    QStringList found;
    for (const QString& argument : request.unknownOptions)
        found << QStringLiteral("unknown ") + argument;
    for (const QString& argument : request.badValues)
        found << QStringLiteral("bad ") + argument;
    for (const QString& argument : request.startOnlyOptions)
        found << QStringLiteral("start-only ") + argument;
    if (request.enqueue)
        found << QStringLiteral("enqueue");
    if (request.help)
        found << QStringLiteral("help");
    if (request.version)
        found << QStringLiteral("version");
    QCOMPARE(found, remarks);
    // Only unknown options and bad values make a line wrong; start-only options, enqueue, help and
    // version do not.
    QCOMPARE(request.isWrong(), !request.unknownOptions.isEmpty() || !request.badValues.isEmpty());
}

QTEST_GUILESS_MAIN(TestAppActions)

#include "tst_appactions.moc"
