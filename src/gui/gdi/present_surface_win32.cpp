/*
 * Builds a 32-bit top-down DIB section selected into a memory DC, whose pixels are written and
 * read directly through bits(). capture_screen blits the screen into a temporary surface and
 * copies the pixels out. present_frame copies a canvas into a surface and hands that surface's DC
 * to UpdateLayeredWindow. Impl undoes its Windows objects in its destructor, so an early return in
 * create releases whatever was already made.
 */
#include <cstring>

#include "gui/gdi/surface_impl_win32.h"

namespace nimbalo::gui {

// The original bitmap is selected back before the DIB is deleted, because GDI does not delete a
// bitmap still selected into a DC.
PresentSurface::Impl::~Impl() {
    if (dc && previous) SelectObject(dc, previous);
    if (bitmap) DeleteObject(bitmap);
    if (dc) DeleteDC(dc);
}

PresentSurface::PresentSurface(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// A move transfers the Impl pointer. A moved-from surface holds none, and its accessors must not
// be called.
PresentSurface::PresentSurface(PresentSurface&&) noexcept = default;
PresentSurface& PresentSurface::operator=(PresentSurface&&) noexcept = default;
PresentSurface::~PresentSurface() = default;

std::uint32_t* PresentSurface::bits() const { return impl_->bits; }
int PresentSurface::width() const { return impl_->width; }
int PresentSurface::height() const { return impl_->height; }

// 32-bit rows need no padding, so bits holds exactly width x height pixels with row 0 at the top.
// For 800 x 560 that is 448000 pixels, 3200 bytes per row.
Result<PresentSurface> PresentSurface::create(int width, int height) {
    if (width <= 0 || height <= 0) return fail("presentation surface of size " + std::to_string(width) + "x" + std::to_string(height));
    auto impl = std::make_unique<Impl>();
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);  // 40
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    impl->bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!impl->bitmap || !bits) return fail("CreateDIBSection failed");
    impl->dc = CreateCompatibleDC(nullptr);
    if (!impl->dc) return fail("CreateCompatibleDC failed");
    // The bitmap selected before is kept so the destructor can put it back.
    impl->previous = SelectObject(impl->dc, impl->bitmap);
    impl->bits = static_cast<std::uint32_t*>(bits);
    impl->width = width;
    impl->height = height;
    return PresentSurface(std::move(impl));
}

Result<std::vector<std::uint32_t>> capture_screen(int x, int y, int width, int height) {
    auto surface = PresentSurface::create(width, height);
    if (!surface) return std::move(surface).take_error();
    HDC screen = GetDC(nullptr);
    if (!screen) return fail("GetDC(NULL) failed");
    const BOOL ok = BitBlt(surface->impl().dc, 0, 0, width, height, screen, x, y, SRCCOPY);
    ReleaseDC(nullptr, screen);
    if (!ok) return fail("BitBlt from the screen failed");
    // Makes sure the blit has reached the DIB's memory before the pixels are read.
    GdiFlush();
    const std::uint32_t* bits = surface->bits();
    return std::vector<std::uint32_t>(bits, bits + static_cast<size_t>(width) * height);
}

bool present_frame(NativeWindow window, PresentSurface& surface, const Canvas& frame, int origin_x, int origin_y) {
    const int w = surface.width(), h = surface.height();
    // A canvas smaller than the surface is refused. From a larger one only the first w x h pixels
    // are copied, read as rows of the surface's width.
    if (frame.pixels.size() < static_cast<size_t>(w) * h || !surface.bits()) return false;
    // Pending GDI work on the surface must finish before its bits are overwritten.
    GdiFlush();
    std::memcpy(surface.bits(), frame.pixels.data(), static_cast<size_t>(w) * h * sizeof(std::uint32_t));
    HDC screen = GetDC(nullptr);
    POINT origin{origin_x, origin_y};
    SIZE size{w, h};
    POINT zero{0, 0};
    // Uses per-pixel source alpha with constant alpha 255, so the canvas pixels must already be
    // premultiplied.
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    const BOOL ok = UpdateLayeredWindow(static_cast<HWND>(window), screen, &origin, &size, surface.impl().dc, &zero, 0,
                                        &blend, ULW_ALPHA);
    if (screen) ReleaseDC(nullptr, screen);
    return ok != FALSE;
}

}  // namespace nimbalo::gui
