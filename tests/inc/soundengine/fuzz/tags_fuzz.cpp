// libFuzzer target over the tag readers: ID3v2 frames, ID3v1, comment lists, stream titles, the
// loudness (ReplayGain) readers and the text decoding below them. Each input is handed over in a buffer of exactly its size, so the
// address sanitizer catches any read past what the readers were given.
#include "soundengine/vse_replaygain.h"
#include "soundengine/vse_tags.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<char> exact(data, data + size);
    const char* bytes = exact.empty() ? "" : exact.data();
    const qint64 length = qint64(size);

    QString title, artist;
    VSE_Tags::readId3v2(bytes, length, &title, &artist);
    title.clear();
    artist.clear();
    VSE_Tags::readId3v1(bytes, length, &title, &artist);
    VSE_Tags::readCommentList(bytes, length, QStringLiteral("ARTIST"), &title, &artist);
    VSE_Tags::readCommentList(bytes, length, QStringLiteral("AUTHOR"), &title, &artist);
    VSE_Tags::decodeText(bytes, length);
    VSE_Tags::Details details;
    VSE_Tags::readId3v2Details(bytes, length, &details);
    VSE_Tags::readCommentDetails(bytes, length, &details);
    VSE_ReplayGain::Values gains;
    VSE_ReplayGain::readId3v2(bytes, length, &gains);
    VSE_ReplayGain::readCommentList(bytes, length, &gains);

    // The library hands out stream titles and terminated lists; give them their terminators.
    std::vector<char> terminated(exact);
    terminated.push_back('\0');
    terminated.push_back('\0');
    VSE_Tags::readStreamTitle(terminated.data(), &title);
    VSE_Tags::readCommentList(terminated.data(), -1, QStringLiteral("ARTIST"), &title, &artist);
    VSE_ReplayGain::readCommentList(terminated.data(), -1, &gains);
    VSE_ReplayGain::gainDb(gains, VSE_ReplayGain::ModeAlbum, 3.0);
    return 0;
}
