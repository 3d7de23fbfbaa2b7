#include "soundengine/vse_sound.h"

#include "soundengine/vse_bass.h"
#include "soundengine/vse_cuesheet.h"
#include "soundengine/vse_playlist.h"
#include "iodevices.h"

#include <quazip.h>
#include <quazipfile.h>

#include <QMetaObject>
#include <QUrl>

#include <algorithm>
#include <cmath>

using namespace VSE_BassApi;

namespace {

// The index of `word` in `words`, else `fallback` with `matched` cleared.
template <int N>
int settingWord(const QString& word, const char* const (&words)[N], int fallback, bool* matched)
{
    for (int i = 0; i < N; ++i) {
        if (word == QLatin1String(words[i])) {
            if (matched)
                *matched = true;
            return i;
        }
    }
    if (matched)
        *matched = false;
    return fallback;
}

// The words of the settings, in the order of their values.
const char* const kSampleTypeWords[3] = {"normal", "8bits", "float32"};
const char* const kInterpolationWords[3] = {"linear", "none", "sinc"};
const char* const kRampingWords[3] = {"none", "normal", "sensitive"};
const char* const kSurroundWords[3] = {"none", "mode1", "mode2"};
const char* const kTrackerEmulationWords[3] = {"none", "fastTracker2", "proTracker1"};
const char* const kReplayGainWords[3] = {"off", "track", "album"};
const char* const kVolumeCurveWords[2] = {"linear", "cubic"};

// The words of each setting, by its reader.
struct SettingWords {
    int (*fromWord)(const QString&, bool*);
    const char* const* words;
    int count;
};
template <int N>
constexpr SettingWords settingWords(int (*fromWord)(const QString&, bool*), const char* const (&words)[N])
{
    return {fromWord, words, N};
}

} // namespace

VSE_Sound::VSE_Sound(QObject* parent)
    : VSE_Object(parent)
    , m_engine(VSE_Engine::instance())
    , m_playlist(new VSE_Playlist(this, [engine = m_engine](const QString& address) {
        return engine->sourceKind(address);
    }))
{
    m_playlist->setContentProbe([engine = m_engine](const QString& path) { return engine->probeKind(path); });
    connect(m_playlist, &VSE_Object::onError, this, &VSE_Object::onError);
    // The current and the prepared entry are the playlist's: let go of them before they go.
    connect(m_playlist, &VSE_Playlist::entriesAboutToGo, this, &VSE_Sound::close);
    connect(m_playlist, &VSE_Playlist::nextChanged, this, &VSE_Sound::dropPreparedNext);
    for (auto& item : m_streamItems) {
        item = std::make_unique<VSE_PlaylistItem>();
        item->kind = SourceUrl;
    }
    m_reconnectTimer.setSingleShot(true);
    connect(&m_reconnectTimer, &QTimer::timeout, this, &VSE_Sound::retryStream);
}

VSE_Sound::~VSE_Sound()
{
    close();
    endConnects();
    delete m_playlist;
    m_playlist = nullptr;
}

void VSE_Sound::defaultOptions(VSE_SoundOptions* options) const
{
    if (!options)
        return;
    *options = VSE_SoundOptions();
    options->sampleType = m_engine->options().use8Bits ? 1 : 2;
    options->useMono = m_engine->options().useMono;
}

bool VSE_Sound::init(const VSE_SoundOptions* options)
{
    VSE_SoundOptions wanted;
    if (options)
        wanted = *options;
    else
        defaultOptions(&wanted);

    // Flags by option value; a value outside its table sets nothing.
    static const quint32 kSampleFlags[] = {0, SAMPLE_8BITS, SAMPLE_FLOAT};
    static const quint32 kInterpolationFlags[] = {0, MUSIC_NONINTER, MUSIC_SINCINTER};
    static const quint32 kRampingFlags[] = {0, MUSIC_RAMP, MUSIC_RAMPS};
    static const quint32 kSurroundFlags[] = {0, MUSIC_SURROUND, MUSIC_SURROUND2};
    static const quint32 kEmulationFlags[] = {0, MUSIC_FT2MOD, MUSIC_PT1MOD};
    const auto pick = [](const quint32(&table)[3], int value) {
        return value >= 0 && value < 3 ? table[value] : 0u;
    };

    quint32 flags = UNICODE_STRINGS | pick(kSampleFlags, wanted.sampleType);
    if (wanted.useMono)
        flags |= SAMPLE_MONO;
    if (wanted.useSoftware)
        flags |= SAMPLE_SOFTWARE;
    m_streamFlags = flags;

    flags |= pick(kInterpolationFlags, wanted.interpolation) | pick(kRampingFlags, wanted.ramping)
             | pick(kSurroundFlags, wanted.surround) | pick(kEmulationFlags, wanted.trackerEmulation);
    m_moduleFlags = flags;

    const int points = wanted.interpolationPoints;
    int level = 0;
    for (int limit = 4; level < 6 && points > limit; limit *= 2)
        ++level;
    m_interpolationLevel = level;

    // The library's setting is process-wide; this player is its only user.
    m_engine->bass().BASS_SetConfig(CONFIG_NET_TIMEOUT, DWORD(qMax(1, wanted.connectTimeout)));
    // A station that stops sending without closing ends like one that closed, and is reconnected.
    m_engine->bass().BASS_SetConfig(CONFIG_NET_READTIMEOUT, DWORD(qMax(1, wanted.connectTimeout)));
    m_options = wanted;
    return true;
}

int VSE_Sound::sampleTypeFromWord(const QString& word, bool* matched)
{
    return settingWord(word, kSampleTypeWords, 2, matched);
}

int VSE_Sound::interpolationFromWord(const QString& word, bool* matched)
{
    return settingWord(word, kInterpolationWords, 2, matched);
}

int VSE_Sound::rampingFromWord(const QString& word, bool* matched)
{
    return settingWord(word, kRampingWords, 2, matched);
}

int VSE_Sound::surroundFromWord(const QString& word, bool* matched)
{
    return settingWord(word, kSurroundWords, 0, matched);
}

int VSE_Sound::trackerEmulationFromWord(const QString& word, bool* matched)
{
    return settingWord(word, kTrackerEmulationWords, 0, matched);
}

int VSE_Sound::replayGainFromWord(const QString& word, bool* matched)
{
    return settingWord(word, kReplayGainWords, 1, matched);
}

int VSE_Sound::volumeCurveFromWord(const QString& word, bool* matched)
{
    return settingWord(word, kVolumeCurveWords, VolumeCurveLinear, matched);
}

QStringList VSE_Sound::settingWordsOf(int (*fromWord)(const QString&, bool*))
{
    static const SettingWords kSettings[] = {
        settingWords(sampleTypeFromWord, kSampleTypeWords),
        settingWords(interpolationFromWord, kInterpolationWords),
        settingWords(rampingFromWord, kRampingWords),
        settingWords(surroundFromWord, kSurroundWords),
        settingWords(trackerEmulationFromWord, kTrackerEmulationWords),
        settingWords(replayGainFromWord, kReplayGainWords),
        settingWords(volumeCurveFromWord, kVolumeCurveWords),
    };
    QStringList words;
    for (const SettingWords& setting : kSettings) {
        if (setting.fromWord != fromWord)
            continue;
        for (int i = 0; i < setting.count; ++i)
            words << QLatin1String(setting.words[i]);
    }
    return words;
}

QString VSE_Sound::settingWordOf(int (*fromWord)(const QString&, bool*), int value)
{
    return settingWordsOf(fromWord).value(value);
}

float VSE_Sound::amplitude() const
{
    // Sliders of the desktop's mixers (PulseAudio, PipeWire) use the cube: each step sounds alike,
    // where a linear scale changes little near the top and much near the bottom.
    return m_options.volumeCurve == VolumeCurveCubic ? m_volume * m_volume * m_volume : m_volume;
}

bool VSE_Sound::openItem(VSE_PlaylistItem* item)
{
    const bool streamItem = isStreamItem(item);
    if (!streamItem)
        m_failure = VSE_Failure();
    if (openEntry(item))
        return true;
    if (streamItem || m_openSuperseded)
        return false;
    // A previous entry that was stopped for this open (or closed) must not go on being shown, nor
    // played by a play, in place of the one that failed; one that still plays or is paused is
    // what the user has, and stays. A newer open has made its own choice.
    if (m_state == StateStopped)
        forgetFailedOpen();
    if (!m_failure.isNull())
        emit onOpenFailed();
    return false;
}

VSE_Failure VSE_Sound::libraryFailure(const QString& object, bool station) const
{
    const VSE_Bass& bass = m_engine->bass();
    VSE_BassApi::VpErrorCause cause{};
    const bool known = bass.BASS_VP_ErrorGetCause && bass.BASS_VP_ErrorGetCause(&cause);
    return VSE_Failure::fromLibrary(bass.BASS_ErrorGetCode(), known ? &cause : nullptr, object, station);
}

QString VSE_Sound::withCause(const QString& object, const VSE_Failure& failure)
{
    const QString cause = VSE_ErrorFormatter::causeText(failure, false);
    return cause.isEmpty() ? object : object + QStringLiteral(": ") + cause;
}

void VSE_Sound::forgetFailedOpen()
{
    const bool shown = m_channel || !m_fileName.isEmpty() || !m_caption.isEmpty();
    releaseChannel();
    if (shown)
        updateInfo();
}

bool VSE_Sound::openEntry(VSE_PlaylistItem* item)
{
    const bool streamItem = isStreamItem(item);
    if (!streamItem)
        m_openSuperseded = false;
    if (!item)
        return false;
    // Addresses are fetched first; that comes back here with one of the stream items.
    if (item->kind == SourceUrl && !streamItem)
        return openUrl(QUrl(item->path(), QUrl::TolerantMode));
    if (!streamItem)
        cancelPendingOpens();
    const VSE_Bass& bass = m_engine->bass();

    // Another track of the sheet's audio file already open: keep the channel and move.
    if (m_channel && m_currentItem && CueSheet::sameFile(m_currentItem->cueTrack, item->cueTrack)) {
        if (!armEndSync(item))
            return false;
        m_currentItem = item;
        updateInfo();
        return playFromStart();
    }

    if (item->kind != SourceModule && item->kind != SourceFile && item->kind != SourcePlugin
        && item->kind != SourceUrl)
        return false;
    if (!bass.BASS_StreamCreateFile)
        return REPORT_ERROR(ErrorLoadSound, item->path());

    QByteArray moduleBytes;
    const quint32 channel = createChannel(item, &moduleBytes);
    if (!channel) {
        if (activeOpenSuperseded())
            return false;
        // A stream's connection thread has kept its failure already.
        if (item->kind != SourceUrl)
            m_failure = libraryFailure(item->path(), false);
        return REPORT_ERROR(ErrorLoadSound, withCause(item->path(), m_failure));
    }

    releaseChannel();
    m_channel = channel;
    m_kind = item->kind;
    m_moduleBytes = moduleBytes;
    m_endSync = setUpChannel(channel, item);
    if (!m_endSync) {
        freeChannel(channel, item->kind);
        m_channel = 0;
        m_kind = SourceNone;
        m_moduleBytes.clear();
        return false;
    }

    m_currentItem = item;
    m_failure = VSE_Failure();
    // The stream is back (or something else plays): the retries are over.
    endReconnect();
    updateInfo();
    emit onOpen();
    m_failCount = 0;
    return true;
}

quint32 VSE_Sound::setUpChannel(quint32 channel, const VSE_PlaylistItem* item)
{
    const VSE_Bass& bass = m_engine->bass();
    if (item->kind == SourceUrl
        && !bass.BASS_ChannelSetSync(channel, SYNC_META, 0, &VSE_Sound::metaSyncCallback, this))
        return 0;
    const quint32 endSync = setEndSync(channel, item);
    if (!endSync)
        return 0;
    bass.BASS_ChannelSetSync(channel, SYNC_DEV_FAIL, 0, &VSE_Sound::deviceFailSyncCallback, this);
    bass.BASS_ChannelSetAttribute(channel, ATTRIB_VOL, amplitude());
    bass.BASS_ChannelSetAttribute(channel, ATTRIB_SRC, float(m_interpolationLevel));
    // Beside the volume rather than in it, so the volume shown stays the user's. A library without
    // the attribute refuses it and plays uncorrected.
    bass.BASS_ChannelSetAttribute(channel, ATTRIB_VP_GAIN, float(replayGainOf(channel)));
    return endSync;
}

quint32 VSE_Sound::createChannel(const VSE_PlaylistItem* item, QByteArray* moduleBytes)
{
    const VSE_Bass& bass = m_engine->bass();
    const QString pathText = item->path();
    const ushort* path = pathText.utf16();
    switch (item->kind) {
    case SourceModule: {
        quint32 channel = bass.BASS_MusicLoad(0, path, 0, 0, m_moduleFlags, 0);
        if (!channel && unzipModule(pathText, moduleBytes))
            channel = bass.BASS_MusicLoad(1, moduleBytes->constData(), 0, DWORD(moduleBytes->size()),
                                          m_moduleFlags, 0);
        return channel;
    }
    case SourceFile:
    case SourcePlugin:
        return bass.BASS_StreamCreateFile(0, path, 0, 0, m_streamFlags);
    case SourceUrl:
        return connectStream(pathText);
    default:
        return 0;
    }
}

bool VSE_Sound::unzipModule(const QString& path, QByteArray* bytes)
{
    bytes->clear();
    // QuaZip would open the path itself, and wait for good on a FIFO: it gets an opened file.
    QFileEx archive;
    archive.setFileName(path);
    if (!archive.openRegularForReading())
        return false;
    QuaZip zip(&archive);
    if (!zip.open(QuaZip::mdUnzip))
        return false;
    if (zip.goToFirstFile()) {
        QuaZipFile file(&zip);
        QuaZipFileInfo64 info;
        // A zip bomb must not take the memory: modules are a few megabytes at most.
        if (zip.getCurrentFileInfo(&info) && info.uncompressedSize <= quint64(kMaxModuleBytes)
            && file.open(QIODevice::ReadOnly)) {
            *bytes = file.read(kMaxModuleBytes);
            file.close();
        }
    }
    zip.close();
    return !bytes->isEmpty();
}

quint32 VSE_Sound::setEndSync(quint32 channel, const VSE_PlaylistItem* item)
{
    const VSE_Bass& bass = m_engine->bass();
    if (item->cueTrack && item->cueTrack->end != 0.0) {
        const QWORD end = bass.BASS_ChannelSeconds2Bytes(channel, item->cueTrack->end);
        return bass.BASS_ChannelSetSync(channel, SYNC_POS, end, &VSE_Sound::endSyncCallback, this);
    }
    return bass.BASS_ChannelSetSync(channel, SYNC_END, 0, &VSE_Sound::endSyncCallback, this);
}

bool VSE_Sound::armEndSync(const VSE_PlaylistItem* item)
{
    if (m_endSync) {
        m_engine->bass().BASS_ChannelRemoveSync(m_channel, m_endSync);
        m_endSync = 0;
    }
    m_endSync = setEndSync(m_channel, item);
    return m_endSync != 0;
}

void VSE_Sound::freeChannel(quint32 channel, VSE_SourceKind kind)
{
    const VSE_Bass& bass = m_engine->bass();
    if (kind == SourceModule)
        bass.BASS_MusicFree(channel);
    else
        bass.BASS_StreamFree(channel);
}

bool VSE_Sound::openCurrent()
{
    m_openSuperseded = false;
    VSE_PlaylistItem* item = m_playlist->currentItem();
    return item && openItem(item);
}

bool VSE_Sound::close()
{
    cancelPendingOpens();
    releaseChannel();
    m_failure = VSE_Failure();
    return true;
}

void VSE_Sound::releaseChannel()
{
    haltChannel();
    discardNext();
    if (m_channel)
        freeChannel(m_channel, m_kind);
    m_channel = 0;
    m_kind = SourceNone;
    m_currentItem = nullptr;
    m_endSync = 0;
    m_prepareSync = 0;
    m_moduleBytes.clear();
}

bool VSE_Sound::stop()
{
    cancelPendingOpens();
    haltChannel();
    return true;
}

void VSE_Sound::haltChannel()
{
    discardNext();
    if (m_state != StateStopped) {
        m_engine->bass().BASS_ChannelStop(m_channel);
        setState(StateStopped);
    }
}

bool VSE_Sound::pause()
{
    // Nothing is heard that could be held: pausing a stream that waits to reconnect stops it.
    if (m_reconnecting)
        return stop();
    if (m_state != StatePlaying)
        return REPORT_ERROR(ErrorInvalidState);
    // What was heard is where it goes on from; the library's position gets there only once its
    // device has taken back what it had mixed ahead, a moment later.
    const double heard = position();
    if (!m_engine->bass().BASS_ChannelPause(m_channel))
        return REPORT_ERROR(ErrorOperationFailed);
    setState(StatePaused);
    m_pausedAt = heard;
    return true;
}

bool VSE_Sound::resume()
{
    if (m_state != StatePaused)
        return REPORT_ERROR(ErrorInvalidState);
    if (!m_engine->bass().BASS_ChannelPlay(m_channel, 0))
        return REPORT_ERROR(ErrorOperationFailed);
    setState(StatePlaying);
    return true;
}

bool VSE_Sound::playFromStart()
{
    return playAt(0.0, false);
}

bool VSE_Sound::playAt(double seconds, bool paused)
{
    double start = 0, end = 0;
    if (!m_currentItem || !entryBounds(&start, &end))
        return false;
    const VSE_Bass& bass = m_engine->bass();
    // A saved place the entry no longer reaches (or none) is its start.
    if (!(seconds > 0) || !std::isfinite(seconds) || (end >= 0 && !(start + seconds < end)))
        seconds = 0;
    const QWORD position = start + seconds > 0 ? bass.BASS_ChannelSeconds2Bytes(m_channel, start + seconds) : 0;
    bass.BASS_ChannelSetPosition(m_channel, position, POS_BYTE);
    bass.BASS_ChannelUpdate(m_channel, 0);
    // Paused: the channel waits at the place without a sound; resume() starts it from there.
    if (!paused && !bass.BASS_ChannelPlay(m_channel, position == 0))
        return false;
    setState(paused ? StatePaused : StatePlaying);
    armPrepare();
    return true;
}

void VSE_Sound::setState(State state)
{
    m_pausedAt = -1.0;
    if (state == m_state)
        return;
    m_state = state;
    emit onStateChange();
}

bool VSE_Sound::entryBounds(double* start, double* end) const
{
    if (!m_channel || !m_currentItem)
        return false;
    const VSE_Bass& bass = m_engine->bass();
    const QWORD bytes = bass.BASS_ChannelGetLength(m_channel, POS_BYTE);
    const double fileEnd = bytes == NO_BYTES ? -1.0 : bass.BASS_ChannelBytes2Seconds(m_channel, bytes);
    const VSE_CueTrack* track = m_currentItem->cueTrack;
    *start = track ? track->start : 0.0;
    *end = fileEnd;
    // A sheet may claim more than its file holds; the file's end is where the track really ends.
    if (track && track->end != 0.0 && (fileEnd < 0 || track->end < fileEnd))
        *end = track->end;
    return true;
}

double VSE_Sound::position() const
{
    if (m_pausedAt >= 0 && m_state == StatePaused)
        return m_pausedAt;
    double start = 0, end = 0;
    if (!entryBounds(&start, &end))
        return -1.0;
    const VSE_Bass& bass = m_engine->bass();
    const QWORD bytes = bass.BASS_ChannelGetPosition(m_channel, POS_BYTE);
    if (bytes == NO_BYTES)
        return -1.0;
    double at = bass.BASS_ChannelBytes2Seconds(m_channel, bytes) - start;
    // Between the end of a track and the continuation, the channel runs a little into the next one.
    if (end >= 0)
        at = std::min(at, end - start);
    return std::max(0.0, at);
}

double VSE_Sound::length() const
{
    double start = 0, end = 0;
    if (!entryBounds(&start, &end) || end < 0)
        return -1.0;
    return std::max(0.0, end - start);
}

bool VSE_Sound::canSeek() const
{
    return m_channel != 0 && m_kind != SourceUrl;
}

bool VSE_Sound::setPosition(double seconds)
{
    double start = 0, end = 0;
    if (m_state == StateStopped || !entryBounds(&start, &end))
        return REPORT_ERROR(ErrorInvalidState);
    const VSE_Bass& bass = m_engine->bass();
    const double target = start + std::max(0.0, seconds); // NaN falls to the start as well
    if (end >= 0 && !(target < end)) {
        // The continuation lets a following track of the same sheet run on from the channel's
        // position, so the channel must stand at this track's end.
        if (m_currentItem->cueTrack)
            bass.BASS_ChannelSetPosition(m_channel, bass.BASS_ChannelSeconds2Bytes(m_channel, end), POS_BYTE);
        invokePlayNextValid();
        return true;
    }
    if (!bass.BASS_ChannelSetPosition(m_channel, bass.BASS_ChannelSeconds2Bytes(m_channel, target), POS_BYTE))
        return REPORT_ERROR(ErrorOperationFailed);
    m_pausedAt = -1.0; // the library stands exactly at a place it was moved to
    // A seek into the last seconds may pass the point where the next entry is prepared.
    armPrepare();
    emit seeked();
    return true;
}

bool VSE_Sound::setVolume(float volume)
{
    const float previous = m_volume;
    m_volume = std::clamp(volume, 0.0f, 1.0f);
    if (m_volume != previous)
        emit volumeChanged();
    if (!m_channel)
        return true;
    const VSE_Bass& bass = m_engine->bass();
    if (m_next.channel)
        bass.BASS_ChannelSetAttribute(m_next.channel, ATTRIB_VOL, amplitude());
    return bass.BASS_ChannelSetAttribute(m_channel, ATTRIB_VOL, amplitude()) != 0;
}

bool VSE_Sound::changeVolume(float delta)
{
    // The volume as the user set it; the channel holds its amplitude on the curve.
    return setVolume(m_volume + delta);
}

void VSE_Sound::endSyncCallback(quint32 handle, quint32 channel, quint32, void* user)
{
    auto* self = static_cast<VSE_Sound*>(user);
    emit self->onPlayEnd();
    // Continue on the player's thread, and only if this end is still the one armed: an end that
    // arrives after the user opened another entry (or another track of the sheet) must not skip it.
    // An open waiting for an address replaces the channel anyway.
    QMetaObject::invokeMethod(
        self,
        [self, handle, channel] {
            if (self->m_channel == channel && self->m_endSync == handle && self->m_waitLoops.isEmpty())
                self->invokePlayNextValid();
        },
        Qt::QueuedConnection);
}

void VSE_Sound::metaSyncCallback(quint32, quint32 channel, quint32, void* user)
{
    auto* self = static_cast<VSE_Sound*>(user);
    QMetaObject::invokeMethod(
        self,
        [self, channel] {
            if (self->m_channel == channel)
                self->updateInfo();
        },
        Qt::QueuedConnection);
}

void VSE_Sound::deviceFailSyncCallback(quint32, quint32 channel, quint32, void* user)
{
    auto* self = static_cast<VSE_Sound*>(user);
    // Every open channel hears of a failure; only the one being heard reports it, so it is one line.
    QMetaObject::invokeMethod(
        self,
        [self, channel] {
            if (self->m_channel == channel)
                self->reportDeviceFailure();
        },
        Qt::QueuedConnection);
}

void VSE_Sound::reportDeviceFailure()
{
    REPORT_ERROR(ErrorOutputLost);
}
