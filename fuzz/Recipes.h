#pragma once

#include <cstdint>
#include <string>

namespace fuzz {

class Workshop;

// Rebuilds `count` inputs from their recipes in two places under `work` and
// compares them; prints each that differs and returns how many did. A
// reported recipe is only worth something if it makes the same file again.
uint64_t checkRecipes(const Workshop &workshop, const std::string &work, uint64_t seed, uint64_t count);

} // namespace fuzz
