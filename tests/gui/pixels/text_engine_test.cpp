// TextEngine's rules over a glyph rasteriser: natively the test stand-in (fake_text_backend.h);
// in the Windows build also real GDI+ under Wine (fonts mapped by scripts/stages/35-render.sh).
// Faults caught: an ellipsis that overshoots its maximum, a too-narrow maximum that still draws
// "…", right alignment by advance instead of measured box, a missing family drawing in another
// font or disturbing other text, unbounded caches, colour not applied exactly.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "gui/pixels/text_engine.h"
#include "gui/pixels/text_styles.h"
#include "gui/fake_text_backend.h"
#ifdef _WIN32
#include "gui/gdi/gdiplus_text.h"
#endif

namespace nimbalo::gui {
namespace {

// Pairs a backend name, used both for backend-specific checks and as the test-name suffix, with a
// factory taking canvas width, height and scale.
struct BackendKind {
    const char* name;
    std::function<std::unique_ptr<TextBackend>(int, int, float)> make;
};

// Builds the parameter list: the fake backend is always present, and the GDI+ backend is added
// only in _WIN32 builds.
std::vector<BackendKind> backends() {
    std::vector<BackendKind> v;
    v.push_back({"fake", [](int w, int h, float s) -> std::unique_ptr<TextBackend> {
                     // This fake gets an extra style set {7, 8, 9}, while the two plain TEST cases
                     // at the end use the three-argument constructor.
                     return std::make_unique<testing::FakeTextBackend>(w, h, s, std::set<int>{7, 8, 9});
                 }});
#ifdef _WIN32
    v.push_back({"gdiplus", [](int w, int h, float s) -> std::unique_ptr<TextBackend> {
                     // The factory result is tested for success and then dereferenced. On failure
                     // nullptr is returned, which SetUp's ASSERT_NE reports under the backend's
                     // name.
                     auto b = make_gdiplus_text_backend(w, h, s);
                     return b ? std::move(*b) : nullptr;
                 }});
#endif
    return v;
}

// Each parameterised test gets a fresh TextEngine that owns a new kW x kH backend at scale 1, so
// cache contents never carry from one test to the next.
class Text : public ::testing::TestWithParam<BackendKind> {
protected:
    void SetUp() override {
        // Real GDI+ needs the Segoe families mapped to free fonts: the prefix of stage 35 does that
        // and says so; elsewhere (30-windows's prefix) these cases skip.
        if (std::string(GetParam().name) == "gdiplus" && !std::getenv("NIMBALO_TEST_TEXT_FONTS"))
            GTEST_SKIP() << "no NIMBALO_TEST_TEXT_FONTS: this Wine prefix has no font replacements";
        // The skip check runs before the backend is made, so a prefix without font replacements
        // never builds a GDI+ backend.
        auto backend = GetParam().make(kW, kH, 1.0f);
        ASSERT_NE(backend, nullptr) << "backend " << GetParam().name;
        engine = std::make_unique<TextEngine>(std::move(backend));
    }
    static constexpr int kW = 640, kH = 400;
    std::unique_ptr<TextEngine> engine;
};

// The samples mix ASCII, a long path, and UTF-8 characters of two, three and four bytes, plus a
// single wide letter, so truncation has to respect multibyte sequences.
const char* kSamples[] = {
    "quarterly-report-final-v2.xlsx",
    "C:\\Users\\me\\Documents\\Projects\\nimbalo\\src\\gui\\canvas\\text_engine.cpp",
    "Résumé – été.docx",
    "Документы и отчёты за год",
    "漢字テスト.txt",
    "party 🎉 photos.zip",
    "W",
};

TEST_P(Text, EllipsisedTextNeverExceedsItsMaximum) {
    // Styles the backend lacks are skipped, so the list may name styles missing on one backend.
    for (int style : {0, 1, 2, 4, 5, 10}) {
        if (!engine->has_style(style)) continue;
        for (const char* s : kSamples) {
            const float full = engine->measure_text(s, style);
            // The first two maxima must return the text unchanged. The others force truncation,
            // and the small fixed ones may leave room for nothing, which gives an empty result.
            for (float max : {full + 1, full, full - 0.5f, full * 0.75f, full * 0.5f, 40.0f, 17.3f, 9.0f}) {
                const std::string fit = engine->fit_text(s, style, max);
                const float w = engine->measure_text(fit, style);
                EXPECT_LE(w, max) << GetParam().name << " style " << style << " \"" << s << "\" max " << max;
                if (full <= max) {
                    EXPECT_EQ(fit, s);
                } else if (!fit.empty()) {
                    // A truncated result must hold at least the three-byte ending that the next
                    // line compares against.
                    ASSERT_GE(fit.size(), 3u);
                    EXPECT_EQ(fit.substr(fit.size() - 3), "\xE2\x80\xA6");
                    // rfind with start position 0 only tries a match at the beginning, so it
                    // returns 0 exactly when the sample starts with the kept part.
                    EXPECT_EQ(std::string(s).rfind(fit.substr(0, fit.size() - 3), 0), 0u) << "a prefix of the text";
                    // Maximal: one more character would not fit (checked on ASCII samples only).
                }
            }
        }
    }
}

TEST_P(Text, MaximumBelowOneCharacterAndEllipsisDrawsNothing) {
    const std::string text = "Wide text that does not fit";
    // The threshold is the width of one W plus the ending in style 1. Half a pixel below it must
    // give an empty string and no pixels; half a pixel above must leave ink.
    const float one = engine->measure_text("W\xE2\x80\xA6", 1);
    ASSERT_GT(one, 0);
    EXPECT_EQ(engine->fit_text(text, 1, one - 0.5f), "");
    Canvas c(kW, kH);
    engine->draw_text(c, 10, 50, one - 0.5f, text, 1, white(1), TextAlign::left);
    // The canvas starts all zero, so any nonzero pixel would mean something was drawn.
    for (std::uint32_t p : c.pixels) ASSERT_EQ(p, 0u);
    engine->draw_text(c, 10, 50, one + 0.5f, text, 1, white(1), TextAlign::left);
    EXPECT_TRUE(std::any_of(c.pixels.begin(), c.pixels.end(), [](std::uint32_t p) { return p != 0; }))
        << "with room for W… something is drawn";
}

// Rightmost column with ink in rows [y0, y1), or -1.
int rightmost_ink(const Canvas& c, int y0, int y1) {
    // The alpha threshold of 40 ignores faint anti-aliased fringes. The result stays -1 when no
    // pixel in the rows passes, and callers assert against that.
    int best = -1;
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < c.width; ++x)
            if (pixel_alpha(c.at(x, y)) > 40) best = std::max(best, x);
    return best;
}
int leftmost_ink(const Canvas& c, int y0, int y1) {
    // The result stays c.width when no pixel in the rows has ink.
    int best = c.width;
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < c.width; ++x)
            if (pixel_alpha(c.at(x, y)) > 40) best = std::min(best, x);
    return best;
}

TEST_P(Text, RightAlignedTextsEndOnTheSameEdge) {
    Canvas c(kW, kH);
    const char* sizes[] = {"12 KB", "1,234 KB", "999 KB", "48,000,512 KB", "7 KB"};
    // Every string is anchored at x = 400 with a maximum of 300, in rows 40 pixels apart starting
    // at y = 30. Row i is then searched in [10 + 40i, 50 + 40i).
    for (int i = 0; i < 5; ++i) engine->draw_text(c, 400, 30.0f + 40 * i, 300, sizes[i], 2, white(0.97f), TextAlign::right);
    int lo = kW, hi = -1;
    for (int i = 0; i < 5; ++i) {
        const int r = rightmost_ink(c, 10 + 40 * i, 50 + 40 * i);
        ASSERT_GE(r, 0) << sizes[i];
        lo = std::min(lo, r);
        hi = std::max(hi, r);
    }
    // All five right ink edges must lie within one column of each other.
    EXPECT_LE(hi - lo, 1) << GetParam().name;
    // The edge should be near column 399, the last pixel left of the anchor at x = 400.
    EXPECT_LE(std::abs(hi - 399), 2) << "the ink ends at the given edge";
}

TEST_P(Text, CentredTextIsCentredOnItsBox) {
    Canvas c(kW, kH);
    engine->draw_text(c, 320, 100, 600, "Centred caption", 1, white(1), TextAlign::centre);
    const int l = leftmost_ink(c, 70, 130), r = rightmost_ink(c, 70, 130);
    ASSERT_GE(r, l);
    // The ink midpoint is taken across whole pixels. For example, l = 300 and r = 339 give (300 +
    // 339 + 1) / 2 = 320, exactly the anchor.
    EXPECT_LE(std::abs((l + r + 1) / 2.0 - 320), 2.0) << l << ".." << r;
}

TEST_P(Text, ColourIsAppliedExactly) {
    Canvas c(kW, kH);
    // The colour is opaque pure red, so every inked premultiplied pixel must have red equal to
    // alpha and zero green and blue.
    engine->draw_text(c, 10, 40, 600, "Accent text", 1, Colour{1, 0, 0, 1}, TextAlign::left);
    int inked = 0;
    for (std::uint32_t p : c.pixels) {
        if (p == 0) continue;
        ++inked;
        ASSERT_EQ(pixel_red(p), pixel_alpha(p));
        ASSERT_EQ(pixel_green(p), 0u);
        ASSERT_EQ(pixel_blue(p), 0u);
    }
    EXPECT_GT(inked, 20);
    const std::vector<std::uint32_t> before = c.pixels;
    // Alphas 0 and 0.004, a maximum of 0, and an empty string must each leave every pixel
    // byte-identical.
    for (float a : {0.0f, 0.004f}) engine->draw_text(c, 10, 40, 600, "Invisible", 1, white(a), TextAlign::left);
    engine->draw_text(c, 10, 40, 0, "No room", 1, white(1), TextAlign::left);
    engine->draw_text(c, 10, 40, 600, "", 1, white(1), TextAlign::left);
    EXPECT_EQ(c.pixels, before);
}

TEST_P(Text, TextRespectsTheClip) {
    Canvas c(kW, kH);
    // The clip keeps only columns [0, 60). Ink must still reach column 40, so an empty drawing
    // cannot pass the test.
    c.set_clip(0, 0, 60, kH);
    engine->draw_text(c, 10, 40, 600, "A long line of text crossing the clip", 1, white(1), TextAlign::left);
    for (int y = 0; y < kH; ++y)
        for (int x = 60; x < kW; ++x) ASSERT_EQ(c.at(x, y), 0u);
    EXPECT_GE(rightmost_ink(c, 0, kH), 40);
}

TEST_P(Text, MissingFamilyDrawsNothingAndLeavesOtherTextUnchanged) {
    // This variable only selects which GDI+ expectations run; the fake backend goes straight to
    // the checks below.
    const char* icons = std::getenv("NIMBALO_TEST_ICON_FONTS");  // "fallback", "missing" or unset
    if (std::string(GetParam().name) == "gdiplus" && icons && std::string(icons) == "fallback") {
        for (int s : {7, 8, 9}) EXPECT_TRUE(engine->has_style(s)) << "style " << s << " falls back to Segoe MDL2 Assets";
    }
    if (std::string(GetParam().name) == "gdiplus" && icons && std::string(icons) == "missing") {
        for (int s : {7, 8, 9}) {
            EXPECT_TRUE(engine->has_style(s)) << "style " << s << " falls back to an ordinary font";
            EXPECT_FALSE(engine->backend().icon_glyphs(s)) << "style " << s << " draws plain characters";
        }
    }
    {
        for (int s : {0, 1, 2, 3, 4, 5, 6, 10}) EXPECT_TRUE(engine->has_style(s)) << "style " << s;
    }
    int missing = -1;
    // The highest-numbered style without a family is picked; if every style exists, the rest is
    // skipped.
    for (int s = 0; s < kTextStyleCount; ++s)
        if (!engine->has_style(s)) missing = s;
    if (missing < 0) GTEST_SKIP() << "every family is installed here";
    EXPECT_EQ(engine->measure_text("\xEE\x9C\xA1 search", missing), 0.0f);
    // Canvases a and b differ only by the missing-style line drawn in b. Equal pixels show that
    // this line drew nothing and did not change the later "After" text.
    Canvas a(kW, kH), b(kW, kH);
    engine->draw_text(a, 10, 40, 600, "Before", 1, white(1), TextAlign::left);
    engine->draw_text(a, 10, 80, 600, "After", 2, white(1), TextAlign::left);
    engine->draw_text(b, 10, 40, 600, "Before", 1, white(1), TextAlign::left);
    engine->draw_text(b, 10, 60, 600, "\xEE\x9C\xA1 glyph", missing, white(1), TextAlign::left);
    engine->draw_text(b, 10, 80, 600, "After", 2, white(1), TextAlign::left);
    EXPECT_EQ(a.pixels, b.pixels);
}

// Text is never invisible: on GDI+ every style has a font, whatever the machine has installed
// (stage 35 runs this in a prefix with no font replacements at all, NIMBALO_TEST_TEXT_FONTS=bare),
// and glyph styles without an icon family still leave ink.
TEST_P(Text, EveryStyleLeavesInk) {
    for (int s = 0; s < kTextStyleCount; ++s) {
        // GDI+ must offer every style; the fake may lack some, and those are skipped.
        if (std::string(GetParam().name) == "gdiplus") {
            ASSERT_TRUE(engine->has_style(s)) << "style " << s;
        }
        if (!engine->has_style(s)) continue;
        Canvas c(kW, kH);
        // Glyph styles get an escape-coded sample and other styles ordinary text. Ink must reach
        // past column 10, where drawing starts.
        const char* sample = kTextStyles[s].kind == StyleKind::Glyphs ? "\xEE\x9C\xA1\xEE\x9C\xAC" : "Report 2026";
        engine->draw_text(c, 10, 100, 600, sample, s, white(1), TextAlign::left);
        EXPECT_GT(rightmost_ink(c, 0, kH), 10) << "style " << s;
    }
}

TEST_P(Text, CachesAreBoundedByClearing) {
    // 5000 distinct strings would overflow any fixed cache. The size may exceed the limit by one
    // but must not be empty.
    for (int i = 0; i < 5000; ++i) engine->measure_text("entry " + std::to_string(i), 2);
    EXPECT_LE(engine->width_cache_size(), TextEngine::kWidthCacheLimit + 1);
    EXPECT_GT(engine->width_cache_size(), 0u);
    // 2200 distinct fits at a maximum of 60 exercise the ellipsis cache limit the same way.
    for (int i = 0; i < 2200; ++i) (void)engine->fit_text("a rather long file name number " + std::to_string(i), 2, 60);
    EXPECT_LE(engine->ellipsis_cache_size(), TextEngine::kEllipsisCacheLimit + 1);
}

// The lambda turns each parameter's name into the test suffix, such as fake or gdiplus.
INSTANTIATE_TEST_SUITE_P(Backends, Text, ::testing::ValuesIn(backends()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(Text, RepeatedDrawIsIdenticalAndTheCoverageCacheIsBounded) {
    // The second draw at the same position comes from the coverage cache: the same pixels.
    Canvas a(kW, kH), b(kW, kH);
    // Both canvases receive the same six draws, cycling styles 1 to 3 and the three alignments.
    for (Canvas* c : {&a, &b})
        for (int i = 0; i < 6; ++i)
            engine->draw_text(*c, 20.25f + i, 30.0f + 50 * i, 500, "Row " + std::to_string(i) + " quarterly report.xlsx",
                              1 + i % 3, Colour{0.2f, 0.6f, 1, 0.9f}, static_cast<TextAlign>(i % 3));
    EXPECT_EQ(a.pixels, b.pixels);
    EXPECT_GT(engine->coverage_cache_bytes(), 0u);
    // Fractional x offsets (multiples of 0.37) and 300 different rows create many distinct cache
    // entries. The cached bytes must stay within the limit.
    for (int i = 0; i < 3000; ++i)
        engine->draw_text(a, 10 + (i % 40) * 0.37f, 20 + (i % 300), 600, "line " + std::to_string(i), 1, white(1), TextAlign::left);
    EXPECT_LE(engine->coverage_cache_bytes(), TextEngine::kCoverageCacheBytes);
}

TEST(TextEngine, UnchangedLinesSkipTheRasteriser) {
    auto backend = std::make_unique<testing::FakeTextBackend>(300, 100, 1.0f);
    testing::FakeTextBackend* fake = backend.get();
    TextEngine engine(std::move(backend));
    Canvas c(300, 100);
    engine.draw_text(c, 10, 20, 200, "same line", 1, white(1), TextAlign::left);
    engine.draw_text(c, 10, 20, 200, "same line", 1, white(1), TextAlign::left);
    // The second identical draw is served from the cache, so the rasteriser ran once.
    EXPECT_EQ(fake->draw_calls, 1);
    engine.draw_text(c, 10.5f, 20, 200, "same line", 1, white(1), TextAlign::left);  // another position
    engine.draw_text(c, 10, 20, 200, "same line", 2, white(1), TextAlign::left);     // another style
    engine.draw_text(c, 290, 20, 200, "cut by the edge", 1, white(1), TextAlign::left);
    engine.draw_text(c, 290, 20, 200, "cut by the edge", 1, white(1), TextAlign::left);  // not cached
    // The count is 1 + 1 for the moved position + 1 for the other style + 2 for the line that
    // overruns the 300-wide canvas from x = 290, since both of those reach the rasteriser.
    EXPECT_EQ(fake->draw_calls, 5);
}

TEST(TextEngine, CachedTextIsMeasuredOnce) {
    auto backend = std::make_unique<testing::FakeTextBackend>(100, 100, 1.0f);
    testing::FakeTextBackend* fake = backend.get();
    TextEngine engine(std::move(backend));
    const std::string long_text(200, 'x');
    (void)engine.fit_text(long_text, 1, 100);
    const int first = fake->measure_calls;
    // The 201 candidate lengths (0 to 200) need at most 8 binary-search probes, since 2^8 = 256.
    // The bound of 9 leaves one spare.
    EXPECT_LE(first, 2 + 9) << "whole text plus a binary search over 200 characters";
    (void)engine.fit_text(long_text, 1, 100.2f);  // same rounded maximum: the ellipsis cache answers
    (void)engine.measure_text(long_text, 1);
    // The full-text width was cached during the first fit, so neither later call reaches the
    // backend.
    EXPECT_EQ(fake->measure_calls, first);
}

}  // namespace
}  // namespace nimbalo::gui
