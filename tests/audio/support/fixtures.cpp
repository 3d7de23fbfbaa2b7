/*
 * Builds test inputs in a temporary folder and reads them back. Each Fixtures object makes its own
 * folder under TMPDIR or /tmp and removes it on destruction, unless VP_KEEP_FIXTURES is set. Tones
 * are made by running sox, and lame, oggenc or ffmpeg where needed, as shell commands in that
 * folder; a failure is reported as a test failure, not an exception. Free helpers give seeded
 * random bytes, a file's contents and a UTF-8 to UTF-16 conversion.
 */
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

namespace vptest {

namespace {

// Wraps the text in single quotes for the shell; each embedded quote becomes '\'' (close, escaped
// quote, reopen), so it's gives 'it'\''s'.
std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string extension(const std::string& name) {
    // Only the last dot counts: "a.src.flac" gives "flac", and a name with no dot gives "".
    auto dot = name.rfind('.');
    return dot == std::string::npos ? "" : name.substr(dot + 1);
}

} // namespace

Fixtures::Fixtures() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vp-audio-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    // mkdtemp rewrites the XXXXXX in place, which is why the pattern is copied into a writable,
    // null-terminated buffer.
    if (!mkdtemp(buf.data()))
        ADD_FAILURE() << "cannot make a temporary folder";
    dir_ = buf.data();
}

Fixtures::~Fixtures() {
    if (!dir_.empty() && !std::getenv("VP_KEEP_FIXTURES"))
        std::system(("rm -rf " + quote(dir_)).c_str());
}

bool Fixtures::run(const std::string& command) {
    // Output is discarded, so only the exit code tells success; cd makes relative paths in the
    // command land in the folder.
    std::string full = "cd " + quote(dir_) + " && " + command + " >/dev/null 2>&1";
    int rc = std::system(full.c_str());
    if (rc != 0)
        ADD_FAILURE() << "fixture command failed: " << command;
    return rc == 0;
}

std::string Fixtures::tone(const std::string& name, const Tone& t) {
    std::ostringstream synth;
    synth << "synth " << t.seconds << " sine " << t.frequency << " vol " << t.amplitude;
    auto soxTo = [&](const std::string& out, const std::string& encoding) {
        std::ostringstream cmd;
        cmd << "sox -n -r " << t.rate << " -c " << t.channels << " " << encoding << " " << quote(out) << " "
            << synth.str();
        return run(cmd.str());
    };
    const std::string ext = extension(name);
    const std::string out = path(name);
    // 32 bits means floating-point samples; other sizes are integer PCM.
    const std::string pcm = "-b " + std::to_string(t.bits) + (t.bits == 32 ? " -e floating-point" : "");
    if (ext == "wav" || ext == "aiff" || ext == "aif" || ext == "flac") {
        // FLAC is always made from 16-bit samples, whatever the tone asks for.
        soxTo(out, ext == "flac" ? "-b 16" : pcm);
    } else {
        // Other formats are encoded from a 16-bit WAV named after the target, which is removed
        // whether or not the encoder succeeded.
        const std::string wav = path(name + ".src.wav");
        soxTo(wav, "-b 16");
        if (ext == "mp3")
            run("lame --quiet -b 192 " + quote(wav) + " " + quote(out));
        else if (ext == "ogg")
            run("oggenc -Q -q 6 -o " + quote(out) + " " + quote(wav));
        else
            run("ffmpeg -v error -y -i " + quote(wav) + " " + quote(out));
        std::remove(wav.c_str());
    }
    return out;
}

std::string Fixtures::bytes(const std::string& name, const std::vector<unsigned char>& content) {
    const std::string out = path(name);
    std::ofstream f(out, std::ios::binary);
    f.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
    if (!f)
        ADD_FAILURE() << "cannot write " << out;
    return out;
}

std::vector<unsigned char> randomBytes(size_t count, unsigned seed) {
    std::mt19937 gen(seed);
    std::vector<unsigned char> out(count);
    for (auto& b : out)
        b = static_cast<unsigned char>(gen() & 0xFF);
    return out;
}

std::vector<unsigned char> readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    // A file that cannot be opened reads as an empty vector.
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::u16string utf16(const std::string& utf8) {
    std::u16string out;
    for (size_t i = 0; i < utf8.size();) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        char32_t cp;
        // The lead byte gives the count of continuation bytes; these are not validated, and a
        // sequence cut at the end uses the bytes that remain.
        int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        cp = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
        for (int k = 1; k <= extra && i + k < utf8.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += 1 + extra;
        // Code points above the BMP become a surrogate pair: U+1F3B5 minus 0x10000 is 0xF3B5,
        // giving 0xD83C and 0xDFB5.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

} // namespace vptest
