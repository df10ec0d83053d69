// AnyNeedle against the obvious search: every start tried, every needle compared folded.
#include <gtest/gtest.h>

#include <random>

#include "query/any_needle.h"

namespace nimbalo {
namespace {

// Reference search: at the first start where any needle matches, it returns the shortest needle
// matching there, or an empty Hit if none match. Only A-Z in the text is folded, and needles are
// compared as given, all lowercase here.
AnyNeedle::Hit naive(std::string_view text, const std::vector<std::string>& needles) {
    auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; };
    for (size_t i = 0; i < text.size(); ++i) {
        AnyNeedle::Hit best;
        for (const auto& n : needles) {
            if (i + n.size() > text.size()) continue;
            bool ok = true;
            for (size_t k = 0; k < n.size() && ok; ++k) ok = fold(text[i + k]) == n[k];
            // A shorter needle wins at the same start. For needles "ab" and "a" on "abc", the
            // result is {0, 1}.
            if (ok && (best.pos == std::string_view::npos || n.size() < best.len)) best = {i, n.size()};
        }
        if (best.pos != std::string_view::npos) return best;
    }
    return {};
}

TEST(AnyNeedle, AgreesWithTheObviousSearch) {
    const uint64_t seed = 99;
    std::printf("seed %llu\n", (unsigned long long)seed);
    std::mt19937_64 rng(seed);
    // The text also has uppercase letters and two high bytes that no needle contains, so folding
    // must change A-Z and nothing else.
    const std::string alphabet = "abAB.-\\\x80\xC3";
    for (int round = 0; round < 3000; ++round) {
        std::vector<std::string> needles(1 + rng() % AnyNeedle::kMaxNeedles);
        for (auto& n : needles)
            for (size_t k = 1 + rng() % 4; k > 0; --k) n += "ab.-\\"[rng() % 5];
        std::string text;
        for (size_t k = rng() % 80; k > 0; --k) text += alphabet[rng() % alphabet.size()];
        const AnyNeedle any(needles);
        const auto got = any.find(text), want = naive(text, needles);
        ASSERT_EQ(got.pos, want.pos) << text;
        ASSERT_EQ(got.len, want.len) << text;
    }
    // "abc" is found at 2 in "..ABC" by folding, ahead of "xyz", even though "xyz" is listed
    // first.
    EXPECT_EQ(AnyNeedle({"xyz", "abc"}).find("..ABC..xyz").pos, 2u);
    EXPECT_EQ(AnyNeedle({"abc"}).find("ab").pos, std::string_view::npos);
}

}  // namespace
}  // namespace nimbalo
