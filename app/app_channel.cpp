#include "app.h"

#include "app_cli.h"

#include "platform/instancechannel.h"

#include <QtDebug>

namespace {
// Held back during the waits of the start-up (about ten seconds at most); more is a flood.
constexpr int kMaxHeldBackMessages = 1000;
} // namespace

// The socket lives in the user's private runtime folder and the connect-or-listen decision is taken
// under a lock file in the data folder (InstanceChannel), so another local user cannot take the name
// and two starts at the same moment end with one player.
bool App::handOverToRunningPlayer(const QStringList& arguments, HandOver* handOver,
                                  QStringList* answer)
{
    auto channel = std::make_unique<InstanceChannel>(QStringLiteral("velmorplayer"), userDataFolder());
    const PrivateFiles privateFiles; // the data folder, the lock file, the runtime folder and its record
    // The player's answer says whether it took the line (a newer sender, an older player: none).
    switch (channel->handOver(arguments, 30000, answer)) {
    case InstanceChannel::HandedOver:
        return true;
    case InstanceChannel::SendFailed:
        handOver->sendFailed = true;
        break;
    case InstanceChannel::NoPlayer:
        break;
    }
    handOver->channel = std::move(channel);
    return false;
}

bool App::createLocalServer()
{
    if (!m_channel)
        m_channel = new InstanceChannel(applicationName(), m_dataFolder);
    m_channel->setAnswerer([this](const QStringList& arguments) {
        const CommandRequest request = CommandRequest::read(arguments, m_addFlags);
        const QStringList answer = commandLineAnswer(request, true);
        return request.find && !request.isWrong() ? findAnswer(request, answer) : answer;
    });
    connect(m_channel, &InstanceChannel::messageReceived, this, &App::onChannelMessage);
    connect(m_channel, &InstanceChannel::readFailed, this, [this] { REPORT_ERROR(ErrorReadSocket); });
    const PrivateFiles privateFiles;
    switch (m_channel->listen()) {
    case InstanceChannel::Listening:
        return true;
    case InstanceChannel::RemoveFailed:
        return REPORT_ERROR(ErrorReleaseServer);
    case InstanceChannel::ListenFailed:
        break;
    }
    return REPORT_ERROR(ErrorCreateServer);
}

void App::onChannelMessage(const QStringList& arguments)
{
    // The sender has been told what is wrong with its line; none of it is done.
    const CommandRequest request = CommandRequest::read(arguments, m_addFlags);
    if (request.isWrong()) {
        qDebug().noquote() << "command line refused:"
                           << commandLineAnswerLines(commandLineAnswer(request, true)).join(QLatin1String("; "));
        return;
    }
    // During the waits of the start-up the playlist does not exist yet; nothing may reach it then.
    // A quit needs none of it and ends the start-up at once.
    if (!m_startStateLoaded || !m_sound) {
        if (request.action == Action::Quit) {
            perform(Action::Quit);
            return;
        }
        if (m_heldBackMessages.size() < kMaxHeldBackMessages)
            m_heldBackMessages.append(arguments);
        else
            qWarning() << "start-up not finished; message dropped";
        return;
    }
    carryOut(request);
}

void App::carryOutHeldBackMessages()
{
    // Each is read as it is carried out: a --subdirs= of an earlier one applies to the later ones.
    while (!m_heldBackMessages.isEmpty() && m_sound && !m_quitRequested)
        carryOut(CommandRequest::read(m_heldBackMessages.takeFirst(), m_addFlags));
}
