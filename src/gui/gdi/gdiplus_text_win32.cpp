// GDI+ glyph rasteriser (flat API) for TextEngine; see gdiplus_text.h.
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "gui/pixels/font_choice.h"
#include "gui/pixels/text_styles.h"
#include "gui/gdi/gdiplus_text.h"
#include "gui/gdi/surface_impl_win32.h"

namespace nimbalo::gui {

namespace {

namespace gp = Gdiplus;
namespace flat = Gdiplus::DllExports;

// Holds one font per text style, a cache of font families by name, and one graphics object, string
// format and white brush bound to the surface's DC. make_gdiplus_text_backend hands it out only
// after init has succeeded.
class GdiplusBackend final : public TextBackend {
public:
    GdiplusBackend(PresentSurface surface) : surface_(std::move(surface)) {}
    GdiplusBackend(const GdiplusBackend&) = delete;  // owns GDI+ objects
    GdiplusBackend& operator=(const GdiplusBackend&) = delete;
    // Fonts are deleted before the families they were created from. families_ can hold null
    // entries for names GDI+ did not find, hence the check on each one.
    ~GdiplusBackend() override {
        for (auto& f : fonts_)
            if (f.font) flat::GdipDeleteFont(f.font);
        for (auto& [name, family] : families_)
            if (family) flat::GdipDeleteFontFamily(family);
        if (brush_) flat::GdipDeleteBrush(brush_);
        if (format_) flat::GdipDeleteStringFormat(format_);
        if (graphics_) flat::GdipDeleteGraphics(graphics_);
        // GdiplusShutdown is not called: other engines of the process may live on.
    }

    // Only the graphics object and the string format are fatal. A style whose family or font
    // cannot be made keeps a null slot, so has_style reports false for it and init still succeeds.
    // Font size example: a style of size 12 at scale 1.5 gets an 18-pixel font.
    Status init(float scale) {
        if (flat::GdipCreateFromHDC(surface_.impl().dc, &graphics_) != gp::Ok || !graphics_)
            return fail("GDI+ text engine unavailable");
        flat::GdipSetTextRenderingHint(graphics_, gp::TextRenderingHintAntiAliasGridFit);  // 3
        if (flat::GdipCreateStringFormat(0, LANG_NEUTRAL, &format_) != gp::Ok || !format_)
            return fail("GDI+ text engine unavailable");
        flat::GdipSetStringFormatFlags(format_, 0x5000);  // no wrap, no clip
        gp::GpSolidFill* fill = nullptr;
        flat::GdipCreateSolidFill(0xFFFFFFFF, &fill);
        brush_ = fill;
        for (int s = 0; s < kTextStyleCount; ++s) {
            const TextStyleSpec& spec = kTextStyles[s];
            // An empty family name in a choice stands for GDI+'s generic family of the choice's
            // kind.
            const auto family_of = [this](const FontChoice& c) {
                return c.family.empty() ? generic_family(c.generic) : find_family(c.family);
            };
            // choose_font is given the test of whether a choice's family resolves here, and no
            // choice at all sends the style to any_family. Because find_family caches every name,
            // resolving the chosen family again creates no second family object.
            const std::optional<FontChoice> choice =
                choose_font(spec, [&](const FontChoice& c) { return family_of(c) != nullptr; });
            gp::GpFontFamily* family = choice ? family_of(*choice) : any_family();
            if (!family) continue;
            // The any_family fallback never has icon glyphs; only an explicit choice can set them.
            icon_glyphs_[s] = choice && choice->icon_glyphs;
            const float px = spec.size * scale;
            gp::GpFont* font = nullptr;
            if (flat::GdipCreateFont(family, px, gp::FontStyleRegular, gp::UnitPixel, &font) != gp::Ok || !font) continue;
            float h = 0;
            // The `!(h > 0)` test also catches NaN. When GDI+ gives no usable height, 1.32 times
            // the pixel size is used: an 18 px font gets 23.76.
            if (flat::GdipGetFontHeight(font, graphics_, &h) != gp::Ok || !(h > 0)) h = px * 1.32f;
            fonts_[s] = Slot{font, h};
        }
        return {};
    }

    // style indexes std::array without a check, so it must lie in [0, kTextStyleCount).
    bool has_style(int style) const override { return fonts_[style].font != nullptr; }
    bool icon_glyphs(int style) const override { return icon_glyphs_[style]; }
    float line_height(int style) const override { return fonts_[style].height; }

    // The layout square starts at the origin and is 8192 pixels wide, so with the no-wrap format
    // the width is not limited by the box. Empty bounds come back for a missing style, empty text
    // or a GDI+ error.
    TextBounds measure(std::u16string_view text, int style) override {
        gp::GpFont* font = fonts_[style].font;
        if (!font || text.empty()) return {};
        const gp::RectF layout(0, 0, 8192, 8192);
        gp::RectF box;
        if (flat::GdipMeasureString(graphics_, wide(text), static_cast<INT>(text.size()), font, &layout, format_, &box,
                                    nullptr, nullptr) != gp::Ok)
            return {};
        return TextBounds{box.X, box.Width};
    }

    void draw_white(std::u16string_view text, int style, float left, float top) override {
        gp::GpFont* font = fonts_[style].font;
        if (!font) return;
        GdiFlush();  // the engine cleared the scratch pixels directly
        const gp::RectF layout(left, top, 8192, 8192);
        flat::GdipDrawString(graphics_, wide(text), static_cast<INT>(text.size()), font, &layout, format_, brush_);
        // The synchronous GDI+ flush and the GdiFlush after it put the glyphs into the DIB's
        // memory before this returns, so scratch() can be read at once.
        flat::GdipFlush(graphics_, gp::FlushIntentionSync);
        GdiFlush();
    }

    // These are the same DIB pixels GDI+ draws into: top-down, width x height 32-bit values.
    PixelView scratch() override { return PixelView{surface_.bits(), surface_.width(), surface_.height()}; }

private:
    struct Slot {
        gp::GpFont* font = nullptr;
        float height = 0;
    };

    // char16_t and WCHAR are both 16-bit UTF-16 units on Windows, so the data is passed as is.
    // Every GDI+ call here is given the length explicitly, so no terminator is needed.
    static const WCHAR* wide(std::u16string_view t) { return reinterpret_cast<const WCHAR*>(t.data()); }

    // GDI+'s generic family, found again by its name so that this backend owns (and deletes) it:
    // the object the generic call returns belongs to GDI+.
    gp::GpFontFamily* generic_family(StyleKind kind) {
        gp::GpFontFamily* generic = nullptr;
        // Every kind other than Monospace takes the sans-serif family.
        const gp::GpStatus st = kind == StyleKind::Monospace ? flat::GdipGetGenericFontFamilyMonospace(&generic)
                                                              : flat::GdipGetGenericFontFamilySansSerif(&generic);
        if (st != gp::Ok || !generic) return nullptr;
        WCHAR name[LF_FACESIZE] = {};
        // An empty name counts as failure, the same as an error from GDI+.
        if (flat::GdipGetFamilyName(generic, name, LANG_NEUTRAL) != gp::Ok || !name[0]) return nullptr;
        return find_family(std::u16string_view(reinterpret_cast<const char16_t*>(name)));
    }

    // The last resort: the first family of the installed collection (a machine with none of the
    // usual families still shows text, in whatever font it has).
    gp::GpFontFamily* any_family() {
        gp::GpFontCollection* installed = nullptr;
        if (flat::GdipNewInstalledFontCollection(&installed) != gp::Ok || !installed) return nullptr;
        INT count = 0, found = 0;
        if (flat::GdipGetFontCollectionFamilyCount(installed, &count) != gp::Ok || count <= 0) return nullptr;
        std::vector<gp::GpFontFamily*> list(static_cast<size_t>(count));
        if (flat::GdipGetFontCollectionFamilyList(installed, count, list.data(), &found) != gp::Ok) return nullptr;
        // Each listed family is looked up again by name through find_family. The result is
        // therefore owned by this backend, while the collection's own objects are not kept.
        for (INT i = 0; i < found; ++i) {
            WCHAR name[LF_FACESIZE] = {};
            if (list[static_cast<size_t>(i)] && flat::GdipGetFamilyName(list[static_cast<size_t>(i)], name, LANG_NEUTRAL) == gp::Ok &&
                name[0])
                if (gp::GpFontFamily* f = find_family(std::u16string_view(reinterpret_cast<const char16_t*>(name)))) return f;
        }
        return nullptr;
    }

    // Every name is cached, failures included as null. A family missing on this machine is asked
    // of GDI+ only once, and each found family is created once and deleted by the destructor.
    gp::GpFontFamily* find_family(std::u16string_view name) {
        const std::u16string key(name);
        if (auto it = families_.find(key); it != families_.end()) return it->second;
        gp::GpFontFamily* family = nullptr;
        if (flat::GdipCreateFontFamilyFromName(reinterpret_cast<const WCHAR*>(key.c_str()), nullptr, &family) != gp::Ok)
            family = nullptr;
        families_.emplace(key, family);
        return family;
    }

    PresentSurface surface_;
    gp::GpGraphics* graphics_ = nullptr;
    gp::GpStringFormat* format_ = nullptr;
    gp::GpBrush* brush_ = nullptr;
    // Indexed by style; a null font marks a style that could not be made.
    std::array<Slot, kTextStyleCount> fonts_{};
    std::array<bool, kTextStyleCount> icon_glyphs_{};
    std::map<std::u16string, gp::GpFontFamily*> families_;
};

// GDI+ is started once per process, on the first call; the function-local static makes that first
// call thread-safe. A failed start is remembered and never retried. The token is dropped because
// GdiplusShutdown is never called.
bool start_gdiplus() {
    static const bool started = [] {
        ULONG_PTR token = 0;
        gp::GdiplusStartupInput input;  // version 1
        return gp::GdiplusStartup(&token, &input, nullptr) == gp::Ok;
    }();
    return started;
}

}  // namespace

Result<std::unique_ptr<TextBackend>> make_gdiplus_text_backend(int width, int height, float scale) {
    if (!start_gdiplus()) return fail("GDI+ text engine unavailable");
    // Sizes are raised to at least 1 because create rejects non-positive sizes, so a zero-sized
    // window still gets a 1 x 1 surface.
    auto surface = PresentSurface::create(std::max(width, 1), std::max(height, 1));
    if (!surface) return fail("GDI+ text engine unavailable");
    auto backend = std::make_unique<GdiplusBackend>(std::move(*surface));
    // An error from init is passed up unchanged, and the partly built backend is destroyed,
    // releasing whatever GDI+ objects it had made.
    if (Status st = backend->init(scale); !st) return std::move(st).take_error();
    return std::unique_ptr<TextBackend>(std::move(backend));
}

}  // namespace nimbalo::gui
