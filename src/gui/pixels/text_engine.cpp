/*
 * Implements TextEngine: style checks, UTF-8 to UTF-16 conversion for the backend, and three
 * string-keyed caches of measured bounds, fitted ellipsised strings and per-position coverage
 * masks. draw_text runs drawable, fit_text and bounds, then either composites a cached mask or
 * clears a scratch rectangle, has the backend draw white text there and composites its red channel
 * into the canvas clip in the requested colour. utf16_ is a reused conversion buffer shared by
 * bounds and draw_text. Each cache is cleared as a whole once it passes its limit.
 */
#include "gui/pixels/text_engine.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/text.h"
#include "gui/pixels/font_choice.h"
#include "gui/pixels/text_styles.h"

namespace nimbalo::gui {

namespace {

// Styles index kTextStyles, so only 0..kTextStyleCount - 1 pass before any table or backend
// lookup.
bool valid_style(int style) { return style >= 0 && style < kTextStyleCount; }

// Byte offsets of the Unicode scalar values of valid UTF-8; an invalid byte counts as one value.
std::vector<size_t> scalar_starts(std::string_view text) {
    std::vector<size_t> starts;
    for (size_t i = 0; i < text.size();) {
        starts.push_back(i);
        const int n = utf8_sequence_length(static_cast<unsigned char>(text[i]));
        // n <= 0 or a sequence running past the end advances one byte, so the loop always
        // progresses.
        i += (n <= 0 || i + static_cast<size_t>(n) > text.size()) ? 1 : static_cast<size_t>(n);
    }
    return starts;
}

}  // namespace

TextEngine::TextEngine(std::unique_ptr<TextBackend> backend) : backend_(std::move(backend)) {}

bool TextEngine::has_style(int style) const { return valid_style(style) && backend_->has_style(style); }

float TextEngine::line_height(int style) const { return valid_style(style) ? backend_->line_height(style) : 0; }

TextBounds TextEngine::bounds(std::string_view text, int style) {
    // Empty text and unknown styles give zero bounds and are never cached.
    if (!has_style(style) || text.empty()) return {};
    std::string key;
    key.reserve(text.size() + 1);
    // The leading style byte keeps the same text in different styles apart.
    key.push_back(static_cast<char>(style));
    key.append(text);
    if (auto it = widths_.find(key); it != widths_.end()) return it->second;
    utf16_ = utf8_to_utf16(text);
    TextBounds b = backend_->measure(utf16_, style);
    // NaN x and NaN or negative widths are stored as 0, so cached values are already sanitised.
    if (std::isnan(b.x)) b.x = 0;
    if (!(b.width >= 0)) b.width = 0;
    // Cleared only once the size exceeds the limit, so the map can hold limit + 1 entries.
    if (widths_.size() > kWidthCacheLimit) widths_.clear();
    widths_.emplace(std::move(key), b);
    return b;
}

std::string_view TextEngine::drawable(std::string_view text, int style, std::string& storage) const {
    // The input comes back unchanged unless the style is a glyph style whose font lacks icon
    // glyphs; then the result lives in storage, which must outlive the returned view.
    if (!valid_style(style) || kTextStyles[style].kind != StyleKind::Glyphs || backend_->icon_glyphs(style)) return text;
    storage = plain_glyphs(text);
    return storage;
}

float TextEngine::measure_text(std::string_view text, int style) {
    std::string plain;
    return bounds(drawable(text, style, plain), style).width;
}

std::string TextEngine::fit_text(std::string_view original, int style, float max_width) {
    std::string plain;
    const std::string_view text = drawable(original, style, plain);
    // Text that fits needs no cache entry.
    if (measure_text(text, style) <= max_width) return std::string(text);
    std::string key;
    key.push_back(static_cast<char>(style));
    // The width enters the key rounded and as raw bytes; clamping keeps lround in range, and
    // widths of 10.2 and 10.4 share one entry.
    const long rounded = std::lround(std::clamp(max_width, -1e9f, 1e9f));
    key.append(reinterpret_cast<const char*>(&rounded), sizeof rounded);
    key.append(text);
    if (auto it = ellipses_.find(key); it != ellipses_.end()) return it->second;
    const std::vector<size_t> starts = scalar_starts(text);
    // Binary search for the largest prefix length lo, in scalar values, whose ellipsised form
    // fits; mid rounds up so lo = mid always moves. Example: 5 scalars, lo 0, hi 5: mid 3 fits
    // gives lo 3, otherwise hi 2.
    size_t lo = 0, hi = starts.size();
    std::string candidate;
    while (lo < hi) {
        const size_t mid = (lo + hi + 1) / 2;
        candidate.assign(text.substr(0, mid < starts.size() ? starts[mid] : text.size()));
        candidate += "\xE2\x80\xA6";  // U+2026
        if (measure_text(candidate, style) <= max_width)
            lo = mid;
        else
            hi = mid - 1;
    }
    std::string result;
    // lo 0 means one scalar plus the ellipsis is already too wide; the empty result is cached as
    // well.
    if (lo > 0) {
        result.assign(text.substr(0, lo < starts.size() ? starts[lo] : text.size()));
        result += "\xE2\x80\xA6";
    }
    if (ellipses_.size() > kEllipsisCacheLimit) ellipses_.clear();
    ellipses_.emplace(std::move(key), result);
    return result;
}

void TextEngine::draw_text(Canvas& canvas, float x, float centre_y, float max_width, std::string_view original,
                           int style, const Colour& colour, TextAlign align) {
    std::string plain;
    const std::string_view text = drawable(original, style, plain);
    if (text.empty() || !(colour.a > 0.004f) || !(max_width > 0)) return;
    const std::string fitted = fit_text(text, style, max_width);
    if (fitted.empty() || !has_style(style)) return;
    const TextBounds b = bounds(fitted, style);
    // A width of at least 1 keeps the scratch rectangle non-empty; bx shifts from the layout
    // origin to the ink.
    const float bx = b.x, bw = std::max(b.width, 1.0f);
    float left = x;
    // Example: bw 40, bx 2, x 100 gives left 58 for right alignment and 78 for centre.
    if (align == TextAlign::right) left = x - bw - bx;
    if (align == TextAlign::centre) left = x - bw / 2 - bx;
    const float lh = line_height(style);
    const float top = centre_y - lh / 2;
    // Infinite or NaN positions would make the rectangle arithmetic below meaningless.
    if (!std::isfinite(left) || !std::isfinite(top)) return;

    PixelView s = backend_->scratch();
    // The ink box with 3 pixels of margin at the left and top and bw + 8 wide overall, then
    // clamped to the scratch size.
    const float fx0 = std::floor(left + bx - 3), fy0 = std::floor(top - 3);
    const float fx1 = fx0 + std::ceil(bw + 8), fy1 = fy0 + std::ceil(lh + 8);
    auto lim = [](float v, int hi) { return static_cast<int>(std::clamp(v, 0.0f, static_cast<float>(hi))); };
    const int sx0 = lim(fx0, s.width), sx1 = lim(fx1, s.width), sy0 = lim(fy0, s.height), sy1 = lim(fy1, s.height);
    if (sx0 >= sx1 || sy0 >= sy1) return;
    // Scratch pixels are read at canvas coordinates, so only the part inside the canvas clip is
    // composited.
    const int cx0 = std::max(sx0, canvas.clip_x0), cx1 = std::min(sx1, canvas.clip_x1);
    const int cy0 = std::max(sy0, canvas.clip_y0), cy1 = std::min(sy1, canvas.clip_y1);
    // Red is 0..255 coverage; red 128 at alpha 0.5 gives about 0.25 for blend_pixel.
    const float scale = colour.a / 255.0f;
    auto composite = [&](auto red_at) {
        for (int y = cy0; y < cy1; ++y) {
            std::uint32_t* dst = canvas.pixels.data() + static_cast<size_t>(y) * canvas.width;
            for (int xx = cx0; xx < cx1; ++xx) {
                const std::uint32_t red = red_at(xx, y);
                if (red != 0) blend_pixel(dst[xx], colour, static_cast<float>(red) * scale);
            }
        }
    };

    // The coverage cache: the same string in the same style at the same (float) position gives the
    // same scratch pixels, so a repaint of an unchanged line skips the rasteriser. Only rectangles
    // wholly inside the scratch buffer are kept (a cut one would not be the same next time).
    const bool cacheable = fx0 >= 0 && fy0 >= 0 && fx1 <= static_cast<float>(s.width) && fy1 <= static_cast<float>(s.height);
    std::string key;
    if (cacheable) {
        key.push_back(static_cast<char>(style));
        // left and top enter the key as raw float bytes, so only identical positions match.
        key.append(reinterpret_cast<const char*>(&left), sizeof left);
        key.append(reinterpret_cast<const char*>(&top), sizeof top);
        key.append(fitted);
        if (auto it = masks_.find(key); it != masks_.end()) {
            const CoverageMask& m = it->second;
            composite([&](int x, int y) { return static_cast<std::uint32_t>(m.red[static_cast<size_t>(y - sy0) * m.width + (x - sx0)]); });
            return;
        }
    }

    // Only the rectangle is cleared, so text drawn there earlier cannot add coverage.
    for (int y = sy0; y < sy1; ++y)
        std::fill(s.pixels + static_cast<size_t>(y) * s.width + sx0, s.pixels + static_cast<size_t>(y) * s.width + sx1,
                  0u);
    utf16_ = utf8_to_utf16(fitted);
    backend_->draw_white(utf16_, style, left, top);
    composite([&](int x, int y) { return pixel_red(s.pixels[static_cast<size_t>(y) * s.width + x]); });

    // The mask keeps the whole rectangle, not just the clipped part, so a later draw under another
    // clip can reuse it.
    if (cacheable) {
        CoverageMask m;
        m.width = sx1 - sx0;
        m.red.resize(static_cast<size_t>(m.width) * (sy1 - sy0));
        for (int y = sy0; y < sy1; ++y)
            for (int x = sx0; x < sx1; ++x)
                m.red[static_cast<size_t>(y - sy0) * m.width + (x - sx0)] =
                    static_cast<std::uint8_t>(pixel_red(s.pixels[static_cast<size_t>(y) * s.width + x]));
        // When the new mask would pass the byte budget, all masks are dropped first and then it is
        // added.
        if (mask_bytes_ + m.red.size() > kCoverageCacheBytes) {
            masks_.clear();
            mask_bytes_ = 0;
        }
        mask_bytes_ += m.red.size();
        masks_.emplace(std::move(key), std::move(m));
    }
}

}  // namespace nimbalo::gui
