// A few ASCII needles searched in one pass: the first place in a text where any of them starts,
// comparing with A-Z folded on both sides (needles given folded). The alternatives of `a|b|c`
// use it to search the name arena once instead of once per word.
// Cost: one pass over the text, testing each needle's first and last byte 16 starts at a time
// (32 with AVX2, chosen at run time); no allocation. Immutable after construction; thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace nimbalo {

class AnyNeedle {
public:
    static constexpr size_t kMaxNeedles = 8;
    struct Hit {
        size_t pos = std::string_view::npos;
        size_t len = 0;
    };
    // Needles: 1 to kMaxNeedles, each non-empty, ASCII and A-Z folded.
    explicit AnyNeedle(std::vector<std::string> needles);
    // The earliest start of any needle (the shortest of those starting there), or npos.
    Hit find(std::string_view text) const;

private:
    std::vector<std::string> needles_;
    size_t shortest_ = 0;
};

}  // namespace nimbalo
