// The listening services: what the player tells them follows its published state (scrobbler.h).
#include "app.h"

#include "scrobbler.h"
#include "scrobbleservices.h"
#include "traypresenter.h"

#include <QCoreApplication>
#include <QtDebug>

#include <cstdio>

int App::runLogin(const QStringList& arguments)
{
    // Every argument except the --login= one goes on to the command-line reader; mid(8) drops the
    // eight characters of "--login=", so "--login=lastfm" gives "lastfm".
    QStringList rest;
    QString service;
    for (const QString& argument : arguments) {
        if (argument.startsWith(QLatin1String("--login=")))
            service = argument.mid(8);
        else
            rest << argument;
    }
    AppSettings settings;
    // The user's file is read second, so a key it holds overrides the same key in the file beside
    // the program.
    settings.readFile(QCoreApplication::applicationDirPath() + QStringLiteral("/settings.ini"));
    settings.readFile(userDataFolder() + QStringLiteral("settings.ini"));
    const CommandRequest request = settings.readCommandLine(rest);
    // Only lastfm is accepted; a line with entries or a wrong option gets the usage text and exit
    // code 2.
    if (service != QLatin1String("lastfm") || request.isWrong() || !request.entries.isEmpty()) {
        std::fprintf(stderr, "velmorplayer: usage: velmorplayer --login=lastfm [--lastfm-url=ADDRESS ...]\n");
        return 2;
    }
    return runLastfmLogin(settings.lastfmUrl, settings.lastfmApiKey, settings.lastfmApiSecret, userDataFolder());
}

void App::startScrobbler()
{
    if (m_scrobbler)
        return;
    auto* scrobbler = new Scrobbler(m_settings, m_dataFolder, *m_state, this);
    // With no service set up, the scrobbler is deleted and m_scrobbler stays null, which
    // setScrobbling reports to the player.
    if (!scrobbler->hasServices()) {
        delete scrobbler;
        return;
    }
    m_scrobbler = scrobbler;
    connect(scrobbler, &Scrobbler::problem, this, [this](const QString& text) { showBalloon(text); });
    const auto note = [this](int listens) {
        m_tray->setNote(listens == 0   ? QString()
                        : listens == 1 ? tr("not sent: 1 listen")
                                       : tr("not sent: %1 listens").arg(listens));
    };
    connect(scrobbler, &Scrobbler::pendingChanged, this, note);
    // Called once here so the tray shows the count already pending, not only after the first
    // change signal.
    note(scrobbler->pending());
}

void App::stopScrobbler()
{
    if (!m_scrobbler)
        return;
    m_scrobbler->shutdown();
    delete m_scrobbler;
    m_scrobbler = nullptr;
}

void App::setScrobbling(bool on)
{
    if (!m_scrobbler) {
        showFeedback(tr("No listening service is set up"));
        return;
    }
    m_scrobbler->setSending(on);
    showFeedback(on ? tr("Listens are sent") : tr("Listens are held back"));
}
