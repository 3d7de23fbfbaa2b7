// Test fixtures for the audio library, made at test time by the tools of install-deps.sh (sox,
// lame, oggenc, ffmpeg) in a temporary folder that lives as long as the Fixtures object.
//
//   vptest::Fixtures fx;
//   vptest::Tone t; t.rate = 22050;
//   std::string wav = fx.tone("a.wav", t);
//   std::string mp3 = fx.tone("a.mp3", {});  // encoded by the file name's extension
//   std::string raw = fx.bytes("junk.mp3", randomBytes(4096));
//
// Every maker answers the file's path and fails the current test (ADD_FAILURE) when the tool fails.
#pragma once

#include <string>
#include <vector>

namespace vptest {

struct Tone {
    int rate = 44100;
    int channels = 2;
    int bits = 16;         // for PCM containers; "float" WAV with bits = 32
    double seconds = 1.0;
    double frequency = 440;
    double amplitude = 0.5;  // peak, 0..1
};

class Fixtures {
public:
    Fixtures();
    ~Fixtures();  // removes the folder
    Fixtures(const Fixtures&) = delete;
    Fixtures& operator=(const Fixtures&) = delete;

    const std::string& dir() const { return dir_; }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }

    // A sine tone; the format follows the extension: .wav .aiff .flac (sox), .mp3 (lame),
    // .ogg (oggenc), anything else through ffmpeg.
    std::string tone(const std::string& name, const Tone& tone);
    // A file with exactly these bytes.
    std::string bytes(const std::string& name, const std::vector<unsigned char>& content);
    // Runs a shell command in the folder; true on exit status 0.
    bool run(const std::string& command);

private:
    std::string dir_;
};

// Deterministic pseudo-random bytes (same seed, same bytes).
std::vector<unsigned char> randomBytes(size_t count, unsigned seed = 1);
// The whole content of a file.
std::vector<unsigned char> readFile(const std::string& path);
// The path as NUL-terminated UTF-16, as the player passes it with BASS_UNICODE.
std::u16string utf16(const std::string& utf8);

} // namespace vptest
