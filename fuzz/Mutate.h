#pragma once

#include "Rng.h"

#include <string>

namespace fuzz {

class Corpus;

// Changes a few things about a file, byte by byte: flipped bits, interesting
// numbers written over lengths and rates, cuts, joins with other seeds,
// repeated or dropped ranges, junk at the end. Joins favour seeds of the same
// format (`extension`), as cat makes them. `what` describes the changes.
std::string mutate(Rng &rng, std::string data, const std::string &extension, const Corpus &corpus,
                   std::string &what);

// Numbers that parsers get wrong: zero, one, the edges of signed and
// unsigned widths, sample rates, the rate of a header seen in the wild.
uint64_t interestingNumber(Rng &rng, uint64_t size);

} // namespace fuzz
