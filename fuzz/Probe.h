#pragma once

#include <string>
#include <vector>

namespace fuzz {

// What FFmpeg makes of a plain file at a first look: "demuxer:<name>",
// "playlist" for lists and manifests that name other files, "rate:<n>" and
// "absurd-rate" for a rate no real recording has. Lets the driver set aside
// inputs of a known engine fault however they came about (a flipped byte
// can give a WAV a rate of 16 MHz). Links, pipes and devices give nothing.
std::vector<std::string> traitsOf(const std::string &path);

} // namespace fuzz
