// A private sound server for tests: a PulseAudio daemon of its own (or a PipeWire one, where it can
// run) in a temporary folder, with a null sink as its default sink, whose monitor can be recorded to
// a WAV file. It depends on no session bus, X display or user configuration, runs as root too, and
// leaves no process behind: the destructor stops everything, and its children die with the thread
// that made them even when the test process crashes. Plain C++ and POSIX, no test framework.
//
//   vptest::SoundServer server;                        // started; server.ok() / server.error()
//   server.exportEnvironment();                        // clients of this process now use it
//   server.startRecording(dir + "/heard.wav");         // records the null sink's monitor
//   ... play ...
//   server.stopRecording();                            // the WAV is complete
//   std::string inputs = server.sinkInputs();          // `pactl list sink-inputs`
//   server.kill(); server.start();                     // a crash and a new server on the same socket
//
// A client process needs the variables of clientEnvironment(): PULSE_SERVER=unix:<socket> and
// PULSE_CLIENTCONFIG (a private client.conf without autospawn), and PIPEWIRE_REMOTE naming a socket
// where nothing answers; for a PipeWire server PIPEWIRE_REMOTE=<socket> and PIPEWIRE_RUNTIME_DIR,
// and PULSE_SERVER where nothing answers. So a client finds this server and no other.
#pragma once

#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace vptest {

class SoundServer {
public:
    enum class Kind { PulseAudio, PipeWire };

    // Starts the server; see ok(). The recording format is s16le, 44100 Hz, stereo.
    explicit SoundServer(Kind kind = Kind::PulseAudio);
    ~SoundServer();
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;

    // Whether `kind` can run here at all (its programs are installed).
    static bool available(Kind kind);

    bool ok() const { return error_.empty(); }
    // Why the last start, recording or command failed ("" when all went well).
    const std::string& error() const { return error_; }
    Kind kind() const { return kind_; }
    const std::string& dir() const { return dir_; }
    // The server's own messages, for a failing test to show.
    std::string log() const;

    // What a client process needs in its environment, as NAME, VALUE pairs.
    std::vector<std::pair<std::string, std::string>> clientEnvironment() const;
    // Sets clientEnvironment() in this process (for libraries loaded here).
    void exportEnvironment() const;

    // Starts the server on its socket and waits (bounded) until it answers. False on failure.
    bool start();
    // Kills the server at once, as a crash would; a running recording ends with it (the WAV keeps
    // what was recorded so far, and a later start() records on into the same file).
    void kill();
    // kill() then start(): a new server on the same socket.
    bool restart() { kill(); return start(); }
    bool running() const { return server_ > 0; }
    // Stops (SIGSTOP) or resumes the server: one that accepts connections and never answers.
    void freeze(bool frozen);

    // Records the monitor of the null sink into `wavPath` until stopRecording(). Waits until the
    // recording runs, so that what is played after this call is in it.
    bool startRecording(const std::string& wavPath);
    // Ends the recording and completes the WAV file. False when nothing could be recorded.
    bool stopRecording();

    // `pactl list sink-inputs` (for PipeWire: `pw-dump`'s description of the playback streams).
    std::string sinkInputs();
    // Runs a program with clientEnvironment(); its standard output, or "" after `*ok` = false.
    std::string run(const std::vector<std::string>& argv, bool* ok = nullptr);

private:
    bool startPulse();
    bool startPipewire();
    bool waitForSocket(const std::string& path, pid_t child, double seconds);
    pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int out, int err);
    void stopChild(pid_t& pid, int signal, double graceSeconds);
    bool startRecorder();
    void stopRecorder();
    std::vector<std::string> serverEnvironment() const;
    std::vector<std::string> clientEnvironmentList() const;
    bool fail(const std::string& why);

    Kind kind_;
    std::string dir_;
    std::string socket_;
    std::string error_;
    pid_t server_ = -1;
    pid_t sessionManager_ = -1;  // PipeWire only
    pid_t bus_ = -1;             // PipeWire only: the session bus WirePlumber needs
    pid_t recorder_ = -1;
    std::string recording_;      // the WAV being made; its samples go to recording_ + ".raw"
};

} // namespace vptest
