#include "gui/pixels/font_choice.h"

#include <array>
#include <utility>

namespace nimbalo::gui {

std::vector<FontChoice> font_candidates(const TextStyleSpec& spec) {
    std::vector<FontChoice> out;
    const bool glyphs = spec.kind == StyleKind::Glyphs;
    for (const char16_t* name : {spec.family, spec.fallback})
        if (name) out.push_back({name, StyleKind::Text, glyphs});
    if (glyphs) {
        out.push_back({kSymbolFamily, StyleKind::Text, false});
        out.push_back({u"DejaVu Sans", StyleKind::Text, false});  // has every plain_glyphs() character
    }
    if (spec.kind == StyleKind::Monospace) {
        out.push_back({u"", StyleKind::Monospace, false});
        for (const char16_t* name : {u"Courier New", u"Liberation Mono", u"DejaVu Sans Mono"})
            out.push_back({name, StyleKind::Text, false});
    }
    out.push_back({u"", StyleKind::Text, false});
    for (const char16_t* name : {u"Arial", u"Tahoma", u"Liberation Sans", u"DejaVu Sans"})
        out.push_back({name, StyleKind::Text, false});
    return out;
}

std::optional<FontChoice> choose_font(const TextStyleSpec& spec, const std::function<bool(const FontChoice&)>& available) {
    for (FontChoice& c : font_candidates(spec))
        if (available(c)) return std::move(c);
    return std::nullopt;
}

namespace {
bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
}  // namespace

std::string plain_glyphs(std::string_view text) {
    // U+E000-U+F8FF is EE 80 80 - EF A3 BF in UTF-8: a three-byte sequence led by EE or EF.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kPlain = {{
        {"\xEE\x9C\xA1", "\xE2\x9A\xB2"},  // E721 search     -> U+26B2 ⚲
        {"\xEE\x9C\xAC", "\xE2\x86\xBB"},  // E72C refresh    -> U+21BB ↻
        {"\xEE\x9C\xAB", "\xE2\x86\x90"},  // E72B back       -> U+2190 ←
        {"\xEE\x9E\xBA", "\xE2\x9A\xA0"},  // E7BA warning    -> U+26A0 ⚠
        {"\xEE\xA0\xA3", "\xE2\x97\xB7"},  // E823 clock      -> U+25F7 ◷
        {"\xEE\xA2\xB7", "\xE2\x96\xA0"},  // E8B7 folder     -> U+25A0 ■
        {"\xEE\x9F\x83", "\xE2\x96\xA1"},  // E7C3 page       -> U+25A1 □
        {"\xEE\x9C\xBE", "\xE2\x9C\x93"},  // E73E check mark -> U+2713 ✓
        {"\xEE\xA2\x94", "\xE2\x9C\x95"},  // E894 clear      -> U+2715 ✕
    }};
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        if ((lead == 0xEE || lead == 0xEF) && i + 3 <= text.size() && continuation(text[i + 1]) && continuation(text[i + 2])) {
            const std::string_view unit = text.substr(i, 3);
            bool replaced = false;
            for (const auto& [icon, plain] : kPlain)
                if (unit == icon) {
                    out += plain;
                    replaced = true;
                    break;
                }
            if (replaced) {
                i += 3;
                continue;
            }
            if (lead == 0xEE || static_cast<unsigned char>(text[i + 1]) <= 0xA3) {
                // Another private-use glyph: a plain font has nothing there; a bullet marks the place.
                out += "\xE2\x80\xA2";
                i += 3;
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

}  // namespace nimbalo::gui
