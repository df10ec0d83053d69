// The launcher's 11 text styles: family, fallback family, size in logical pixels, and what the
// style draws (text, monospaced text or icon-font glyphs). Fonts are created with style regular,
// unit pixel and size * scale. Plain data; font_choice.h picks the family a machine has.
#pragma once

#include <array>
#include <cstdint>

namespace nimbalo::gui {

enum class StyleKind : std::uint8_t {
    Text,       // last resort: the generic sans-serif family
    Monospace,  // last resort: the generic monospace family
    Glyphs,     // icon-font glyphs; without an icon family they are drawn as ordinary characters
};

struct TextStyleSpec {
    const char16_t* family;
    const char16_t* fallback;  // nullptr: none
    float size;
    StyleKind kind;
};

inline constexpr int kTextStyleCount = 11;

inline constexpr std::array<TextStyleSpec, kTextStyleCount> kTextStyles = {{
    {u"Segoe UI", nullptr, 21.0f, StyleKind::Text},                              // 0 search query and placeholder
    {u"Segoe UI", nullptr, 15.0f, StyleKind::Text},                              // 1 card titles, result names
    {u"Segoe UI", nullptr, 12.0f, StyleKind::Text},                              // 2 secondary lines, column heads, buttons
    {u"Segoe UI", nullptr, 12.0f, StyleKind::Text},                              // 3 result folder line
    {u"Segoe UI", nullptr, 11.5f, StyleKind::Text},                              // 4 footer and hint lines
    {u"Segoe UI Semibold", u"Segoe UI", 17.0f, StyleKind::Text},                 // 5 page titles
    {u"Segoe UI", nullptr, 12.5f, StyleKind::Text},                              // 6 status lines of the update page
    {u"Segoe Fluent Icons", u"Segoe MDL2 Assets", 15.0f, StyleKind::Glyphs},    // 7 small glyphs (refresh, back)
    {u"Segoe Fluent Icons", u"Segoe MDL2 Assets", 19.0f, StyleKind::Glyphs},    // 8 search glyph
    {u"Segoe Fluent Icons", u"Segoe MDL2 Assets", 40.0f, StyleKind::Glyphs},    // 9 large glyph of the update page
    {u"Cascadia Mono", u"Consolas", 11.0f, StyleKind::Monospace},               // 10 monospaced log and configuration text
}};

}  // namespace nimbalo::gui
