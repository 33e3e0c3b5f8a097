// Random edits of fuzz inputs: bit flips, boundary integers, cuts, copies, splices from other
// seeds and the driver's tokens, aimed at the places its hints name.
#pragma once

#include <random>

#include "fuzz/fuzz_target.hpp"

namespace zanbrel::fuzz {

// One to four edits of `input`; `seeds` (not empty) supply spliced bytes.
void mutate(Bytes& input, const std::vector<Bytes>& seeds, const MutationHints& hints,
            std::mt19937_64& rng);

}  // namespace zanbrel::fuzz
