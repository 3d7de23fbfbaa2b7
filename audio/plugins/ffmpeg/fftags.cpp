#include "fftags.h"

#include "bass.h"

#include <cstring>

#include "ffload.h"

namespace vbassff {
namespace {

struct KeyName {
    const char* ffmpeg;
    const char* native;
};

// FFmpeg's ASF reader renames the attributes it knows; this puts the ASF names back.
const KeyName kAsfNames[] = {
    {"title", "Title"},
    {"artist", "Author"},
    {"copyright", "Copyright"},
    {"comment", "Description"},
    {"rating", "Rating"},
    {"album", "WM/AlbumTitle"},
    {"album_artist", "WM/AlbumArtist"},
    {"composer", "WM/Composer"},
    {"genre", "WM/Genre"},
    {"track", "WM/TrackNumber"},
    {"date", "WM/Year"},
    {"disc", "WM/PartOfASet"},
    {"publisher", "WM/Publisher"},
    {"encoded_by", "WM/EncodedBy"},
    {"language", "WM/Language"},
};

// Entries FFmpeg adds that describe the file rather than tag it.
const char* const kNotTags[] = {"major_brand", "minor_version", "compatible_brands", "creation_time",
                                "handler_name", "vendor_id", "language"};

const char* nativeKey(uint32_t tagType, const char* key) {
    if (tagType != BASS_TAG_WMA) return key;
    for (const KeyName& name : kAsfNames) {
        if (av_strcasecmp(name.ffmpeg, key) == 0) return name.native;
    }
    return key;
}

bool isTag(uint32_t tagType, const char* key) {
    if (tagType == BASS_TAG_WMA) return true;  // "language" is a real ASF attribute
    for (const char* skip : kNotTags) {
        if (av_strcasecmp(skip, key) == 0) return false;
    }
    return true;
}

void append(std::string& list, uint32_t tagType, const AVDictionary* dict) {
    const AVDictionaryEntry* entry = nullptr;
    while ((entry = av_dict_get(dict, "", entry, AV_DICT_IGNORE_SUFFIX))) {
        if (!entry->key[0] || !isTag(tagType, entry->key)) continue;
        // A key holding "=" would split in the wrong place for every reader of the list.
        if (std::strchr(entry->key, '=')) continue;
        list += nativeKey(tagType, entry->key);
        list += '=';
        list += entry->value;
        list += '\0';
    }
}

} // namespace

std::string commentList(uint32_t tagType, const AVFormatContext& format, const AVStream& stream) {
    std::string list;
    append(list, tagType, format.metadata);
    // Ogg keeps Vorbis comments on the stream rather than the container.
    append(list, tagType, stream.metadata);
    if (!list.empty()) list += '\0';
    return list;
}

} // namespace vbassff
