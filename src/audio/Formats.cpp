/*
 * Derives lists from kPlayableFormats: column() splits one field of every row on its separator,
 * skips empty words and keeps each word once, in first-seen order; allowedDemuxers() joins its
 * column with commas on the first call and keeps it in a static.
 */
#include "audio/Formats.h"

#include <algorithm>

namespace audio {

namespace {

template <typename Add> void forEachWord(std::string_view text, char separator, Add add)
{
    while (!text.empty()) {
        // A missing separator (npos) becomes the rest of the text, so the last word is taken
        // whole.
        const size_t end = std::min(text.find(separator), text.size());
        if (end > 0)
            add(text.substr(0, end));
        // Steps past the separator; the clamp lets the last word empty the text without
        // overrunning it.
        text.remove_prefix(std::min(end + 1, text.size()));
    }
}

std::vector<std::string_view> column(std::string_view PlayableFormat::*field, char separator)
{
    std::vector<std::string_view> words;
    for (const PlayableFormat &f : kPlayableFormats)
        forEachWord(f.*field, separator, [&](std::string_view w) {
            if (std::find(words.begin(), words.end(), w) == words.end())
                words.push_back(w);
        });
    return words;
}

} // namespace

const std::string &allowedDemuxers()
{
    static const std::string list = [] {
        std::string joined;
        for (std::string_view d : column(&PlayableFormat::demuxers, ','))
            joined.append(joined.empty() ? "" : ",").append(d);
        return joined;
    }();
    return list;
}

std::vector<std::string_view> playableExtensions() { return column(&PlayableFormat::extensions, ' '); }

std::vector<std::string_view> playableMediaTypes() { return column(&PlayableFormat::mediaTypes, ' '); }

} // namespace audio
