// Balloon messages through the freedesktop notification service, which the desktops with XEmbed
// trays run (xfce4-notifyd, mate-notification-daemon, dunst, lxqt-notificationd).
#include "platform/desktop.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <QVector>
#include <QtDebug>

#include <utility>

namespace Desktop {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

// What one bus's notification server does with markup in a body, asked once and forgotten when
// another program takes the service over. Requests wait here while the question is open.
class NotificationServer : public QObject
{
public:
    explicit NotificationServer(const QDBusConnection& bus)
        : QObject(QCoreApplication::instance()), bus(bus)
    {
        auto* watcher = new QDBusServiceWatcher(kService, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, [this] { state = Unknown; });
    }

    void whenKnown(const std::function<void(bool bodyMarkup)>& then)
    {
        if (state == Known) {
            then(bodyMarkup);
            return;
        }
        waiting.append(then);
        if (state == Asking)
            return;
        state = Asking;
        const QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService,
                                                                 QStringLiteral("GetCapabilities"));
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            const QDBusPendingReply<QStringList> reply = *w;
            // Without an answer the body goes as plain text; the Notify call itself will tell whether
            // there is a server at all, and the next balloon asks again.
            bodyMarkup = !reply.isError() && reply.value().contains(QLatin1String("body-markup"));
            state = reply.isError() ? Unknown : Known;
            const auto ready = std::move(waiting);
            waiting.clear();
            for (const auto& then : ready)
                then(bodyMarkup);
        });
    }

    const QDBusConnection bus;

private:
    enum { Unknown, Asking, Known } state = Unknown;
    bool bodyMarkup = false;
    QVector<std::function<void(bool)>> waiting;
};

NotificationServer* serverOn(const QDBusConnection& bus)
{
    // One per bus for the life of the program; the application object deletes them at exit.
    static QHash<QString, QPointer<NotificationServer>> servers;
    QPointer<NotificationServer>& server = servers[bus.name()];
    if (!server)
        server = new NotificationServer(bus);
    return server;
}

// Servers with body markup take a small subset of HTML; only these three characters could be taken
// for it (quotes are plain text outside tags, and not every server knows &quot;).
QString escapeMarkup(QString text)
{
    return text.replace(QLatin1Char('&'), QLatin1String("&amp;"))
        .replace(QLatin1Char('<'), QLatin1String("&lt;"))
        .replace(QLatin1Char('>'), QLatin1String("&gt;"));
}

} // namespace

void showNotification(const QString& title, const QString& text, int msecs, uint replacesId,
                      const QDBusConnection& bus, const std::function<void(uint id)>& done,
                      const QString& imagePath)
{
    const auto finish = [done](uint id) {
        if (done)
            done(id);
    };
    if (!bus.isConnected()) {
        finish(0);
        return;
    }
    NotificationServer* server = serverOn(bus);
    const QString body = QString(text).replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QVariantMap hints;
    if (!imagePath.isEmpty())
        hints.insert(QStringLiteral("image-path"), QUrl::fromLocalFile(imagePath).toString(QUrl::FullyEncoded));
    server->whenKnown([server, title, body, msecs, replacesId, hints, finish](bool bodyMarkup) {
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
        call << QStringLiteral("Velmor Player") << replacesId << QString() << title
             << (bodyMarkup ? escapeMarkup(body) : body) << QStringList() << hints << qint32(msecs);
        // Asynchronous: a server started on demand, or a busy one, must not hold up the GUI thread.
        auto* watcher = new QDBusPendingCallWatcher(server->bus.asyncCall(call), server);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [finish](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            const QDBusPendingReply<uint> reply = *w;
            if (reply.isError()) {
                // Once: every balloon of the run would say it again, and Qt's balloon shows instead.
                static bool told = false;
                if (!std::exchange(told, true))
                    qDebug("No notification service for the balloon (%s)", qUtf8Printable(reply.error().message()));
                finish(0);
                return;
            }
            finish(reply.value());
        });
    });
}

void showNotification(const QString& title, const QString& text, int msecs, uint replacesId,
                      const std::function<void(uint id)>& done, const QString& imagePath)
{
    showNotification(title, text, msecs, replacesId, QDBusConnection::sessionBus(), done, imagePath);
}

} // namespace Desktop
