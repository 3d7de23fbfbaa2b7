// A StatusNotifierItem host for tests: the real watcher service (status-notifier-watcher, Debian's
// haskell-status-notifier-item-utils) on the session bus, with the test as the host that registers
// there and talks to the items as a panel would (their tool tip, their methods, their menu). Qt's
// tray icons take this path instead of XEmbed as soon as the watcher reports a host.
//
// GUI thread, after the session bus is the test's own (DBusDaemon::makeSessionBus). Calls to items
// are asynchronous and wait in the caller's event loop, so an item of this very process answers.
// Failure is not fatal: start() answers false and errorString() says why. The destructor stops
// the watcher.
#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVariant>

class SniHost
{
public:
    SniHost() = default;
    ~SniHost();

    SniHost(const SniHost&) = delete;
    SniHost& operator=(const SniHost&) = delete;

    // Starts the watcher, waits for its name on the bus and registers the host with it.
    bool start();
    void stop();
    QString errorString() const { return m_error; }

    // The items registered with the watcher, as it lists them.
    QStringList items() const;

    // The title of an item's ToolTip property (the host shows it as the tool tip's text); a text in
    // parentheses when the item did not answer.
    QString toolTipTitle(const QString& item);
    // Calls `method` of org.kde.StatusNotifierItem on the item; false when it did not answer.
    bool callItem(const QString& item, const QString& method, const QVariantList& arguments);
    // The labels of the top level of the item's com.canonical.dbusmenu menu, "-" in front of the
    // ones not visible; empty when it did not answer.
    QStringList menuLabels(const QString& item);

private:
    // The item's bus name and object path, from the watcher's entry.
    static void split(const QString& item, QString* service, QString* path);
    // Waits for the reply of `call`; an invalid message on time-out or error (m_error says which).
    QDBusMessage ask(const QDBusMessage& call);
    // The item's property of org.kde.StatusNotifierItem.
    QVariant itemProperty(const QString& item, const QString& name);

    QProcess m_watcher;
    QString m_error;
    bool m_connected = false;
};
