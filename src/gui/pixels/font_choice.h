// Which font family draws a text style on this machine, so that text is never invisible: a
// Windows installation without the Segoe families (or a bare Wine prefix) still shows the query,
// the rows and the footer in an ordinary font.
//
// The order, first available wins:
//   text styles:      family, fallback, GDI+'s generic sans-serif family, then the common sans-serif
//                     families of Windows and of Linux ("Arial", "Tahoma", "Liberation Sans",
//                     "DejaVu Sans": a Wine prefix without Wine's own fonts has no generic family);
//   monospaced style: family, fallback, the generic monospace family, "Courier New",
//                     "Liberation Mono", "DejaVu Sans Mono", then the text styles' list;
//   glyph styles:     the icon families (family, fallback), then "Segoe UI Symbol" and "DejaVu
//                     Sans" (both have every character plain_glyphs() writes), then the text
//                     styles' list. Only the icon families have the icon glyphs: with any other,
//                     the engine draws plain_glyphs() of the text instead (characters such as "↻").
// When nothing on the list is available the backend may still take any installed family.
// Pure; `available` answers for one candidate.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/pixels/text_styles.h"

namespace nimbalo::gui {

inline constexpr const char16_t* kSymbolFamily = u"Segoe UI Symbol";

struct FontChoice {
    std::u16string family;  // empty: GDI+'s generic family of the kind below
    StyleKind generic = StyleKind::Text;  // Text: generic sans-serif; Monospace: generic monospace
    bool icon_glyphs = false;             // an icon family: private-use glyphs draw as they are
};

// The candidates of a style, in order.
std::vector<FontChoice> font_candidates(const TextStyleSpec& spec);
// The first available candidate; none when no candidate is.
std::optional<FontChoice> choose_font(const TextStyleSpec& spec, const std::function<bool(const FontChoice&)>& available);

// The icon-font glyphs the launcher draws (private-use code points), each replaced by an ordinary
// character that "Segoe UI Symbol" and "DejaVu Sans" have (⚲ ↻ ← ⚠ ◷ ■ □ ✓ ✕); any other
// private-use character becomes "•"; other text is unchanged.
std::string plain_glyphs(std::string_view text);

}  // namespace nimbalo::gui
