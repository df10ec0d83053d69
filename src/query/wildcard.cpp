/*
 * Matches a wildcard pattern against a text byte by byte, with optional ASCII case folding. '?'
 * takes exactly one byte and '*' takes any run, including an empty one. On a mismatch it
 * backtracks only to the most recent '*', letting it absorb one more byte.
 */
#include "query/wildcard.h"

#include "common/text.h"

namespace nimbalo {

bool wildcard_match(std::string_view p, std::string_view s, bool fold) {
    size_t pi = 0, si = 0;
    size_t star = std::string_view::npos, mark = 0;
    while (si < s.size()) {
        if (pi < p.size() && p[pi] == '?') {
            ++pi;
            ++si;
            continue;
        }
        if (pi < p.size()) {
            const auto a = static_cast<unsigned char>(p[pi]);
            const auto b = static_cast<unsigned char>(s[si]);
            if (fold ? fold_ascii(a) == fold_ascii(b) : a == b) {
                ++pi;
                ++si;
                continue;
            }
        }
        if (pi < p.size() && p[pi] == '*') {
            star = pi;
            mark = si;
            ++pi;
            continue;
        }
        // For example, "a*c" against "abbc": the star first takes nothing, and each mismatch at
        // 'c' restarts one byte further on.
        if (star != std::string_view::npos) {
            pi = star + 1;
            ++mark;
            si = mark;
            continue;
        }
        return false;
    }
    while (pi < p.size() && p[pi] == '*') ++pi;
    return pi == p.size();
}

}  // namespace nimbalo
