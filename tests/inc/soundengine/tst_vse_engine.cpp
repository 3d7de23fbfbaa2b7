/*
 * Tests the engine singleton and its binding to the BASS library: how addresses are normalized and
 * sorted into source kinds, loading the library from a chosen folder, opening and failing a
 * device, tearing down and recreating the engine, and loading plugins. Each test starts from a
 * fresh engine because init() deletes the singleton, and VSE_Engine::instance() then hands out a
 * new one. Engines opened through SoundTest::startEngine also carry the program folder's plugins,
 * while those opened by calling init() directly carry none. The library, partial library and
 * plugin paths come from build-time macros.
 */
#include "soundengine/vse_bass.h"
#include "soundengine/vse_engine.h"
#include "soundtestsupport.h"

#include <QTemporaryDir>
#include <QtTest>

class TestVseEngine : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanupTestCase();

    void normalizePath_data();
    void normalizePath();
    void sourceKind_data();
    void sourceKind();

    void bindingPrefersTheGivenFolder();
    void bindingFailsOnTheFirstMissingName();
    void initOpensDeviceZero();
    void initReportsAFailingDevice();
    void teardownAllowsAFreshEngine();

    void pluginFormatsAndSourceKinds();
    void pluginLoadErrors_data();
    void pluginLoadErrors();
    void pluginFolderLoadsTheGoodFilesPastABadOne();
    void programFolderPluginsLoad();

private:
    // Holds the non-library file that the junk row of pluginLoadErrors writes.
    QTemporaryDir m_dir;
};

// A later VSE_Engine::instance() call returns a new, uninitialized engine, and several tests rely
// on that before calling init() themselves.
void TestVseEngine::init()
{
    delete VSE_Engine::instance();
}

void TestVseEngine::cleanupTestCase()
{
    delete VSE_Engine::instance();
}

void TestVseEngine::normalizePath_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("normalized");
    QTest::newRow("plain") << "/music/a.mp3" << "/music/a.mp3";
    // Leading and trailing white space, including tabs and newlines, is trimmed before anything
    // else.
    QTest::newRow("white space") << " \t/music/a.mp3 \n" << "/music/a.mp3";
    QTest::newRow("file url") << "file:///home/u/Music/a.mp3" << "/home/u/Music/a.mp3";
    // The file URL prefix is still recognized after the white space is trimmed.
    QTest::newRow("file url after space") << "  file:///home/a.mp3" << "/home/a.mp3";
    // Percent escapes are decoded as UTF-8 bytes, so %C3%A9 becomes one character.
    QTest::newRow("file url escapes") << "file:///m/My%20Song%C3%A9.mp3" << "/m/My Song\u00e9.mp3";
    // A malformed escape stays as written instead of failing the whole address.
    QTest::newRow("file url, % without hex digits") << "file:///m/100%.mp3" << "/m/100%.mp3";
    QTest::newRow("file url, % at the end") << "file:///m/a%2" << "/m/a%2";
    // # and ? remain part of the path and are not split off as a fragment or query.
    QTest::newRow("file url, unescaped # and ?") << "file:///m/#1 why?.mp3" << "/m/#1 why?.mp3";
    QTest::newRow("capital prefix kept") << "FILE:///home/a.mp3" << "FILE:///home/a.mp3";
    QTest::newRow("http kept") << "http://host/a.mp3" << "http://host/a.mp3";
}

void TestVseEngine::normalizePath()
{
    QFETCH(QString, address);
    QFETCH(QString, normalized);
    QCOMPARE(VSE_Engine::normalizePath(address), normalized);
}

void TestVseEngine::sourceKind_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("kind");
    // The suffix is matched without regard to case, after the file URL prefix is removed.
    QTest::newRow("file url, capital suffix") << "file:///home/u/Song.MP3" << int(SourceFile);
    QTest::newRow("capital file url is a url") << "FILE:///home/u/Song.MP3" << int(SourceUrl);
    QTest::newRow("ogg") << "/m/a.ogg" << int(SourceFile);
    QTest::newRow("aiff") << "/m/a.AIFF" << int(SourceFile);
    QTest::newRow("module") << "  /m/tune.XM " << int(SourceModule);
    QTest::newRow("zipped module") << "/m/tune.mdz" << int(SourceModule);
    QTest::newRow("two dots") << "/m/a.b.umx" << int(SourceModule);
    // A ".cue:N" ending names one track of a cue sheet and counts as a file.
    QTest::newRow("cue track") << "/m/Album.cue:3" << int(SourceFile);
    QTest::newRow("cue track, any case") << "/m/Album.CUE:12" << int(SourceFile);
    // The marker counts only when something comes before it: ".cue:3" is none, but "/.cue:1" is a
    // file.
    QTest::newRow("cue marker first") << ".cue:3" << int(SourceNone);
    QTest::newRow("cue marker before another colon") << "/m/a.Cue:3:x" << int(SourceFile);
    QTest::newRow("cue sheet without track") << "/m/Album.cue" << int(SourceNone);
    QTest::newRow("colon right after the first character") << "/.cue:1" << int(SourceFile);
    QTest::newRow("unknown suffix") << "/m/a.xyz" << int(SourceNone);
    QTest::newRow("no suffix") << "/m/readme" << int(SourceNone);
    QTest::newRow("folder with dot") << "/m/v1.0/readme" << int(SourceNone);
    QTest::newRow("name that is only a suffix") << "/m/.mp3" << int(SourceFile);
    QTest::newRow("name without folder") << "a.Mp3" << int(SourceFile);
    QTest::newRow("dot at the end") << "/m/a." << int(SourceNone);
    // A colon inside a file name does not make the address a URL.
    QTest::newRow("colon without scheme mark") << "/m/Live: 1999.ogg" << int(SourceFile);
    QTest::newRow("web address") << "http://radio.example.org:8000/live" << int(SourceUrl);
    // An address that fails to parse as a URL is not classified as anything.
    QTest::newRow("invalid url") << "http://[::1/live" << int(SourceNone);
}

void TestVseEngine::sourceKind()
{
    QFETCH(QString, address);
    QFETCH(int, kind);
    // The engine is called here without init(), because init() of the test object deleted the
    // previous one.
    QCOMPARE(int(VSE_Engine::instance()->sourceKind(address)), kind);
}

void TestVseEngine::bindingPrefersTheGivenFolder()
{
    VSE_Bass bass;
    QString problem;
    // The failure message is whatever load() put into problem.
    QVERIFY2(bass.load(QStringLiteral(VP_PROGRAM_DIR), &problem), qPrintable(problem));
    // The library must come from the given folder and not from a system copy.
    QCOMPARE(QFileInfo(bass.fileName()).absolutePath(), QFileInfo(VP_PROGRAM_DIR).absoluteFilePath());
    // The high 16 bits of the version hold the major and minor numbers, so 0x0204 means 2.4.
    QCOMPARE(bass.BASS_GetVersion() >> 16, 0x0204u);
    bass.unload();
    QVERIFY(!bass.isLoaded());
    // unload() also clears the bound function pointers.
    QVERIFY(!bass.BASS_GetVersion);
}

void TestVseEngine::bindingFailsOnTheFirstMissingName()
{
    VSE_Bass bass;
    QString problem;
    // When load() fails, it writes the name of the first symbol it could not resolve into problem.
    QVERIFY(!bass.load(QStringLiteral(VP_PARTIAL_BASS_DIR), &problem));
    // The partial library has the first name only; a system copy would have come second.
    QCOMPARE(problem, QStringLiteral("BASS_GetConfig"));
    // Names after the missing one are never bound.
    QVERIFY(!bass.BASS_SetConfig);
}

void TestVseEngine::initOpensDeviceZero()
{
    VSE_Engine* engine = SoundTest::startEngine();
    QVERIFY(engine);
    QCOMPARE(engine->version() >> 16, 0x0204u);
    QVERIFY(engine->isInitialized());
    // The defaults are device 0 and 44100 Hz.
    QCOMPARE(engine->options().device, 0);
    QCOMPARE(engine->options().frequency, 44100);
    // startEngine leaves the singleton pointing at the engine it started.
    QCOMPARE(VSE_Engine::instance(), engine);
}

void TestVseEngine::initReportsAFailingDevice()
{
    VSE_Engine* engine = VSE_Engine::instance();
    SoundTest::Errors errors(engine);
    VSE_EngineOptions options;
    options.device = 99;
    // Device 99 cannot be opened, so init() returns false, sets lastError to 3 and emits exactly
    // one error.
    QVERIFY(!engine->init(&options));
    QCOMPARE(engine->lastError(), 3);
    QCOMPARE(errors.count(), 1);
}

void TestVseEngine::teardownAllowsAFreshEngine()
{
    // The device is freed before the library goes, so a new engine opens it again.
    for (int round = 0; round < 3; ++round) {
        QVERIFY(SoundTest::startEngine());
        delete VSE_Engine::instance();
    }
    // The last engine is left running, and the next init() deletes it.
    QVERIFY(SoundTest::startEngine());
}

void TestVseEngine::pluginFormatsAndSourceKinds()
{
    VSE_Engine* engine = SoundTest::startEngine();
    QVERIFY(engine);
    // Only this test's plugin: the program folder's may claim the same extensions.
    delete engine;
    // This is a fresh engine opened with init() directly, so it has no plugins yet.
    engine = VSE_Engine::instance();
    VSE_EngineOptions options;
    options.device = 0;
    QVERIFY(engine->init(&options));
    QCOMPARE(int(engine->sourceKind("/m/a.mp3")), int(SourceFile));
    QCOMPARE(int(engine->sourceKind("/m/a.vpx")), int(SourceNone));
    const QStringList builtIn = engine->fileSuffixes();
    // Before any plugin is loaded, the list holds the built-in file and module suffixes only.
    QVERIFY(builtIn.contains("mp3") && builtIn.contains("xmz") && !builtIn.contains("vpx"));

    QVERIFY(engine->loadPlugin(QStringLiteral(VP_CLAIM_PLUGIN)));
    // Every suffix once, the plugin's new one included.
    QCOMPARE(engine->fileSuffixes(), builtIn + QStringList({"vpx"}));
    QCOMPARE(engine->plugins().size(), 1);
    const VSE_PluginInfo& plugin = engine->plugins().first();
    // The engine stores the plugin's path in canonical form.
    QCOMPARE(plugin.path, QFileInfo(VP_CLAIM_PLUGIN).canonicalFilePath());
    QCOMPARE(plugin.version, 0x01020304u);
    QCOMPARE(plugin.formats.size(), 2);
    QCOMPARE(plugin.formats[0].name, QStringLiteral("Claimed MPEG"));
    QCOMPARE(plugin.formats[0].extensions, QStringList({"mp3", "mp2"}));
    QCOMPARE(plugin.formats[1].extensions, QStringList({"vpx"}));

    // A suffix claimed by a plugin is classified as SourcePlugin instead of its built-in kind,
    // while unclaimed suffixes such as ogg keep theirs.
    QCOMPARE(int(engine->sourceKind("/m/a.mp3")), int(SourcePlugin));
    // Matching of plugin extensions ignores case.
    QCOMPARE(int(engine->sourceKind("/m/a.MP2")), int(SourcePlugin));
    QCOMPARE(int(engine->sourceKind("/m/a.vpx")), int(SourcePlugin));
    QCOMPARE(int(engine->sourceKind("/m/a.ogg")), int(SourceFile));
}

void TestVseEngine::pluginLoadErrors_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("folder");
    QTest::addColumn<int>("code");
    QTest::newRow("missing file") << "/nonexistent/libbassx.so" << false << 9;
    QTest::newRow("missing folder") << "/nonexistent/plugins" << true << 9;
    QTest::newRow("not a library") << "junk" << false << 15;
    QTest::newRow("library without plugin entry") << VP_PARTIAL_BASS_DIR "/libbass.so" << false << 19;
    QTest::newRow("other plugin interface") << VP_WRONGABI_PLUGIN << false << 30;
    // Loading the same plugin twice fails with code 1, because every row loads it first.
    QTest::newRow("loaded twice") << VP_CLAIM_PLUGIN << false << 1;
}

void TestVseEngine::pluginLoadErrors()
{
    QFETCH(QString, path);
    QFETCH(bool, folder);
    QFETCH(int, code);
    VSE_Engine* engine = VSE_Engine::instance();
    VSE_EngineOptions options;
    options.device = 0;
    QVERIFY(engine->init(&options));
    // Loading this plugin first means each failure must leave exactly one plugin loaded.
    QVERIFY(engine->loadPlugin(QStringLiteral(VP_CLAIM_PLUGIN)));

    // For the junk row, a file that is not an ELF library is written under m_dir, and its path is
    // used and expected in the error data.
    if (path == QLatin1String("junk")) {
        path = m_dir.filePath("libbassjunk.so");
        QFile junk(path);
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("not an ELF file");
    }
    SoundTest::Errors errors(engine);
    QVERIFY(!(folder ? engine->loadPlugins(path) : engine->loadPlugin(path)));
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.codes[0], code);
    QCOMPARE(engine->lastError(), code);
    // The error data carries the path exactly as it was passed in.
    QCOMPARE(errors.data[0], path);
    QCOMPARE(engine->plugins().size(), 1);
}

void TestVseEngine::pluginFolderLoadsTheGoodFilesPastABadOne()
{
    VSE_Engine* engine = VSE_Engine::instance();
    VSE_EngineOptions options;
    options.device = 0;
    QVERIFY(engine->init(&options));

    QTemporaryDir folder;
    QVERIFY(QFile::copy(VP_CLAIM_PLUGIN, folder.filePath("libbassclaim.so")));
    QFile junk(folder.filePath("libbassaaa.so"));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write("junk");
    junk.close();
    // Names outside the pattern are not plugins.
    QVERIFY(QFile::copy(VP_CLAIM_PLUGIN, folder.filePath("libbass.so")));
    QVERIFY(QFile::copy(VP_CLAIM_PLUGIN, folder.filePath("claim.so")));

    SoundTest::Errors errors(engine);
    // loadPlugins returns false when any file fails, yet the good file still loads and only one
    // error is reported.
    QVERIFY(!engine->loadPlugins(folder.path()));
    QCOMPARE(errors.count(), 1);
    QCOMPARE(engine->plugins().size(), 1);
    QCOMPARE(QFileInfo(engine->plugins()[0].path).fileName(), QStringLiteral("libbassclaim.so"));

    QTemporaryDir empty;
    // A folder with no plugins in it counts as success.
    QVERIFY(engine->loadPlugins(empty.path()));
}

void TestVseEngine::programFolderPluginsLoad()
{
    VSE_Engine* engine = SoundTest::startEngine();
    QVERIFY(engine);
    QStringList extensions;
    // Collects every extension of every format of every plugin loaded from the program folder.
    for (const VSE_PluginInfo& plugin : engine->plugins())
        for (const VSE_PluginFormat& format : plugin.formats)
            extensions += format.extensions;
    // On failure, the message lists every extension found.
    QVERIFY2(extensions.contains("flac"), qPrintable(extensions.join(' ')));
    QCOMPARE(int(engine->sourceKind("/m/a.flac")), int(SourcePlugin));
}

QTEST_GUILESS_MAIN(TestVseEngine)
#include "tst_vse_engine.moc"
