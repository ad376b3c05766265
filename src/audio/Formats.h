#pragma once

// The kinds of file the engine plays, as file-name extensions and media
// types, for the program's file dialogs and what it tells the desktop.
// Any file is tried whatever its name; these are the ones it is made for.

#include <string_view>

namespace audio {

inline constexpr std::string_view kPlayableExtensions[] = {
    "mp3", "wav", "wma", "aac", "m4a", "ogg", "oga", "opus", "flac", "aif", "aiff",
};

inline constexpr std::string_view kPlayableMediaTypes[] = {
    "audio/mpeg",  "audio/x-mp3", "audio/wav",  "audio/x-wav",  "audio/x-ms-wma", "audio/aac",
    "audio/x-aac", "audio/mp4",   "audio/x-m4a", "audio/ogg",   "audio/x-vorbis+ogg", "audio/opus",
    "audio/x-opus+ogg", "audio/flac", "audio/x-flac", "audio/aiff", "audio/x-aiff",
};

} // namespace audio
