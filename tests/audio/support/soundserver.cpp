/*
 * Runs a private PulseAudio, or PipeWire with its own dbus-daemon and WirePlumber, in a temporary
 * folder with a null sink, so tests play to a known server and record what it mixed. The
 * constructor makes the folder and starts the server; clientEnvironment and exportEnvironment
 * point clients at it. startRecording runs a recorder on the sink's monitor that writes raw
 * samples, and stopRecording or the destructor turns them into a WAV. freeze and kill simulate a
 * hung or crashed server, and start() brings it back, with the recorder too if a recording is on.
 * Failures are kept in error_ through fail(), and every child gets only the environment built
 * here.
 */
#include "support/soundserver.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vptest {

namespace {

using Clock = std::chrono::steady_clock;

// Hang guards: a server normally answers in a fraction of a second.
constexpr double kStartSeconds = 15;
// Hang guard for run(): the most a command may take before it is killed.
constexpr double kCommandSeconds = 20;

// The sink name appears in both server configurations, the recorders' targets and the default-sink
// check, so these must agree.
const char* const kSinkName = "vp_null";
// Rate and channels are shared by the server clock, the sink, the recorder and the WAV header; a
// mismatch would mislabel the recording.
const int kRate = 44100;
const int kChannels = 2;

bool writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // False when the file could not be opened or written.
    return bool(out);
}

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing file reads as an empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool onPath(const char* program) {
    const char* path = std::getenv("PATH");
    // An unset or empty PATH falls back to /usr/bin:/bin.
    std::string dirs = path && *path ? path : "/usr/bin:/bin";
    size_t start = 0;
    // `<=` also visits a trailing empty entry. For "/a:/b" it checks /a/prog, then /b/prog, and
    // stops with start = 5.
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// The socket file existing is not enough: connect succeeds only once the server listens on it.
bool connectable(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Paths longer than sun_path are cut short and keep the terminating NUL.
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}

off_t fileSize(const std::string& path) {
    struct stat st;
    // -1 when the file does not exist.
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// Appends `bytes` little-endian bytes: putLE(h, 16, 4) appends 10 00 00 00.
void putLE(std::string& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xff);
}

// The recorder writes bare samples (a killed recorder cannot finish a header); the WAV is made
// from them at the end.
bool rawToWav(const std::string& raw, const std::string& wav) {
    std::string data = readText(raw);
    // Drops a partial last frame: with 4 bytes per frame, 4102 bytes become 4100.
    data.resize(data.size() / (kChannels * 2) * (kChannels * 2));
    std::string h = "RIFF";
    // The standard 44-byte PCM header; the RIFF size counts everything after its own 8 bytes, 36
    // plus the data.
    putLE(h, static_cast<uint32_t>(36 + data.size()), 4);
    h += "WAVEfmt ";
    putLE(h, 16, 4);
    putLE(h, 1, 2);
    putLE(h, kChannels, 2);
    putLE(h, kRate, 4);
    // Byte rate 44100*2*2 = 176400, then a block align of 4 bytes per frame.
    putLE(h, kRate * kChannels * 2, 4);
    putLE(h, kChannels * 2, 2);
    putLE(h, 16, 2);
    h += "data";
    putLE(h, static_cast<uint32_t>(data.size()), 4);
    return writeText(wav, h + data);
}

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

} // namespace

SoundServer::SoundServer(Kind kind) : kind_(kind) {
    // A server that went away must fail the test, not end it.
    std::signal(SIGPIPE, SIG_IGN);
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vp-sound-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    // If this fails, dir_ stays empty, so start() returns false and the destructor removes
    // nothing.
    if (!mkdtemp(buf.data())) {
        fail("cannot make a temporary folder");
        return;
    }
    dir_ = buf.data();
    for (const char* sub : {"/run", "/home", "/config", "/state"})
        mkdir((dir_ + sub).c_str(), 0700);
    // The PipeWire socket name matches core.name in its configuration.
    socket_ = dir_ + (kind_ == Kind::PulseAudio ? "/run/native" : "/run/pipewire-0");
    // Clients of this server start nothing themselves.
    writeText(dir_ + "/client.conf", "autospawn = no\n");
    start();
}

SoundServer::~SoundServer() {
    // A frozen server is resumed first, and the recorder is stopped before its raw file is
    // converted, so the WAV holds everything it wrote.
    freeze(false);
    stopRecorder();
    if (!recording_.empty())
        rawToWav(recording_ + ".raw", recording_);
    // Children stop in the reverse order of their start: session manager, server, then bus.
    stopChild(sessionManager_, SIGTERM, 3);
    stopChild(server_, SIGTERM, 5);
    stopChild(bus_, SIGTERM, 3);
    // VP_KEEP_FIXTURES keeps the folder for inspection.
    if (!dir_.empty() && !std::getenv("VP_KEEP_FIXTURES")) {
        std::string cmd = "rm -rf '" + dir_ + "'";
        if (std::system(cmd.c_str()) != 0)
            std::fprintf(stderr, "soundserver: cannot remove %s\n", dir_.c_str());
    }
}

// Checks only that each tool is an executable on PATH.
bool SoundServer::available(Kind kind) {
    if (kind == Kind::PulseAudio)
        return onPath("pulseaudio") && onPath("pactl") && onPath("parec");
    return onPath("pipewire") && onPath("wireplumber") && onPath("pw-record") && onPath("pw-dump")
           && onPath("dbus-daemon");
}

// The server, and for PipeWire also the bus and WirePlumber, all append to server.log.
std::string SoundServer::log() const { return readText(dir_ + "/server.log"); }

// Returns false so callers can write `return fail(...)`.
bool SoundServer::fail(const std::string& why) {
    error_ = why;
    return false;
}

std::vector<std::pair<std::string, std::string>> SoundServer::clientEnvironment() const {
    // The other sound system is pointed at a path in the folder with no server behind it, so a
    // client cannot fall back to the user's own server.
    if (kind_ == Kind::PulseAudio)
        return {{"PULSE_SERVER", "unix:" + socket_},
                {"PULSE_CLIENTCONFIG", dir_ + "/client.conf"},
                {"PIPEWIRE_REMOTE", dir_ + "/run/no-pipewire"}};
    return {{"PIPEWIRE_REMOTE", socket_},
            {"PIPEWIRE_RUNTIME_DIR", dir_ + "/run"},
            // No PulseAudio server answers for this PipeWire one.
            {"PULSE_SERVER", "unix:" + dir_ + "/run/no-pulse"},
            {"PULSE_CLIENTCONFIG", dir_ + "/client.conf"}};
}

// setenv changes this process, so only clients set up after this call see the private server.
void SoundServer::exportEnvironment() const {
    for (const auto& v : clientEnvironment())
        setenv(v.first.c_str(), v.second.c_str(), 1);
}

// execvpe gives children only this list, so nothing from the test's own environment reaches them.
std::vector<std::string> SoundServer::serverEnvironment() const {
    const char* path = std::getenv("PATH");
    // Nothing of the session: no display, no bus, no user configuration.
    return {"PATH=" + std::string(path && *path ? path : "/usr/bin:/bin"),
            "HOME=" + dir_ + "/home",
            "XDG_RUNTIME_DIR=" + dir_ + "/run",
            "XDG_CONFIG_HOME=" + dir_ + "/config",
            "XDG_STATE_HOME=" + dir_ + "/state",
            "PULSE_RUNTIME_PATH=" + dir_ + "/run",
            "PULSE_STATE_PATH=" + dir_ + "/state",
            "PIPEWIRE_RUNTIME_DIR=" + dir_ + "/run",
            // WirePlumber needs a session bus: a private one; PulseAudio gets none.
            "DBUS_SESSION_BUS_ADDRESS=unix:path=" + dir_ + (kind_ == Kind::PipeWire ? "/bus" : "/no-bus"),
            "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + dir_ + "/no-bus",
            "LANG=C"};
}

// Environment for the tools run as clients: the server's plus the client variables.
std::vector<std::string> SoundServer::clientEnvironmentList() const {
    std::vector<std::string> env = serverEnvironment();
    for (const auto& v : clientEnvironment())
        env.push_back(v.first + "=" + v.second);
    return env;
}

pid_t SoundServer::spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int out,
                         int err) {
    // The arrays are built before fork, so the child makes only system calls before exec.
    std::vector<char*> args, vars;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : env)
        vars.push_back(const_cast<char*>(e.c_str()));
    vars.push_back(nullptr);
    pid_t parent = getpid();
    pid_t pid = fork();
    // The parent gets the child's pid, or -1 when fork failed, which callers treat as a failure.
    if (pid != 0)
        return pid;
    // Child: dies with the thread that made it, so a crashed test leaves nothing running.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, no signal would come, so the child leaves at
    // once.
    if (getppid() != parent)
        _exit(127);
    int null = open("/dev/null", O_RDWR);
    // dup2 does not copy FD_CLOEXEC, so the duplicated log or pipe survives exec while the
    // originals close.
    dup2(null, 0);
    dup2(out >= 0 ? out : null, 1);
    dup2(err >= 0 ? err : null, 2);
    // An ignored SIGPIPE is inherited across exec; the children get the default back.
    signal(SIGPIPE, SIG_DFL);
    execvpe(args[0], args.data(), vars.data());
    // 127 when the program could not be run.
    _exit(127);
}

// Asks with `signal`, then after graceSeconds uses SIGKILL. The child is always reaped, and pid
// becomes -1, so a second call does nothing.
void SoundServer::stopChild(pid_t& pid, int signal, double graceSeconds) {
    if (pid <= 0)
        return;
    ::kill(pid, signal);
    auto deadline = Clock::now() + std::chrono::duration<double>(graceSeconds);
    int status;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        sleepMs(10);
    }
    pid = -1;
}

bool SoundServer::waitForSocket(const std::string& path, pid_t child, double seconds) {
    auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (!connectable(path)) {
        int status;
        // A child that exited fails at once instead of waiting out the deadline; a dead server is
        // marked gone so start() can try again.
        if (waitpid(child, &status, WNOHANG) == child) {
            if (child == server_)
                server_ = -1;
            return fail("the sound server ended at start: " + log());
        }
        if (Clock::now() > deadline)
            return fail("the sound server did not answer on " + path);
        sleepMs(20);
    }
    return true;
}

bool SoundServer::start() {
    if (dir_.empty())
        return false;
    // Returns true without action while a server runs; after kill() it starts a new one.
    if (server_ > 0)
        return true;
    error_.clear();
    bool ok = kind_ == Kind::PulseAudio ? startPulse() : startPipewire();
    // An active recording gets a new recorder that appends to the same raw file.
    if (ok && !recording_.empty())
        ok = startRecorder();
    return ok;
}

bool SoundServer::startPulse() {
    // The sink and the default come before the socket, so a server that answers is complete.
    std::string config = std::string("load-module module-null-sink sink_name=") + kSinkName
                         + " rate=" + std::to_string(kRate) + " channels=" + std::to_string(kChannels)
                         + " format=s16le sink_properties=device.description=Null\n"
                         + "set-default-sink " + kSinkName + "\n"
                         + "load-module module-native-protocol-unix auth-anonymous=1 socket=" + socket_ + "\n";
    if (!writeText(dir_ + "/server.pa", config))
        return fail("cannot write the server configuration");
    // The log is opened with O_CLOEXEC; the child keeps it only as its stdout and stderr.
    int logFd = open((dir_ + "/server.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    // Root may run a per-user daemon with --system=no; -n: only our configuration file.
    server_ = spawn({"pulseaudio", "-n", "-F", dir_ + "/server.pa", "--daemonize=no", "--system=no",
                     "--exit-idle-time=-1", "--disallow-exit", "--use-pid-file=no", "--log-target=stderr",
                     "--log-level=notice"},
                    serverEnvironment(), logFd, logFd);
    if (logFd >= 0)
        close(logFd);
    if (server_ < 0)
        return fail("cannot start pulseaudio");
    return waitForSocket(socket_, server_, kStartSeconds);
}

bool SoundServer::startPipewire() {
    // A fixed clock rate equal to kRate, a dummy driver that runs the graph without hardware, and
    // a lingering null sink named kSinkName.
    std::string config = R"(context.properties = {
    core.daemon = true
    core.name = pipewire-0
    default.clock.rate = )" + std::to_string(kRate) + R"(
    default.clock.allowed-rates = [ )" + std::to_string(kRate) + R"( ]
    support.dbus = false
}
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.* = support/libspa-support
}
context.modules = [
    # Real-time scheduling for the graph, as a stock server has it (where the system allows it): a
    # server delayed past a cycle by a busy machine loses sound that the tests would blame on the player.
    { name = libpipewire-module-rt args = { nice.level = -11 } flags = [ ifexists nofail ] }
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-spa-node-factory }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-access args = { } }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-link-factory }
    { name = libpipewire-module-session-manager }
]
context.objects = [
    { factory = spa-node-factory
      args = { factory.name = support.node.driver node.name = Dummy-Driver node.group = pipewire.dummy
               priority.driver = 20000 } }
    { factory = adapter
      args = { factory.name = support.null-audio-sink node.name = )" + kSinkName + R"(
               node.description = Null media.class = Audio/Sink object.linger = true
               audio.rate = )" + std::to_string(kRate) + R"( audio.position = [ FL FR ]
               monitor.channel-volumes = true } }
]
)";
    if (!writeText(dir_ + "/pipewire.conf", config))
        return fail("cannot write the server configuration");
    // The session manager links streams to the default sink; without the bluetooth part (it needs a
    // system bus) and without hardware monitors.
    std::string wp = dir_ + "/config/wireplumber";
    mkdir(wp.c_str(), 0700);
    mkdir((wp + "/main.lua.d").c_str(), 0700);
    // Copies the system WirePlumber configuration without the bluetooth line; a missing file
    // writes an empty one.
    std::string components = readText("/usr/share/wireplumber/wireplumber.conf");
    size_t bt = components.find("{ name = bluetooth.lua");
    if (bt != std::string::npos)
        components.erase(bt, components.find('\n', bt) - bt);
    writeText(wp + "/wireplumber.conf", components);
    // Turns off the hardware monitors, so no real device joins the graph.
    writeText(wp + "/main.lua.d/51-private.lua",
              "alsa_monitor.enabled = false\nv4l2_monitor.enabled = false\nlibcamera_monitor.enabled = false\n");

    int logFd = open((dir_ + "/server.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    // The bus is started only once: kill() leaves it running, and a restarted server reuses it.
    if (bus_ < 0) {
        // Kept over a restart of the server, like a desktop's session bus.
        bus_ = spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:path=" + dir_ + "/bus"},
                     serverEnvironment(), logFd, logFd);
        if (bus_ < 0 || !waitForSocket(dir_ + "/bus", bus_, kStartSeconds)) {
            if (logFd >= 0)
                close(logFd);
            return error_.empty() ? fail("cannot start a session bus for wireplumber") : false;
        }
    }
    server_ = spawn({"pipewire", "-c", dir_ + "/pipewire.conf"}, serverEnvironment(), logFd, logFd);
    if (server_ < 0 || !waitForSocket(socket_, server_, kStartSeconds)) {
        if (logFd >= 0)
            close(logFd);
        return error_.empty() ? fail("cannot start pipewire") : false;
    }
    sessionManager_ = spawn({"wireplumber"}, serverEnvironment(), logFd, logFd);
    if (logFd >= 0)
        close(logFd);
    if (sessionManager_ < 0)
        return fail("cannot start wireplumber");
    // Ready once the session manager has made the null sink the default.
    auto deadline = Clock::now() + std::chrono::duration<double>(kStartSeconds);
    // pw-metadata prints the default sink once WirePlumber has chosen it; it is polled every 50
    // ms.
    while (run({"pw-metadata", "0", "default.audio.sink"}).find(kSinkName) == std::string::npos) {
        int status;
        if (waitpid(sessionManager_, &status, WNOHANG) == sessionManager_) {
            sessionManager_ = -1;
            return fail("wireplumber ended at start: " + log());
        }
        if (Clock::now() > deadline)
            return fail("wireplumber did not choose a default sink");
        sleepMs(50);
    }
    // Clears failures that earlier tries may have left.
    error_.clear();
    return true;
}

void SoundServer::kill() {
    freeze(false);
    stopRecorder();
    // Server and session manager get SIGKILL, a crash; the bus stays for a later start().
    stopChild(sessionManager_, SIGKILL, 3);
    stopChild(server_, SIGKILL, 3);
}

void SoundServer::freeze(bool frozen) {
    // SIGSTOP freezes only the server; clients see it hang, and SIGCONT lets it go on.
    if (server_ > 0)
        ::kill(server_, frozen ? SIGSTOP : SIGCONT);
}

bool SoundServer::startRecording(const std::string& wavPath) {
    stopRecorder();
    recording_ = wavPath;
    // Starts a new recording from an empty raw file.
    std::remove((recording_ + ".raw").c_str());
    // On failure recording_ is cleared, so the destructor does not convert a recording that never
    // started.
    return startRecorder() || (recording_.clear(), false);
}

bool SoundServer::startRecorder() {
    const std::string raw = recording_ + ".raw";
    int out = open(raw.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (out < 0)
        return fail("cannot write " + raw);
    int logFd = open((dir_ + "/recorder.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const std::string rate = std::to_string(kRate), channels = std::to_string(kChannels);
    std::vector<std::string> argv;
    if (kind_ == Kind::PulseAudio)
        argv = {"parec", "-d", std::string(kSinkName) + ".monitor", "--raw", "--format=s16le", "--rate=" + rate,
                "--channels=" + channels, "--latency-msec=20"};
    else
        argv = {"pw-record", "--target", kSinkName, "-P", "stream.capture.sink=true", "--rate", rate, "--channels",
                channels, "--format", "s16", "-"};  // "-": raw samples to standard output
    recorder_ = spawn(argv, clientEnvironmentList(), out, logFd);
    close(out);
    if (logFd >= 0)
        close(logFd);
    if (recorder_ < 0)
        return fail("cannot start the recorder");
    // A null sink plays silence while idle, so the file grows as soon as the recording runs.
    const off_t before = fileSize(raw);
    auto deadline = Clock::now() + std::chrono::duration<double>(kStartSeconds);
    while (fileSize(raw) <= before) {
        int status;
        if (waitpid(recorder_, &status, WNOHANG) == recorder_) {
            recorder_ = -1;
            return fail("the recorder ended: " + readText(dir_ + "/recorder.log"));
        }
        if (Clock::now() > deadline)
            return fail("the recorder records nothing");
        sleepMs(10);
    }
    return true;
}

// SIGINT lets the recorder write out what it still holds before it exits.
void SoundServer::stopRecorder() { stopChild(recorder_, SIGINT, 3); }

bool SoundServer::stopRecording() {
    stopRecorder();
    if (recording_.empty())
        return fail("no recording");
    bool ok = rawToWav(recording_ + ".raw", recording_);
    // The raw file is removed even when the conversion failed.
    std::remove((recording_ + ".raw").c_str());
    recording_.clear();
    return ok || fail("cannot write the recording");
}

std::string SoundServer::sinkInputs() {
    // Text listing of the clients playing, for tests to search.
    if (kind_ == Kind::PulseAudio)
        return run({"pactl", "list", "sink-inputs"});
    return run({"pw-dump", "-N"});
}

std::string SoundServer::run(const std::vector<std::string>& argv, bool* ok) {
    if (ok)
        *ok = false;
    int pipeFds[2];
    // O_CLOEXEC keeps the pipe out of other children; the write end reaches this child only as its
    // stdout.
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return {};
    pid_t pid = spawn(argv, clientEnvironmentList(), pipeFds[1], -1);
    // The parent closes its write end, so read() sees EOF once the command exits.
    close(pipeFds[1]);
    std::string out;
    if (pid < 0) {
        close(pipeFds[0]);
        return {};
    }
    auto deadline = Clock::now() + std::chrono::duration<double>(kCommandSeconds);
    char buf[4096];
    for (;;) {
        pollfd p{pipeFds[0], POLLIN, 0};
        // Milliseconds left before the 20 s deadline; the loop also ends on EOF or a read error.
        int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        if (left <= 0 || poll(&p, 1, left) <= 0)
            break;
        ssize_t n = read(pipeFds[0], buf, sizeof buf);
        if (n <= 0)
            break;
        out.append(buf, static_cast<size_t>(n));
    }
    close(pipeFds[0]);
    ::kill(pid, SIGKILL);  // ends a command that hung; no effect on one that is done
    int status = 0;
    // Always reaps the child, so no zombie stays behind.
    waitpid(pid, &status, 0);
    if (ok)
        *ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return out;
}

} // namespace vptest
