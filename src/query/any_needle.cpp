/*
 * Finds the earliest place in a text where any of up to kMaxNeedles folded ASCII needles starts.
 * find skips ahead with vector probes that test only each needle's first and last byte at every
 * start in a block. Each flagged start is then confirmed byte by byte by the at lambda, which also
 * picks the shortest needle at that position. With two or more needles and an AVX2 processor, a
 * 32-wide pass runs first. An SSE2 pass then continues from where it stopped, and a scalar loop
 * covers the tail that wide loads cannot reach.
 */
#include "query/any_needle.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define NIMBALO_ANY_NEEDLE_AVX2 1
#endif

namespace nimbalo {

namespace {

// Only A-Z is folded; bytes 128 and above pass unchanged, so non-ASCII bytes compare exactly.
inline unsigned char fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

// The caller guarantees that needle.size() bytes are readable from h; only the text side is folded
// here.
bool folded_at(const unsigned char* h, std::string_view needle) {
    for (size_t k = 0; k < needle.size(); ++k)
        if (fold(h[k]) != static_cast<unsigned char>(needle[k])) return false;
    return true;
}

}  // namespace

AnyNeedle::AnyNeedle(std::vector<std::string> needles) : needles_(std::move(needles)) {
    // find uses shortest_ to reject texts too short for every needle and to bound the scalar loop.
    shortest_ = needles_.empty() ? 0 : needles_[0].size();
    for (const auto& n : needles_)
        if (n.size() < shortest_) shortest_ = n.size();
}

namespace {

#if defined(__SSE2__)
// first and last hold a needle's end bytes in every lane. Each _or field holds 0x20 where that
// byte is a lowercase letter, so OR-ing the text maps A-Z onto a-z. last_at is the offset of the
// last byte.
struct Probe {
    __m128i first, last, first_or, last_or;
    size_t last_at;
};

// The first block position at or after `from` (a multiple of 16 away) where some needle's first
// and last bytes both agree, as a mask of the 16 starts; N needles unrolled so the probes stay
// in registers. Returns the mask and leaves `i` at its block, or 0 with `i` past the last block.
template <size_t N>
unsigned next_candidates(const unsigned char* h, size_t size, size_t longest, const Probe* probes, size_t& i) {
    Probe p[N];
    for (size_t k = 0; k < N; ++k) p[k] = probes[k];
    // The bound keeps each 16-byte load at h + i + last_at inside the text, since last_at is at
    // most longest - 1. Example: with longest 3 and size 40, blocks at 0 and 16 are scanned, then
    // i stops at 32 and the caller handles the rest.
    for (; i + (longest - 1) + 16 <= size; i += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i));
        __m128i any = _mm_setzero_si128();
        for (size_t k = 0; k < N; ++k) {
            // OR-ing 0x20 also turns some non-letters into the needle byte (0x40 becomes 0x60).
            // Such false candidates are rejected by at(), and no true start is missed.
            const __m128i a = _mm_or_si128(block, p[k].first_or);
            const __m128i b = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i + p[k].last_at)), p[k].last_or);
            any = _mm_or_si128(any, _mm_and_si128(_mm_cmpeq_epi8(a, p[k].first), _mm_cmpeq_epi8(b, p[k].last)));
        }
        // Bit j set means start i + j may begin some needle.
        const unsigned mask = unsigned(_mm_movemask_epi8(any));
        if (mask) return mask;
    }
    return 0;
}
#endif

#if defined(NIMBALO_ANY_NEEDLE_AVX2)
// The same 32 starts at a time, on processors with AVX2 (chosen at run time): three needles then
// cost about what one costs 16 starts at a time.
template <size_t N>
__attribute__((target("avx2"))) uint32_t next_candidates_avx2(const unsigned char* h, size_t size, size_t longest,
                                                               const unsigned char* firsts, const unsigned char* lasts,
                                                               const size_t* last_at, size_t& i) {
    __m256i first[N], last[N], first_or[N], last_or[N];
    for (size_t k = 0; k < N; ++k) {
        first[k] = _mm256_set1_epi8(char(firsts[k]));
        last[k] = _mm256_set1_epi8(char(lasts[k]));
        first_or[k] = _mm256_set1_epi8(firsts[k] >= 'a' && firsts[k] <= 'z' ? 0x20 : 0);
        last_or[k] = _mm256_set1_epi8(lasts[k] >= 'a' && lasts[k] <= 'z' ? 0x20 : 0);
    }
    for (; i + (longest - 1) + 32 <= size; i += 32) {
        const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h + i));
        __m256i any = _mm256_setzero_si256();
        for (size_t k = 0; k < N; ++k) {
            const __m256i a = _mm256_or_si256(block, first_or[k]);
            const __m256i b = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(h + i + last_at[k])), last_or[k]);
            any = _mm256_or_si256(any, _mm256_and_si256(_mm256_cmpeq_epi8(a, first[k]), _mm256_cmpeq_epi8(b, last[k])));
        }
        const uint32_t mask = uint32_t(_mm256_movemask_epi8(any));
        if (mask) return mask;
    }
    return 0;
}

bool has_avx2() {
    // The function-local static is initialized once, and thread-safely, so the processor is
    // queried only on the first call.
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}
#endif

}  // namespace

AnyNeedle::Hit AnyNeedle::find(std::string_view text) const {
    const auto* h = reinterpret_cast<const unsigned char*>(text.data());
    const size_t size = text.size();
    // Returning here also guarantees longest >= 1, so longest - 1 in the probe loops cannot wrap.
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
#if defined(NIMBALO_ANY_NEEDLE_AVX2)
    // A single needle goes to the SSE2 pass. More than kMaxNeedles skip both vector passes and use
    // only the scalar loop.
    if (needles_.size() > 1 && needles_.size() <= kMaxNeedles && has_avx2()) {
        size_t longest = 0;
        unsigned char firsts[kMaxNeedles], lasts[kMaxNeedles];
        size_t last_at[kMaxNeedles];
        for (size_t k = 0; k < needles_.size(); ++k) {
            const auto& n = needles_[k];
            longest = n.size() > longest ? n.size() : longest;
            firsts[k] = static_cast<unsigned char>(n.front());
            lasts[k] = static_cast<unsigned char>(n.back());
            last_at[k] = n.size() - 1;
        }
        for (;;) {
            uint32_t mask = 0;
            switch (needles_.size()) {
                case 2: mask = next_candidates_avx2<2>(h, size, longest, firsts, lasts, last_at, i); break;
                case 3: mask = next_candidates_avx2<3>(h, size, longest, firsts, lasts, last_at, i); break;
                case 4: mask = next_candidates_avx2<4>(h, size, longest, firsts, lasts, last_at, i); break;
                case 5: mask = next_candidates_avx2<5>(h, size, longest, firsts, lasts, last_at, i); break;
                case 6: mask = next_candidates_avx2<6>(h, size, longest, firsts, lasts, last_at, i); break;
                case 7: mask = next_candidates_avx2<7>(h, size, longest, firsts, lasts, last_at, i); break;
                default: mask = next_candidates_avx2<8>(h, size, longest, firsts, lasts, last_at, i); break;
            }
            if (mask == 0) break;
            while (mask) {
                // Candidates are tried lowest bit first, so the first confirmed hit is the
                // earliest in the block. at() checks every needle there, not only the one whose
                // bytes matched.
                const Hit hit = at(i + size_t(__builtin_ctz(mask)));
                if (hit.pos != std::string_view::npos) return hit;
                // Clears the lowest set bit to move to the next candidate.
                mask &= mask - 1;
            }
            // Every candidate in this block failed, so the scan moves past the block; otherwise
            // the same mask would be returned again.
            i += 32;
        }
    }
#endif
#if defined(__SSE2__)
    // i may already stand past the AVX2 blocks, and the SSE2 loop resumes exactly there, so no
    // start is skipped or scanned twice.
    size_t longest = 0;
    for (const auto& n : needles_)
        if (n.size() > longest) longest = n.size();
    Probe probes[kMaxNeedles];
    const size_t count = needles_.size();
    for (size_t k = 0; k < count && k < kMaxNeedles; ++k) {
        const auto& n = needles_[k];
        const unsigned char f = static_cast<unsigned char>(n.front()), l = static_cast<unsigned char>(n.back());
        probes[k] = {_mm_set1_epi8(char(f)), _mm_set1_epi8(char(l)), _mm_set1_epi8(f >= 'a' && f <= 'z' ? 0x20 : 0),
                     _mm_set1_epi8(l >= 'a' && l <= 'z' ? 0x20 : 0), n.size() - 1};
    }
    if (count <= kMaxNeedles) {
        for (;;) {
            unsigned mask = 0;
            switch (count) {
                case 1: mask = next_candidates<1>(h, size, longest, probes, i); break;
                case 2: mask = next_candidates<2>(h, size, longest, probes, i); break;
                case 3: mask = next_candidates<3>(h, size, longest, probes, i); break;
                case 4: mask = next_candidates<4>(h, size, longest, probes, i); break;
                case 5: mask = next_candidates<5>(h, size, longest, probes, i); break;
                case 6: mask = next_candidates<6>(h, size, longest, probes, i); break;
                case 7: mask = next_candidates<7>(h, size, longest, probes, i); break;
                default: mask = next_candidates<8>(h, size, longest, probes, i); break;
            }
            if (mask == 0) break;
            while (mask) {
                const Hit hit = at(i + size_t(__builtin_ctz(mask)));
                if (hit.pos != std::string_view::npos) return hit;
                mask &= mask - 1;
            }
            i += 16;
        }
    }
#endif
    // This loop covers the starts the vector loops cannot reach, and every start when no vector
    // pass runs.
    for (; i + shortest_ <= size; ++i) {
        const Hit hit = at(i);
        if (hit.pos != std::string_view::npos) return hit;
    }
    return {};
}

}  // namespace nimbalo
