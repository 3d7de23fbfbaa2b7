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

const char* imageMime(AVCodecID codec) {
    switch (codec) {
    case AV_CODEC_ID_MJPEG: return "image/jpeg";
    case AV_CODEC_ID_PNG: return "image/png";
    case AV_CODEC_ID_GIF: return "image/gif";
    case AV_CODEC_ID_WEBP: return "image/webp";
    case AV_CODEC_ID_BMP: return "image/bmp";
    default: return "";
    }
}

// FFmpeg names the ID3v2/FLAC picture type in the stream's "comment"; containers without types
// (MP4's covr) hold covers.
uint32_t pictureType(const AVStream& stream) {
    const AVDictionaryEntry* comment = av_dict_get(stream.metadata, "comment", nullptr, 0);
    if (!comment) return 3;
    if (av_strcasecmp(comment->value, "Cover (front)") == 0) return 3;
    if (av_strcasecmp(comment->value, "Cover (back)") == 0) return 4;
    return 0;
}

} // namespace

bool attachedPicture(const AVFormatContext& format, std::string* mime, uint32_t* type, std::string* data) {
    const AVStream* best = nullptr;
    for (unsigned i = 0; i < format.nb_streams; ++i) {
        const AVStream* stream = format.streams[i];
        const AVPacket& picture = stream->attached_pic;
        if (!(stream->disposition & AV_DISPOSITION_ATTACHED_PIC) || !picture.data || picture.size <= 0
            || static_cast<unsigned>(picture.size) > BASS_VP_PICTURE_MAX)
            continue;
        if (!best || (pictureType(*stream) == 3 && pictureType(*best) != 3)) best = stream;
    }
    if (!best) return false;
    *mime = imageMime(best->codecpar->codec_id);
    *type = pictureType(*best);
    data->assign(reinterpret_cast<const char*>(best->attached_pic.data), static_cast<size_t>(best->attached_pic.size));
    return true;
}

std::string commentList(uint32_t tagType, const AVFormatContext& format, const AVStream& stream) {
    std::string list;
    append(list, tagType, format.metadata);
    // Ogg keeps Vorbis comments on the stream rather than the container.
    append(list, tagType, stream.metadata);
    if (!list.empty()) list += '\0';
    return list;
}

} // namespace vbassff
