// Which family draws each style when the Segoe families are missing, and the plain characters that
// stand in for icon glyphs. Faults caught: a style left without a font (invisible text), a glyph
// style drawing private-use code points in an ordinary font (boxes or nothing), a substitution
// that touches ordinary text.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "gui/pixels/font_choice.h"
#include "gui/pixels/text_engine.h"
#include "gui/pixels/text_styles.h"
#include "gui/fake_text_backend.h"

namespace nimbalo::gui {
namespace {

// Installed families by name; `generic` says whether GDI+'s generic families exist (a Wine prefix
// without Wine's own fonts has neither "Microsoft Sans Serif" nor "Tahoma" behind them).
auto machine(std::set<std::u16string> names, bool generic = true) {
    return [names = std::move(names), generic](const FontChoice& c) {
        return c.family.empty() ? generic : names.count(c.family) > 0;
    };
}

TEST(FontChoice, EveryStyleHasAFontOnAMachineWithoutTheSegoeFamilies) {
    const auto bare = machine({u"Tahoma", u"Courier New"});
    for (int s = 0; s < kTextStyleCount; ++s) {
        const auto c = choose_font(kTextStyles[s], bare);
        ASSERT_TRUE(c.has_value()) << "style " << s;
        EXPECT_TRUE(c->family.empty()) << "style " << s << ": the generic family";
        EXPECT_FALSE(c->icon_glyphs) << "style " << s;
        EXPECT_EQ(c->generic, s == 10 ? StyleKind::Monospace : StyleKind::Text) << "style " << s;
    }
    // No generic family either: the common families of the system, as Wine on Linux has them.
    const auto wine = machine({u"DejaVu Sans", u"DejaVu Sans Mono", u"Liberation Sans"}, false);
    EXPECT_EQ(choose_font(kTextStyles[0], wine)->family, u"Liberation Sans");
    EXPECT_EQ(choose_font(kTextStyles[9], wine)->family, u"DejaVu Sans") << "the font with the plain glyphs";
    EXPECT_FALSE(choose_font(kTextStyles[9], wine)->icon_glyphs);
    EXPECT_EQ(choose_font(kTextStyles[10], wine)->family, u"DejaVu Sans Mono");
    EXPECT_FALSE(choose_font(kTextStyles[1], machine({}, false)).has_value()) << "nothing at all: the backend's last resort";
}

TEST(FontChoice, FamiliesAreTriedInOrder) {
    const auto all = machine({u"Segoe UI", u"Segoe UI Semibold", u"Segoe Fluent Icons", u"Segoe MDL2 Assets",
                              u"Segoe UI Symbol", u"Cascadia Mono", u"Consolas"});
    EXPECT_EQ(choose_font(kTextStyles[0], all)->family, u"Segoe UI");
    EXPECT_EQ(choose_font(kTextStyles[5], all)->family, u"Segoe UI Semibold");
    EXPECT_EQ(choose_font(kTextStyles[10], all)->family, u"Cascadia Mono");
    const auto icons = choose_font(kTextStyles[8], all);
    EXPECT_EQ(icons->family, u"Segoe Fluent Icons");
    EXPECT_TRUE(icons->icon_glyphs);

    // Windows 10: no Fluent Icons, MDL2 Assets instead; an older system: only the symbol font.
    const auto win10 = machine({u"Segoe UI", u"Segoe MDL2 Assets", u"Segoe UI Symbol", u"Consolas"});
    EXPECT_EQ(choose_font(kTextStyles[7], win10)->family, u"Segoe MDL2 Assets");
    EXPECT_TRUE(choose_font(kTextStyles[7], win10)->icon_glyphs);
    EXPECT_EQ(choose_font(kTextStyles[10], win10)->family, u"Consolas");
    EXPECT_EQ(choose_font(kTextStyles[5], win10)->family, u"Segoe UI") << "semibold falls back to the regular face";
    const auto older = machine({u"Segoe UI", u"Segoe UI Symbol"});
    const auto symbol = choose_font(kTextStyles[9], older);
    EXPECT_EQ(symbol->family, u"Segoe UI Symbol");
    EXPECT_FALSE(symbol->icon_glyphs) << "the symbol font has no icon glyphs: plain characters are drawn";
    EXPECT_TRUE(choose_font(kTextStyles[10], older)->family.empty());
    EXPECT_EQ(choose_font(kTextStyles[10], older)->generic, StyleKind::Monospace);
}

TEST(FontChoice, PlainGlyphsReplaceOnlyPrivateUseCharacters) {
    EXPECT_EQ(plain_glyphs("\xEE\x9C\xA1"), "\xE2\x9A\xB2");                 // search
    EXPECT_EQ(plain_glyphs("\xEE\x9C\xAC"), "\xE2\x86\xBB");                 // refresh
    EXPECT_EQ(plain_glyphs("\xEE\x9C\xAB"), "\xE2\x86\x90");                 // back
    EXPECT_EQ(plain_glyphs("a\xEE\xA2\xB7z"), "a\xE2\x96\xA0z");            // folder between letters
    EXPECT_EQ(plain_glyphs("\xEF\x80\x80"), "\xE2\x80\xA2") << "an unknown glyph (U+F000) becomes a bullet";
    for (const char* kept : {"report.txt", "R\xC3\xA9sum\xC3\xA9", "\xE6\xBC\xA2\xE5\xAD\x97",
                             "\xEF\xA4\x80" /* U+F900, not private use */, "\xEF\xBB\xBF" /* BOM */, "\xEE",
                             "\xEE\x9C" /* cut short */, "\xEE\x41\x42" /* not a sequence */})
        EXPECT_EQ(plain_glyphs(kept), kept);
}

TEST(FontChoice, TheEngineDrawsPlainCharactersForAGlyphStyleWithoutAnIconFont) {
    auto backend = std::make_unique<testing::FakeTextBackend>(200, 100, 1.0f, std::set<int>{}, std::set<int>{7, 8, 9});
    testing::FakeTextBackend* fake = backend.get();
    TextEngine engine(std::move(backend));
    Canvas c(200, 100);
    engine.draw_text(c, 10, 50, 100, "\xEE\x9C\xA1", 8, white(1), TextAlign::left);
    EXPECT_EQ(fake->last_drawn, u"\u26B2");
    bool ink = false;
    for (uint32_t p : c.pixels) ink = ink || p != 0;
    EXPECT_TRUE(ink);
    // Ordinary styles are never touched, even with private-use text in them.
    engine.draw_text(c, 10, 20, 100, "\xEE\x9C\xA1", 1, white(1), TextAlign::left);
    EXPECT_EQ(fake->last_drawn, u"\uE721");
    // Measuring and fitting see the same substitute.
    EXPECT_EQ(engine.measure_text("\xEE\x9C\xA1\xEE\x9C\xA1", 8), engine.measure_text("ab", 8));
}

}  // namespace
}  // namespace nimbalo::gui
