#pragma once

#include "audio/Engine.h"

#include <string>
#include <vector>

namespace bench {

// Options given as --name value; the default when absent.
double option(int argc, char **argv, const std::string &name, double fallback);
std::string option(int argc, char **argv, const std::string &name, const std::string &fallback);

// Generated stereo MP3 files (pink noise left, a tone right), cached in dir
// so that repeated runs skip the encoding.
std::vector<std::string> mp3Files(const std::string &dir, int count, int seconds);
// A WAV with a single click on its first frame.
std::string clickWav(const std::string &dir, int index, int frames);

// CPU seconds used so far by this process (all threads) or by its waited-for children.
double cpuSeconds();
double childCpuSeconds();
// Resident memory of this process in KiB.
long residentKiB();
// Runs a command line through the shell; its exit code.
int run(const std::string &command);
std::string mediaDir(int argc, char **argv);

// Creates `count` voices opened on the files in turn (the files repeat when
// there are fewer of them), looping or not.
std::vector<audio::VoiceId> openVoices(audio::Engine &engine, const std::vector<std::string> &files, size_t count,
                                       bool loop);

} // namespace bench
