#pragma once

// The kinds of file the engine plays, in one table. From it come the
// demuxers allowed to open a file (MediaFile), the file dialogs' "Audio
// files" filter and the media types the program names over MPRIS (both
// through players/PlayableFormats.h), and the desktop entry's MimeType=
// (packaging/CMakeLists.txt reads the rows below when the build is
// configured).
//
// A file is tried whatever its name: its bytes decide which demuxer opens it,
// and only a demuxer named here may. Extensions and media types say what the
// program is offered for.

#include <string>
#include <string_view>
#include <vector>

namespace audio {

struct PlayableFormat {
    // FFmpeg's demuxer names, separated by commas. Only demuxers that open
    // nothing beyond the file itself: no playlists, concat scripts,
    // HLS/DASH/SDP, pictures or devices.
    std::string_view demuxers;
    // File-name extensions without the dot, separated by spaces.
    std::string_view extensions;
    // Media types, separated by spaces.
    std::string_view mediaTypes;
};

// One row a line, as {"demuxers", "extensions", "media types"}: the build
// reads the media types from lines of exactly that form.
inline constexpr PlayableFormat kPlayableFormats[] = {
    {"mp3", "mp3 mp2", "audio/mpeg audio/x-mp3 audio/mp2"},
    {"wav,w64", "wav w64", "audio/wav audio/x-wav"},
    {"flac", "flac", "audio/flac audio/x-flac"},
    {"ogg", "ogg oga opus spx", "audio/ogg audio/x-vorbis+ogg audio/opus audio/x-opus+ogg audio/x-flac+ogg audio/x-speex+ogg"},
    {"mov", "m4a m4b", "audio/mp4 audio/x-m4a audio/x-m4b"},
    {"aac", "aac adts", "audio/aac audio/x-aac"},
    {"asf,xwma", "wma", "audio/x-ms-wma"},
    {"aiff", "aif aiff aifc", "audio/aiff audio/x-aiff audio/x-aifc"},
    {"matroska", "mka webm", "audio/x-matroska audio/webm"},
    {"ac3,eac3", "ac3 eac3", "audio/ac3"},
    {"dts,dtshd", "dts", "audio/vnd.dts"},
    {"wv", "wv", "audio/x-wavpack"},
    {"ape", "ape", "audio/x-ape"},
    {"mpc,mpc8", "mpc", "audio/x-musepack"},
    {"tta", "tta", "audio/x-tta"},
    {"au", "au snd", "audio/basic"},
    {"amr,amrnb,amrwb", "amr awb", "audio/amr audio/amr-wb"},
    {"gsm", "gsm", "audio/x-gsm"},
    {"voc", "voc", "audio/x-voc"},
    {"caf", "caf", ""},
    {"tak", "tak", ""},
    {"shn", "shn", ""},
    {"truehd,mlp", "thd mlp", ""},
    {"dsf", "dsf", ""},
    {"oma", "oma", ""},
    {"loas,ircam,sox", "", ""},
    // General containers that radio recordings and tools use for sound too:
    // let in, not offered by name.
    {"nut,mpegts", "", ""},
};

// Every demuxer of the table, as FFmpeg's "format_whitelist" takes them.
const std::string &allowedDemuxers();

// Every extension and every media type of the table, in its order, each once.
std::vector<std::string_view> playableExtensions();
std::vector<std::string_view> playableMediaTypes();

} // namespace audio
