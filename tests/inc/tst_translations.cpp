#include "coreapp.h"

#include <QtTest>

// The translations under test are built from tests/inc/data/*.ts into TRANSLATIONS_DIR.
class TestTranslations : public QObject
{
    Q_OBJECT

public:
    explicit TestTranslations(CoreApp& app) : m_app(app) {}

private slots:
    void loadsReplacesAndFails();
    void missingFolderIsNoError();

private:
    static QString shuffle() { return QCoreApplication::translate("App", "Shuffle"); }

    CoreApp& m_app;
};

void TestTranslations::loadsReplacesAndFails()
{
    QVector<int> errors;
    connect(&m_app, &CoreApp::onError, this,
            [&](const QObject*, const char*, int, int code, const QString&) { errors << code; });

    QVERIFY(m_app.loadTranslation(TRANSLATIONS_DIR, "probe_de_DE"));  // falls back to probe_de.qm
    QCOMPARE(shuffle(), QStringLiteral("Zufallswiedergabe"));

    QVERIFY(m_app.loadTranslation(TRANSLATIONS_DIR, "probe_fr"));
    QCOMPARE(shuffle(), QStringLiteral("Lecture al\u00e9atoire"));

    // A failed load after a good one leaves no translation installed...
    QVERIFY(!m_app.loadTranslation(TRANSLATIONS_DIR, "probe_xx"));
    QCOMPARE(shuffle(), QStringLiteral("Shuffle"));
    // ...and does not stand in the way of the next load.
    QVERIFY(m_app.loadTranslation(TRANSLATIONS_DIR, "probe_de"));
    QCOMPARE(shuffle(), QStringLiteral("Zufallswiedergabe"));
    QCOMPARE(errors, QVector<int>());
}

void TestTranslations::missingFolderIsNoError()
{
    int errors = 0;
    connect(&m_app, &CoreApp::onError, this, [&] { ++errors; });
    // The test executable has no "translations" folder beside it.
    QVERIFY(!m_app.loadSystemTranslation());
    QCOMPARE(shuffle(), QStringLiteral("Shuffle"));
    QCOMPARE(errors, 0);
}

int main(int argc, char** argv)
{
    CoreApp app(argc, argv);
    TestTranslations test(app);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_translations.moc"
