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

void App::onChannelMessage(const QStringList& arguments, quint64 reply)
{
    // Read once; the sender hears what is wrong with its line, and none of it is done.
    const CommandRequest request = CommandRequest::read(arguments, m_addFlags);
    if (request.isWrong()) {
        const QStringList answer = commandLineAnswer(request, true);
        qDebug().noquote() << "command line refused:" << commandLineAnswerLines(answer).join(QLatin1String("; "));
        m_channel->answer(reply, answer);
        return;
    }
    // During the waits of the start-up the playlist does not exist yet, and while a replacement is
    // tried it is half made; nothing may reach it then. A quit needs none of it and ends the wait
    // at once.
    if (!m_startStateLoaded || !m_sound || m_replacing) {
        if (request.action == Action::Quit) {
            m_channel->answer(reply, commandLineAnswer(request, true));
            perform(Action::Quit);
            return;
        }
        // The start-up may wait for a station without bound: its sender hears at once what the
        // line says. A replacement under way ends within the network's time-outs.
        if (!m_replacing) {
            m_channel->answer(reply, commandLineAnswer(request, true));
            reply = 0;
        }
        if (m_heldBackMessages.size() < kMaxHeldBackMessages)
            m_heldBackMessages.append({request, reply});
        else
            qWarning() << "start-up not finished; message dropped";
        return;
    }
    const QStringList answer = carryOut(request);
    if (m_channel)
        m_channel->answer(reply, answer);
}

void App::carryOutHeldBackMessages()
{
    while (!m_heldBackMessages.isEmpty() && m_sound && !m_quitRequested && !m_replacing) {
        const HeldBackMessage message = m_heldBackMessages.takeFirst();
        const QStringList answer = carryOut(message.request);
        if (m_channel && message.reply)
            m_channel->answer(message.reply, answer);
    }
}
