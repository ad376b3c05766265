/*
 * Copies the engine's lists of playable extensions and media types into QStringLists for the Qt
 * side.
 */
#include "players/PlayableFormats.h"

#include "audio/Formats.h"

namespace players {

namespace {

QStringList toQt(const std::vector<std::string_view> &words)
{
    QStringList list;
    list.reserve(qsizetype(words.size()));
    for (std::string_view w : words)
        list << QString::fromLatin1(w.data(), qsizetype(w.size()));
    return list;
}

} // namespace

QStringList playableExtensions() { return toQt(audio::playableExtensions()); }

QStringList playableMediaTypes() { return toQt(audio::playableMediaTypes()); }

} // namespace players
