// Texts made of pieces in a fixed pseudo-random order, for checks that compare two ways of doing
// one thing over many inputs, reproducibly.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace dvtest {

// Calls `check` with 20,000 texts of up to `maxPieces` of the `pieces`, drawn by a fixed
// pseudo-random sequence from `seed`, so a failure comes back on every run. `check` takes the
// text, or the text and the indexes of the pieces it was made of, in order.
template <typename Check>
void forRandomTexts(const std::vector<std::string>& pieces, std::uint32_t maxPieces,
                    std::uint32_t seed, Check check) {
  std::uint32_t state = seed;
  auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return state >> 8;
  };
  std::vector<std::size_t> chosen;
  for (int round = 0; round < 20000 && !::testing::Test::HasFatalFailure(); ++round) {
    std::string text;
    chosen.clear();
    const std::uint32_t length = next() % (maxPieces + 1);
    for (std::uint32_t k = 0; k < length; ++k) {
      chosen.push_back(next() % pieces.size());
      text += pieces[chosen.back()];
    }
    if constexpr (std::is_invocable_v<Check, const std::string&, const std::vector<std::size_t>&>) {
      check(text, chosen);
    } else {
      check(text);
    }
  }
}

// `common` twice over: once with stray continuation bytes added, once with sequences cut short
// added. The two never meet, since a continuation byte after a sequence cut short would complete
// it, so every piece stays a character or a byte of its own in any text made of them.
inline std::vector<std::vector<std::string>> withBrokenUtf8(
    const std::vector<std::string>& common) {
  std::vector<std::vector<std::string>> sets;
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{"\x80", "\xBF"},
        std::vector<std::string>{"\xE4\xB8", "\xC3", "\xF0\x9F\x98", "\xE4"}}) {
    sets.push_back(common);
    sets.back().insert(sets.back().end(), extra.begin(), extra.end());
  }
  return sets;
}

}  // namespace dvtest
