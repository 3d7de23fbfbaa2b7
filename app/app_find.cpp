// Finding entries of the playlist: the match index App keeps true to it.
#include "app.h"

#include "app_cli.h"
#include "findindex.h"
#include "findpopup.h"
#include "soundengine/vse_playlist.h"

#include <QTimer>

#include <memory>
#include <QtDebug>

namespace {

// The data folder's file of tags already read, keyed by path, size and modification time.
QString tagCacheFileName()
{
    return QStringLiteral("findtags");
}

} // namespace

void App::startFinder()
{
    // Runs once: a second call with a finder already made, or any call without a playlist,
    // returns.
    if (!m_playlist || m_finder)
        return;
    const VSE_Engine* engine = m_engine;
    // The worker reads with the engine; the finder is deleted before the engine (destroySoundObjects).
    m_finder = new PlaylistFinder(m_dataFolder + tagCacheFileName(),
                                  [engine](const QString& path, VSE_SourceKind kind) {
                                      return engine->fileTags(path, kind);
                                  },
                                  this);
    connect(m_finder, &PlaylistFinder::tagsDone, this, [](int opened, int cached) {
        qDebug().noquote() << QStringLiteral("find index: tags of %1 files read, %2 from the cache")
                                  .arg(opened)
                                  .arg(cached);
    });
    // The timer is a child of the finder and is deleted with it. Its zero-interval single shot
    // folds several playlist signals in one event-loop pass into one rebuild.
    m_findIndexTimer = new QTimer(m_finder);
    m_findIndexTimer->setSingleShot(true);
    m_findIndexTimer->setInterval(0);
    connect(m_findIndexTimer, &QTimer::timeout, this, [this] { currentFinder(); });
    connect(m_playlist, &VSE_Playlist::entriesAboutToGo, m_finder, [this] {
        // Entries going away can leave the count unchanged, for example after a removal and an
        // append, so this flag forces the rebuild that the count alone would miss.
        m_findEntriesWent = true;
        scheduleFindIndex();
    });
    // Appends (and a new play order, which changes nothing here: the count tells them apart).
    connect(m_playlist, &VSE_Playlist::nextChanged, m_finder, [this] { scheduleFindIndex(); });
    // The flag is set so that the first call builds the index at once.
    m_findEntriesWent = true;
    currentFinder();
}

void App::scheduleFindIndex()
{
    if (m_findIndexTimer)
        m_findIndexTimer->start();
}

// Rebuilds the index lazily, only when entries went or the counts differ. The pending timer is
// stopped because this rebuild covers it. Returns null before startFinder has run.
const PlaylistFinder* App::currentFinder()
{
    if (!m_finder || !m_playlist)
        return nullptr;
    if (m_findEntriesWent || m_finder->index().count() != m_playlist->count()) {
        m_findIndexTimer->stop();
        m_findEntriesWent = false;
        m_finder->rebuild(*m_playlist);
    }
    return m_finder;
}

void App::showFindPopup()
{
    // Without a display the popup is refused; a --find line still plays through findAndPlay.
    if (m_headless) {
        qInfo("The find popup needs a display; --find WORDS plays without one");
        return;
    }
    const PlaylistFinder* finder = currentFinder();
    if (!finder)
        return;
    if (!m_findPopup) {
        // The popup is made once and kept. Its caption function shows the whole address for an
        // internet stream and only the last path section for a file.
        m_findPopup = new FindPopup(*finder, *m_state, [this](int index) {
            const VSE_PlaylistItem* item = m_playlist ? m_playlist->item(index) : nullptr;
            if (!item)
                return QString();
            const QString address = VSE_Playlist::itemAddress(item);
            return item->kind == SourceUrl ? address : address.section(QLatin1Char('/'), -1);
        });
        connect(m_findPopup, &FindPopup::chosen, this, [this](int index, bool enqueue) {
            qDebug().noquote() << (enqueue ? "find popup: enqueue" : "find popup: play") << index;
            perform(enqueue ? Action::EnqueueIndex : Action::PlayIndex, index);
        });
    }
    m_findPopup->popUp();
    qDebug() << "find popup shown";
}

bool App::findAndPlay(const QStringList& words)
{
    const PlaylistFinder* finder = currentFinder();
    // The words are matched as one space-joined string, with at most one result; no finder counts
    // as no match.
    const QVector<int> found = finder ? finder->index().match(words.join(QLatin1Char(' ')), 1) : QVector<int>();
    if (found.isEmpty()) {
        logLine(QStringLiteral("Nothing in the playlist matches \"%1\"").arg(words.join(QLatin1Char(' '))));
        return false;
    }
    qDebug().noquote() << "find: play" << found.first();
    perform(Action::PlayIndex, found.first());
    return true;
}

void App::findAtStart(const CommandRequest& request)
{
    if (request.list)
        qInfo("--list answers a second start; this start plays what --find finds");
    // While tags are still being read, the match waits for tagsDone so that tag words can match.
    if (!m_finder || !m_finder->isReading()) {
        findAndPlay(request.findWords);
        return;
    }
    const QStringList words = request.findWords;
    // The connection is held in a shared_ptr so the lambda can disconnect itself and run only
    // once. The words are copied because the request is a reference the lambda must not keep.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(m_finder, &PlaylistFinder::tagsDone, this, [this, words, connection] {
        disconnect(*connection);
        findAndPlay(words);
    });
}

QString App::findListingLine(int index) const
{
    const VSE_PlaylistItem* item = m_playlist ? m_playlist->item(index) : nullptr;
    const QString address = VSE_Playlist::itemAddress(item);
    const FindTags tags = m_finder->index().tags(index);
    // "artist - title" needs both parts. A missing artist leaves the title alone, and a missing
    // title leaves the caption empty even with an artist, so it falls back to the address.
    QString caption = tags.artist.isEmpty() || tags.title.isEmpty() ? tags.title
                                                                     : tags.artist + QStringLiteral(" - ") + tags.title;
    if (caption.isEmpty())
        caption = item && item->kind == SourceUrl ? address : address.section(QLatin1Char('/'), -1);
    // A tab or line end inside would split the line.
    caption.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return QString::number(index) + QLatin1Char('\t') + caption + QLatin1Char('\t') + address;
}

QStringList App::findAnswer(const CommandRequest& request, const QStringList& answer)
{
    // Before the start state is loaded, the answer is passed back without find results.
    if (!m_startStateLoaded)
        return answer;
    const PlaylistFinder* finder = currentFinder();
    if (!finder)
        return answer;
    // --list asks for every match (-1); otherwise only the first is looked up. found.size()
    // becomes the count that withFindAnswer reports.
    const QVector<int> found = finder->index().match(request.findWords.join(QLatin1Char(' ')), request.list ? -1 : 1);
    QStringList lines;
    for (int index : found)
        lines << findListingLine(index);
    return withFindAnswer(answer, request, lines, found.size(), finder->isReading());
}
