#include "query/any_needle.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace nimbalo {

namespace {

inline unsigned char fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

bool folded_at(const unsigned char* h, std::string_view needle) {
    for (size_t k = 0; k < needle.size(); ++k)
        if (fold(h[k]) != static_cast<unsigned char>(needle[k])) return false;
    return true;
}

}  // namespace

AnyNeedle::AnyNeedle(std::vector<std::string> needles) : needles_(std::move(needles)) {
    shortest_ = needles_.empty() ? 0 : needles_[0].size();
    for (const auto& n : needles_)
        if (n.size() < shortest_) shortest_ = n.size();
}

AnyNeedle::Hit AnyNeedle::find(std::string_view text) const {
    const auto* h = reinterpret_cast<const unsigned char*>(text.data());
    const size_t size = text.size();
    if (needles_.empty() || shortest_ == 0 || size < shortest_) return {};
    // The needles starting at i, the shortest when several do (it lies inside whatever a longer
    // one lies inside).
    auto at = [&](size_t i) -> Hit {
        Hit best;
        for (const auto& n : needles_)
            if (i + n.size() <= size && folded_at(h + i, n) && (best.pos == std::string_view::npos || n.size() < best.len))
                best = {i, n.size()};
        return best;
    };
    size_t i = 0;
#if defined(__SSE2__)
    size_t longest = 0;
    for (const auto& n : needles_)
        if (n.size() > longest) longest = n.size();
    struct Probe {
        __m128i first, last, first_or, last_or;
        size_t last_at;
    };
    Probe probes[kMaxNeedles];
    const size_t count = needles_.size() < kMaxNeedles ? needles_.size() : kMaxNeedles;
    for (size_t k = 0; k < count; ++k) {
        const auto& n = needles_[k];
        const unsigned char f = static_cast<unsigned char>(n.front()), l = static_cast<unsigned char>(n.back());
        probes[k] = {_mm_set1_epi8(char(f)), _mm_set1_epi8(char(l)), _mm_set1_epi8(f >= 'a' && f <= 'z' ? 0x20 : 0),
                     _mm_set1_epi8(l >= 'a' && l <= 'z' ? 0x20 : 0), n.size() - 1};
    }
    if (count == needles_.size()) {
        // Blocks of 16 starts whose every probe stays inside the text.
        for (; i + (longest - 1) + 16 <= size; i += 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i));
            unsigned mask = 0;
            for (size_t k = 0; k < count; ++k) {
                const Probe& p = probes[k];
                const __m128i a = _mm_or_si128(block, p.first_or);
                const __m128i b = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i + p.last_at)), p.last_or);
                mask |= unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, p.first), _mm_cmpeq_epi8(b, p.last))));
            }
            while (mask) {
                const size_t j = i + size_t(__builtin_ctz(mask));
                const Hit hit = at(j);
                if (hit.pos != std::string_view::npos) return hit;
                mask &= mask - 1;
            }
        }
    }
#endif
    for (; i + shortest_ <= size; ++i) {
        const Hit hit = at(i);
        if (hit.pos != std::string_view::npos) return hit;
    }
    return {};
}

}  // namespace nimbalo
