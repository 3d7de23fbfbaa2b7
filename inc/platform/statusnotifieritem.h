// The host's Scroll for Qt 5's StatusNotifierItem.
//
// Qt 5 shows a QSystemTrayIcon through StatusNotifierItem (KDE Plasma, GNOME's AppIndicator
// extension, Wayland panels) as soon as a watcher reports a host, but its item ignores the host's
// Scroll: the wheel over the icon would do nothing there. StatusNotifierItemFront stands in front
// of Qt's item on Qt's own connection, at the item's path: it takes Scroll itself and answers
// everything else (properties, Activate, ContextMenu, SecondaryActivate, introspection) from Qt's
// item, whose change signals it passes on, so hosts see one item as before.
//
// Qt keeps its item on a connection named after the item's bus name, with the item at
// /StatusNotifierItem; install() finds it there. Qt takes the path back when it hides the icon (the
// front is gone then) and registers its item anew when it shows it: install again after each show.
// GUI thread.
#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QPointer>

class StatusNotifierItemFront : public QDBusVirtualObject
{
    Q_OBJECT

public:
    // Puts a front before the one item Qt shows through StatusNotifierItem in this process; null
    // when there is none (XEmbed, hidden) or more than one, or when its path could not be taken
    // (Qt's item then stays as it was). The front's parent is `parent`.
    static StatusNotifierItemFront* install(QObject* parent);
    ~StatusNotifierItemFront() override;

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

signals:
    // The host's Scroll: `delta` as the host gives it (KDE: 120 a notch, up positive).
    void scrolled(int delta, Qt::Orientation orientation);

private slots:
    void relaySignal();

private:
    StatusNotifierItemFront(const QDBusConnection& connection, QObject* item, QObject* adaptor, QObject* parent);

    QDBusConnection m_connection;
    QPointer<QObject> m_item;    // Qt's item, registered at the path before the front
    QPointer<QObject> m_adaptor; // its org.kde.StatusNotifierItem adaptor
};
