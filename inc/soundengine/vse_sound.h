// The player: one playlist and at most one open channel of the audio library.
//
// Contract
// - Ownership: the player owns its VSE_Playlist (a child, deleted first in the destructor) and the
//   channel it opened; it points at the playlist's current entry, so it closes on the playlist's
//   entriesAboutToGo, before entries are deleted. Make it after VSE_Engine::init and delete it
//   before the engine.
// - Thread: the player lives on the application's thread and every operation is called there. The
//   library's sync callbacks run on the library's threads: the end sync emits onPlayEnd there
//   (receivers on this thread get it queued) and queues the continuation; the metadata sync only
//   queues the information update. So the information fields change on the player's thread only.
// - Failure: reported through onError with the engine's codes (37 no channel, 41 wrong state, 42 the
//   library refused); errors of the playlist are re-emitted unchanged. Operations answer success.
// - Volumes are 0..1; CUE positions, lengths and playing positions are seconds. Playing positions
//   and lengths are those of the current entry: a CUE track's run from its start to its end.
// - Internet addresses (openUrl) are fetched once before the library connects, to follow redirects
//   and remote playlists; then the library connects on a thread of its own, so that a server that
//   stalls cannot hold this thread. Both waits run a nested event loop on this thread, so timers,
//   hot keys and queued calls (the end-of-track continuation too) may call into the player
//   meanwhile. The rule for that: every open, stop or close started during the wait, and
//   cancelPendingOpens, supersede the waiting open, which then
//   answers false at once, reports nothing and leaves the channel, the current entry and the
//   playlist as the newer call made them; the navigation that started it stops without counting a
//   failure. An end of track heard during the wait is left to the waiting open, which replaces the
//   channel anyway. The player must not be deleted while an open waits.
// - Gapless: where the library links channels (BASS_VP_ChannelSetNext), the next entry that the end
//   of the track would open is opened kPrepareLeadSeconds before that end (at once for shorter
//   entries) and linked, so the library moves on in the same mix period. Only an entry that plays
//   to its file's end is followed so; internet streams are never opened ahead, and the next track of
//   the same CUE sheet keeps running on the channel as before. Entries that fail to open are
//   reported and skipped then, as the end of the track would. Nothing seen changes until the next
//   entry is heard: then it becomes the current entry and channel with the same playlist moves and
//   signals as the classic end of a track. Every open, stop, close and change of what comes next in
//   the playlist lets go of the prepared entry; seeking, pausing and the volume keep it.
#pragma once

#include "soundengine/vse_engine.h"
#include "soundengine/vse_errorformatter.h"
#include "soundengine/vse_object.h"
#include "soundengine/vse_playlist_formats.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <memory>
#include <vector>

class QEventLoop;
class QNetworkReply;
class VSE_Playlist;
struct VSE_PlaylistItem;

struct VSE_SoundOptions {
    int sampleType = 2;          // 0 normal (16 bits), 1 8 bits, 2 float
    bool useMono = false;
    bool useSoftware = false;
    int interpolation = 2;       // modules: 0 linear, 1 none, 2 sinc
    int ramping = 2;             // modules: 0 none, 1 normal, 2 sensitive
    int surround = 0;            // modules: 0 none, 1 mode 1, 2 mode 2
    int trackerEmulation = 0;    // modules: 0 none, 1 FastTracker 2, 2 ProTracker 1
    int interpolationPoints = 8; // resampling quality, mapped to a level 0..6
    int urlTimeout = 15000;      // ms the whole pre-fetch of an internet address may take
    int connectTimeout = 5000;   // ms the library waits at each step of a stream's connection
    QString coverFolder;         // where embedded pictures are cached as files; empty: not at all
    int replayGain = 1;          // loudness correction from the tags: 0 off, 1 track, 2 album
    double replayGainPreamp = 0; // dB added to a gain the tags give
    int reconnectMinutes = 0;    // how long a live stream that dropped is tried again; 0 = never
    int volumeCurve = 0;         // the volume's amplitude: 0 linear (as set), 1 cubic (its cube)
};

// An internet address's answer already in hand, from a look-up made just before it is played:
// where the answer came from after redirects, its Content-Type and, unless it is the stream
// itself, its whole body (at most VSE_Sound::kMaxRemotePlaylistBytes).
struct VSE_UrlAnswer {
    QUrl url;  // as asked
    QUrl answeredUrl;
    QByteArray contentType;
    QByteArray body;
    bool isStream = false;
};

class VSE_Sound : public VSE_Object
{
    Q_OBJECT

public:
    enum State { StateStopped = 0, StatePlaying = 1, StatePaused = 2 };

    // Largest zipped module that is unpacked into memory.
    static constexpr qint64 kMaxModuleBytes = 64 * 1024 * 1024;
    // Redirects and remote playlists followed from one address before error 43.
    static constexpr int kMaxUrlDepth = 10;
    // Largest remote playlist read; a station's playlist is a few hundred bytes.
    static constexpr qint64 kMaxRemotePlaylistBytes = 1024 * 1024;

    explicit VSE_Sound(QObject* parent = nullptr);
    ~VSE_Sound() override;

    // The defaults follow the engine's output: 8-bit samples on an 8-bit device, mono on a mono one.
    void defaultOptions(VSE_SoundOptions* options) const;
    bool init(const VSE_SoundOptions* options = nullptr);
    const VSE_SoundOptions& options() const { return m_options; }
    quint32 streamFlags() const { return m_streamFlags; }
    quint32 moduleFlags() const { return m_moduleFlags; }
    int interpolationLevel() const { return m_interpolationLevel; }

    // The setting words of the options, matched exactly; another word gives the setting's fallback
    // and clears `matched`.
    static int sampleTypeFromWord(const QString& word, bool* matched = nullptr);
    static int interpolationFromWord(const QString& word, bool* matched = nullptr);
    static int rampingFromWord(const QString& word, bool* matched = nullptr);
    static int surroundFromWord(const QString& word, bool* matched = nullptr);
    static int trackerEmulationFromWord(const QString& word, bool* matched = nullptr);
    static int replayGainFromWord(const QString& word, bool* matched = nullptr);
    enum VolumeCurve { VolumeCurveLinear = 0, VolumeCurveCubic = 1 };
    static int volumeCurveFromWord(const QString& word, bool* matched = nullptr);
    // The word that `fromWord` (one of the above) reads as `value`; empty for another value.
    static QString settingWordOf(int (*fromWord)(const QString&, bool*), int value);
    // Every word `fromWord` (one of the above) reads, in the order of their values.
    static QStringList settingWordsOf(int (*fromWord)(const QString&, bool*));

    // Opens an entry of the playlist; the new channel is stopped until playFromStart. Another track
    // of the CUE sheet already open keeps the channel and plays at once (no onOpen then). A failure
    // keeps what plays or is paused; when the player was stopped (the navigation stops first) and
    // no newer open superseded it, it closes what was open and empties the information
    // (onInfoChange), so nothing goes on naming the previous entry.
    bool openItem(VSE_PlaylistItem* item);
    // Opens the playlist's current entry; false when there is none.
    bool openCurrent();
    // Opens an internet address as a stream after fetching it once itself (http and https only;
    // other schemes go to the library as they are): redirects are followed, and a remote playlist
    // opens its first entry instead. The whole pre-fetch ends after options().urlTimeout ms.
    // Errors: 42 failed request or time-out, 43 invalid redirect or more than kMaxUrlDepth steps,
    // 13 empty remote playlist, 37 no channel. Entries of kind SourceUrl open through here.
    bool openUrl(const QUrl& url);

    bool close();
    // Stops the channel; an open still waiting for the network gives up (see the contract).
    bool stop();
    // Starts a new open request: an open still waiting for the network gives up at once (see the
    // contract) and the prepared next entry goes; what plays stays. Quitting must not wait for a
    // server.
    void cancelPendingOpens();
    bool pause();
    bool resume();
    // Plays the current entry from its start (a CUE track's start position).
    bool playFromStart();
    // Plays the current entry from `seconds` after its start; a place at or past its end (or not
    // after its start) plays it from its start. `paused`: stands paused at that place instead.
    bool playAt(double seconds, bool paused);

    // The volume as the user sets and sees it, 0..1; the channel plays at its amplitude on the
    // options' curve. volumeChanged follows every change of it.
    bool setVolume(float volume);
    bool changeVolume(float delta);
    float volume() const { return m_volume; }
    float amplitude() const;

    // Where the current entry is heard, from its start and within its length; -1 with nothing open.
    double position() const;
    // The current entry's length; -1 when unknown (an internet stream, nothing open).
    double length() const;
    // A live internet stream that played and then dropped (server closed, stalled longer than
    // options().connectTimeout, or gone) is connected afresh from the same playlist entry, after
    // 1, 2, 4 ... up to kMaxReconnectDelayMs, for options().reconnectMinutes; the playlist does not
    // move meanwhile, the state stays playing and the title is the address again. Every open, stop,
    // close and cancelPendingOpens end the retries; when the time is up, the end of the stream
    // goes on to the next entry as it always did. A stream that never played is not retried, nor
    // one whose server announced its length (a file, which ends).
    bool isReconnecting() const { return m_reconnecting; }
    // An open waits for the network: the channel is being replaced, and what comes of it is not
    // known yet.
    bool isOpening() const { return !m_waitLoops.isEmpty(); }
    static constexpr int kFirstReconnectDelayMs = 1000;
    static constexpr int kMaxReconnectDelayMs = 30000;

    // Whether setPosition can work: an entry other than an internet stream is open.
    bool canSeek() const;
    // Moves to `seconds` from the current entry's start (below 0: its start), keeping the state.
    // At or past the entry's end it moves on as the end of the track would. Error 41 with nothing
    // open or while stopped, 42 when the library refuses (an internet stream). A move within the
    // entry is followed by `seeked`.
    bool setPosition(double seconds);

    State state() const { return m_state; }
    VSE_SourceKind sourceKind() const { return m_kind; }
    quint32 channel() const { return m_channel; }
    VSE_PlaylistItem* currentItem() const { return m_currentItem; }
    VSE_Playlist* playlist() const { return m_playlist; }

    // What is shown for the current entry; see updateInfo.
    QString fileName() const { return m_fileName; }
    QString artist() const { return m_artist; }
    QString title() const { return m_title; }
    // What plays as one line ("Artist - Title", or the title), then for an internet stream whose
    // station has a name (other than the title) a second line, after CR LF, with that name.
    QString caption() const { return m_caption; }
    // An internet stream's station: its icy-name, else the title its remote playlist gave the
    // entry that led to it (PLS, M3U) or the HLS playlist's name; empty for anything else.
    QString station() const { return m_station; }
    // The record it belongs to (a CUE track: the sheet's title and performer, its number).
    QString album() const { return m_album; }
    QString albumArtist() const { return m_albumArtist; }
    int trackNumber() const { return m_trackNumber; } // 0: not known
    QString recordingId() const { return m_recordingId; } // MusicBrainz; empty: not in the tags
    // An image file of its cover: the embedded picture cached in options().coverFolder, else a
    // cover.*, folder.* or front.* beside the file; empty for internet streams and without one.
    QString coverPath() const { return m_coverPath; }
    // Recomputes file name, artist, title and caption from the CUE track or the channel's tags,
    // and album, album artist, track number and cover, then emits onInfoChange.
    void updateInfo();

    // Why the last open of an entry failed (the file or address and the cause), when the cause is
    // one the user can act on; null after a successful open, a close, and a failure without a
    // known cause. onOpenFailed tells when an open of an entry has failed with one.
    const VSE_Failure& failure() const { return m_failure; }

    // Automatic advance and skipping over entries that do not open.
    int failCount() const { return m_failCount; }
    void resetFailCount() { m_failCount = 0; }
    // The valid operations skip entries that fail to open (each failure reported as it happens)
    // until one opens or as many attempts as entries were made (then error 14). The play ones start
    // the entry from its start; the index ones report 32 for an index out of range.
    bool openNextValid();
    bool playNextValid();
    // playNextValid with `answer` in hand: the first open of answer.url goes on from it instead of
    // asking the server again.
    bool playNextValid(const VSE_UrlAnswer& answer);
    // Goes on after the current entry failed to open (openIndex) as playNextValid goes on after a
    // failure: the entries after it in turn, the failed one counted among the attempts.
    bool playNextValidAfterFailure();
    bool openPrevValid();
    bool playPrevValid();
    bool playIndexValid(int index);
    // Opens the entry at `index` with no skipping.
    bool openIndex(int index);
    bool openFolderStartValid();
    // Goes to the previous folder run; when none of its entries opens, the run before it is tried.
    bool openPrevFolderValid();
    bool playNextFolderValid();

    // Seconds before the current entry's end at which the next one is prepared.
    static constexpr double kPrepareLeadSeconds = 5.0;
    // The entry prepared to follow the current one; null when none is.
    VSE_PlaylistItem* preparedItem() const { return m_next.item; }
    // Lets go of the prepared entry (unlinked and freed) because what comes next has changed; the
    // playlist's nextChanged calls it. The next entry is prepared afresh when the end is near.
    void dropPreparedNext();

signals:
    void onPlayEnd();
    void onOpen();
    void onInfoChange();
    // state() changed: stopped, playing or paused.
    void onStateChange();
    void volumeChanged();
    // The place heard jumped within the entry (setPosition), not by plain progress.
    void seeked();
    // An open of an entry failed with a cause the user can act on (failure()); after the
    // information update that the failure makes, once per failed entry. Not for the entries opened
    // ahead (gapless) nor for the attempts to reconnect a dropped stream.
    void onOpenFailed();

private slots:
    // The end-of-track continuation, queued from the end sync.
    void invokePlayNextValid();
    // Ends the pre-fetch wait once the reply holds the bytes that wait needs.
    void onSockReadyRead();
    // A connection thread has finished: ends its wait, or frees what a superseded one made.
    void onStreamConnected();
    // One more attempt to connect the stream that dropped.
    void retryStream();

private:
    static void endSyncCallback(quint32 handle, quint32 channel, quint32 data, void* user);
    static void metaSyncCallback(quint32 handle, quint32 channel, quint32 data, void* user);
    static void prepareSyncCallback(quint32 handle, quint32 channel, quint32 data, void* user);
    static void deviceFailSyncCallback(quint32 handle, quint32 channel, quint32 data, void* user);

    // The next entry opened ahead and linked to follow the current channel.
    struct Prepared {
        VSE_PlaylistItem* item = nullptr;
        quint32 channel = 0;
        VSE_SourceKind kind = SourceNone;
        quint32 endSync = 0;
        quint64 startByte = 0;  // where it stands until the library starts it
        QByteArray moduleBytes;
        int steps = 0;          // playlist steps from the current entry; the ones before it failed
        bool gaveUp = false;    // every entry failed to open (14 reported)
        bool done = false;      // the look-ahead ran for the current entry
    };

    // Internet addresses (vse_sound_url.cpp).
    struct UrlFetch;
    struct ReplyWait;
    struct StreamConnect;
    // openUrl without ending the reconnection under way.
    bool fetchUrl(const QUrl& url);
    bool fetchAndOpen(const QUrl& url, int depth, UrlFetch& fetch);
    // The open of an address whose answer is in hand (see VSE_UrlAnswer), without asking it again.
    bool openAnswer(const VSE_UrlAnswer& answer, UrlFetch& fetch);
    // A remote playlist from `url`, read whole: an HLS playlist is opened as the stream, else its
    // first entry is followed.
    bool followPlaylist(const QUrl& url, PlaylistFormat format, PlaylistFormat plainFormat,
                        const QByteArray& content, int depth, UrlFetch& fetch);
    bool waitForReply(QNetworkReply* reply, qint64 wantedBytes, UrlFetch& fetch);
    bool openStreamAddress(const QString& address, UrlFetch& fetch);
    // The library's stream for `address`, made on a connection thread while this thread waits;
    // 0 when it failed or the open was superseded meanwhile.
    quint32 connectStream(const QString& address);
    // Whether the open under way has been superseded (always false outside openUrl).
    bool activeOpenSuperseded() const;
    // Makes the connection threads give up and waits for them, freeing what they made.
    void endConnects();
    bool isStreamItem(const VSE_PlaylistItem* item) const;
    // openItem without what a failure does afterwards.
    bool openEntry(VSE_PlaylistItem* item);
    // After a failed open: lets go of the previous entry's channel and empties the information.
    void forgetFailedOpen();
    // cancelPendingOpens without ending the reconnection under way.
    void supersedeOpens();
    // Reconnection of a dropped stream: whether the end just heard starts one (or goes on with it).
    bool beginReconnect();
    void endReconnect();
    // Whether the open stream is live: its server announced no length.
    bool isLiveStream() const;
    // close() without superseding, for use inside an open.
    void releaseChannel();
    // stop() without superseding.
    void haltChannel();

    void setState(State state);
    // The syncs, volume and resampling of a new channel for `item`; answers its end sync (0: failed).
    quint32 setUpChannel(quint32 channel, const VSE_PlaylistItem* item);
    quint32 setEndSync(quint32 channel, const VSE_PlaylistItem* item);
    // The loudness correction in dB for a new channel, from its tags and the options
    // (vse_sound_tags.cpp).
    double replayGainOf(quint32 channel) const;
    bool armEndSync(const VSE_PlaylistItem* item);
    // The current entry's run in the channel, seconds from the file's start; `end` -1 when unknown.
    bool entryBounds(double* start, double* end) const;
    bool openStepValid(bool forward);
    // The end of the track when nothing was prepared and no stream reconnects: the next track of
    // the same sheet, or the next entry that opens.
    void continueAfterEnd();
    // After a failed open: whether to try another entry. False when a newer open took over, and
    // after reporting 14 when nothing is current or every entry has failed once.
    bool mayTryAnother();
    bool openFolderMoveValid(bool (VSE_Playlist::*move)());
    bool unzipModule(const QString& path, QByteArray* bytes);
    quint32 createChannel(const VSE_PlaylistItem* item, QByteArray* moduleBytes);
    void freeChannel(quint32 channel, VSE_SourceKind kind);
    void reportDeviceFailure();
    // What the library says about its last failure on this thread, for `object`.
    VSE_Failure libraryFailure(const QString& object, bool station) const;
    // The detail of a report about `object`: the object and, when known, the cause in English.
    static QString withCause(const QString& object, const VSE_Failure& failure);

    // Gapless continuation (vse_sound_navigation.cpp).
    bool canLink(const VSE_PlaylistItem* next) const;
    // Prepares the next entry now when the end is near, else sets a sync for when it is.
    void armPrepare();
    void prepareNext();
    // Makes the prepared entry current once it is heard (or starts it); false when none is.
    bool adoptPrepared();
    void discardNext();

    VSE_Engine* m_engine;
    VSE_SoundOptions m_options;
    quint32 m_streamFlags = 0;
    quint32 m_moduleFlags = 0;
    int m_interpolationLevel = 1;

    quint32 m_channel = 0;
    VSE_SourceKind m_kind = SourceNone;
    State m_state = StateStopped;
    VSE_PlaylistItem* m_currentItem = nullptr;
    quint32 m_endSync = 0;
    quint32 m_prepareSync = 0;
    Prepared m_next;

    float m_volume = 1.0f;
    double m_pausedAt = -1.0; // the place heard when pause() stopped the sound; -1 once not paused
    int m_failCount = 0;

    QString m_fileName;
    QString m_artist;
    QString m_title;
    QString m_caption;
    QString m_station;
    QString m_album;
    QString m_albumArtist;
    int m_trackNumber = 0;
    QString m_recordingId;
    QString m_coverPath;
    QString m_coverKey;          // the channel and file m_coverPath was found for
    VSE_Failure m_failure;

    QByteArray m_moduleBytes; // the unzipped module the channel plays from

    // The entries internet streams play from, their path the address finally opened. Two, so that
    // a new stream is made from one while the other still stands for what plays.
    std::unique_ptr<VSE_PlaylistItem> m_streamItems[2];
    QString m_streamStations[2];  // the station name the way to each stream item gave, if any
    quint64 m_openTicket = 0;                   // the newest open request
    bool m_openSuperseded = false;              // the last open gave way to a newer one
    QHash<QNetworkReply*, ReplyWait*> m_waits;  // pre-fetch waits running, by their reply
    QList<QEventLoop*> m_waitLoops;             // every network wait running (pre-fetch, connect)
    UrlFetch* m_activeFetch = nullptr;          // the openUrl whose stream is being opened
    const VSE_UrlAnswer* m_answer = nullptr;    // for the first open in playNextValid(answer)
    bool m_reconnecting = false;                // a dropped stream waits for its next attempt
    QString m_reconnectAddress;                 // the address it is connected from again
    int m_reconnectDelayMs = 0;                 // before the attempt after the next
    QDeadlineTimer m_reconnectDeadline;         // when the attempts end
    QTimer m_reconnectTimer;                    // single-shot; runs only while reconnecting
    std::vector<std::shared_ptr<StreamConnect>> m_connects;  // connection threads not yet joined
    VSE_Playlist* m_playlist;
};
