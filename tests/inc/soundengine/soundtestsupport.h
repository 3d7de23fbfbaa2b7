// Shared by the sound-engine tests: fixtures made with the command-line audio tools, and the real
// engine on device 0 (the library's silent device) with its test hooks.
#pragma once

#include "soundengine/vse_engine.h"

#include <QDataStream>
#include <QFile>
#include <QProcess>
#include <QtTest>

namespace SoundTest {

// Records the errors an engine object reports, with their detail (empty for none).
struct Errors {
    QList<int> codes;
    QStringList data;

    explicit Errors(VSE_Object* reporter)
    {
        QObject::connect(reporter, &VSE_Object::onError, reporter,
                         [this](const QObject*, const char*, int, int code, const QString& detail) {
                             codes << code;
                             data << detail;
                         });
    }
    int count() const { return codes.size(); }
};

// Runs a fixture maker; false (with its output logged) when it fails.
inline bool run(const QString& program, const QStringList& arguments,
                const QString& workingFolder = QString())
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (!workingFolder.isEmpty())
        process.setWorkingDirectory(workingFolder);
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        qWarning().noquote() << program << arguments.join(' ') << "failed:" << process.readAll();
        return false;
    }
    return true;
}

// A stereo 44.1 kHz WAV of `seconds` of sine at `hertz` (0 Hz = silence).
inline bool makeTone(const QString& path, double seconds, int hertz = 440)
{
    QStringList args = {"-n", "-r", "44100", "-c", "2", "-b", "16", path, "synth",
                        QString::number(seconds), "sine", QString::number(hertz)};
    if (hertz == 0)
        args << "vol" << "0";
    return run("sox", args);
}

// Replaces the engine with a fresh one on device 0. `speed` "0" runs the device as fast as it can;
// `capture` records what would be heard, at `frequency`. Plugins come from the program folder's
// plugins/.
inline VSE_Engine* startEngine(const QByteArray& speed = "0", const QString& capture = QString(),
                               int frequency = 44100)
{
    delete VSE_Engine::instance();
    qputenv("VP_NOSOUND_SPEED", speed);
    qputenv("VP_NOSOUND_CAPTURE", capture.toLocal8Bit());
    VSE_Engine* engine = VSE_Engine::instance();
    VSE_EngineOptions options;
    options.device = 0;
    options.frequency = frequency;
    if (!engine->init(&options))
        return nullptr;
    engine->loadPlugins(QStringLiteral(VP_PROGRAM_DIR "/plugins"));
    return engine;
}

// The samples (-1..1, channels interleaved) of a capture WAV from byte `from` of its data on;
// false when the file cannot be read. Knows the 16-bit and 32-bit float forms the device writes.
inline bool capturedSamples(const QString& path, QVector<float>* samples, qint64 from = 0)
{
    samples->clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray wav = file.readAll();
    if (wav.size() < 44 || !wav.startsWith("RIFF"))
        return false;
    QDataStream in(wav);
    in.setByteOrder(QDataStream::LittleEndian);
    int pos = 12;
    quint16 formatTag = 0, bits = 0;
    while (pos + 8 <= wav.size()) {
        const QByteArray id = wav.mid(pos, 4);
        quint32 size = 0;
        in.device()->seek(pos + 4);
        in >> size;
        if (id == "fmt ") {
            in >> formatTag;
            in.device()->seek(pos + 22);
            in >> bits;
        } else if (id == "data") {
            const qint64 begin = pos + 8 + from;
            if (formatTag == 3 && bits == 32) {
                for (qint64 i = begin; i + 4 <= wav.size(); i += 4) {
                    float v;
                    memcpy(&v, wav.constData() + i, 4);
                    samples->append(v);
                }
            } else if (bits == 16) {
                for (qint64 i = begin; i + 2 <= wav.size(); i += 2) {
                    qint16 v;
                    memcpy(&v, wav.constData() + i, 2);
                    samples->append(v / 32768.0f);
                }
            } else {
                return false;
            }
            return true;
        }
        pos += 8 + int(size) + int(size & 1);
    }
    return false;
}

// The largest sample magnitude (0..1) of a capture WAV from byte `from` of its data on; -1 when the
// file cannot be read.
inline double capturedPeak(const QString& path, qint64 from = 0)
{
    QVector<float> samples;
    if (!capturedSamples(path, &samples, from))
        return -1;
    double peak = 0;
    for (float v : samples)
        peak = std::max(peak, double(std::abs(v)));
    return peak;
}

// The longest run of silent samples (interleaved) between the first and the last sound of a capture
// WAV: a gap in what was heard. `heard` gets the number of samples from the first sound to the
// last. -1 when the file cannot be read.
inline int capturedInnerSilence(const QString& path, int* heard = nullptr, float threshold = 1e-3f)
{
    QVector<float> samples;
    if (!capturedSamples(path, &samples))
        return -1;
    int longest = 0, run = 0, first = -1, last = -1;
    for (int i = 0; i < samples.size(); ++i) {
        if (std::abs(samples[i]) >= threshold) {
            if (first >= 0)
                longest = std::max(longest, run);
            else
                first = i;
            last = i;
            run = 0;
        } else {
            ++run;
        }
    }
    if (heard)
        *heard = first < 0 ? 0 : last - first + 1;
    return longest;
}

// Bytes of sample data a capture WAV holds so far.
inline qint64 capturedBytes(const QString& path)
{
    return std::max<qint64>(0, QFileInfo(path).size() - 44);
}

} // namespace SoundTest
