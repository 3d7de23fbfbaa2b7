// The listens not yet accepted by one listening service, kept in a file of the data folder so that
// none is lost to a quit, a kill or a full disk.
//
// Contract
// - A listen is appended here before it is sent, and taken off the head only once the service
//   has answered for it. The file is one JSON object per line, oldest first, replaced whole in
//   one rename (mode 0600): a write that fails (a full disk) leaves the old file as it was.
// - Writes run on a thread of their own, so the GUI thread never waits on the disk; isSaved()
//   tells when the file holds what the queue holds, and only saved listens are handed out.
// - At most kMaxListens: the oldest go first, each said in a log line.
// - Thread: the GUI thread (the writer thread only touches a copy of the bytes).
#pragma once

#include "listenrule.h"

#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

class QThreadPool;

class ListenQueue : public QObject
{
    Q_OBJECT

public:
    static constexpr int kMaxListens = 1000;
    static constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;

    // `label` names the queue in log lines ("ListenBrainz").
    ListenQueue(const QString& path, const QString& label, QObject* parent = nullptr);
    // Waits for a write under way, for at most a second; a later write is given up (the last one
    // that finished stands).
    ~ListenQueue() override;

    // Reads the file: lines that are no listen are passed over with a log line.
    void load();
    // Appends `listen` and saves. `inFlight` listens at the head are being sent: when the queue is
    // full the oldest after them goes.
    void append(const Listen& listen, int inFlight = 0);
    // The first `count` listens.
    QList<Listen> head(int count) const { return m_listens.mid(0, count); }
    // Takes the first `count` off and saves.
    void removeHead(int count);
    int size() const { return m_listens.size(); }
    bool isEmpty() const { return m_listens.isEmpty(); }
    bool isSaved() const { return !m_writing && !m_dirty; }
    // Waits (the event loop runs) until saved or `msecs` passed; true when saved.
    bool waitForSaved(int msecs);

    static QByteArray toJson(const Listen& listen);
    // False for a line that is no listen.
    static bool fromJson(const QByteArray& line, Listen* listen);

signals:
    // The file holds what the queue holds (after a write), or the count changed.
    void saved();
    void sizeChanged(int size);

private:
    void save();
    void startWrite();
    void onWritten(bool ok);

    QString m_path;
    QString m_label;
    QList<Listen> m_listens;
    QThreadPool* m_pool;
    std::shared_ptr<std::atomic<bool>> m_alive;
    bool m_writing = false;
    bool m_dirty = false;
    bool m_failed = false;   // the last write failed: said once until one works
};
