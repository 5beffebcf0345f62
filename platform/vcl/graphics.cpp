/*
 * Wraps Windows GDI drawing objects. Fonts, pens and brushes create their handles lazily and drop
 * or rebuild them when their settings change. A canvas selects all three into a device context
 * before each drawing call, and puts the context's original objects back when it is given another
 * context. Bitmaps own an HBITMAP and open a memory context for their canvas on first use. Icons
 * load and draw 32 by 32 icon resources.
 */
#include "graphics.h"

#include <cmath>

COLORREF ColorToRGB(TColor c) {
  // A negative color names a system color, and its low byte is the GetSysColor index; otherwise
  // the top byte is masked off so only the RGB bytes reach GDI.
  if (c < 0) return GetSysColor(c & 0xFF);
  return static_cast<COLORREF>(c) & 0xFFFFFF;
}

// ---- TFont --------------------------------------------------------------------

namespace {
int ScreenDpi() {
  HDC dc = GetDC(nullptr);
  int dpi = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(nullptr, dc);
  // Falls back to 96 when the screen context reports no vertical resolution.
  return dpi > 0 ? dpi : 96;
}
}  // namespace

// The height is negative, so GDI matches the character height rather than the cell height; at 96
// dpi, -11 gives Size() = -lround(-11 * 72 / 96) = -lround(-8.25) = 8 points.
TFont::TFont() : name_(L"MS Sans Serif"), height_(-11) {}

TFont::~TFont() {
  if (handle_) DeleteObject(handle_);
}

void TFont::Assign(const TFont& other) {
  // Every paint assigns the control's font to its canvas: the same font
  // keeps its handle, which is costly to make and to select anew.
  if (name_ == other.name_ && height_ == other.height_ && style_ == other.style_ && color_ == other.color_ &&
      charset_ == other.charset_ && pixelsPerInch_ == other.pixelsPerInch_)
    return;
  name_ = other.name_;
  // A screen font given to a printer keeps its size in points.
  height_ = PixelsPerInch() == other.PixelsPerInch() ? other.height_
                                                     : -MulDiv(other.Size(), PixelsPerInch(), 72);
  style_ = other.style_;
  color_ = other.color_;
  charset_ = other.charset_;
  Changed();
}

void TFont::SetName(const std::wstring& name) {
  if (name == name_) return;
  name_ = name;
  Changed();
}

// Zero or less means the screen, whose resolution is read anew on each call.
int TFont::PixelsPerInch() const { return pixelsPerInch_ > 0 ? pixelsPerInch_ : ScreenDpi(); }

int TFont::Size() const { return -static_cast<int>(std::lround(height_ * 72.0 / PixelsPerInch())); }

// Example: 10 points at 96 dpi gives -MulDiv(10, 96, 72) = -13, as MulDiv rounds 13.33.
void TFont::SetSize(int points) { SetHeight(-MulDiv(points, PixelsPerInch(), 72)); }

void TFont::SetHeight(int height) {
  if (height == height_) return;
  height_ = height;
  Changed();
}

void TFont::SetStyle(TFontStyles style) {
  if (style == style_) return;
  style_ = style;
  Changed();
}

void TFont::SetColor(TColor color) {
  if (color == color_) return;
  color_ = color;
  Changed();
}

void TFont::SetCharset(int charset) {
  if (charset == charset_) return;
  charset_ = charset;
  Changed();
}

// Every setter that changes a value ends here; dropping the handle makes the next Handle() build
// one from the new settings, and OnChange lets the owner react.
void TFont::Changed() {
  if (handle_) {
    DeleteObject(handle_);
    handle_ = nullptr;
  }
  if (OnChange) OnChange();
}

HFONT TFont::Handle() {
  if (!handle_) {
    LOGFONTW lf{};
    lf.lfHeight = height_;
    lf.lfWeight = (style_ & fsBold) ? FW_BOLD : FW_NORMAL;
    lf.lfItalic = (style_ & fsItalic) != 0;
    lf.lfUnderline = (style_ & fsUnderline) != 0;
    lf.lfStrikeOut = (style_ & fsStrikeOut) != 0;
    lf.lfCharSet = static_cast<BYTE>(charset_);
    lf.lfQuality = DEFAULT_QUALITY;
    // lstrcpynW cuts a longer name to LF_FACESIZE - 1 characters and always terminates it.
    lstrcpynW(lf.lfFaceName, name_.c_str(), LF_FACESIZE);
    handle_ = CreateFontIndirectW(&lf);
  }
  return handle_;
}

// ---- Pen and brush -----------------------------------------------------------------

TPen::~TPen() {
  if (handle_) DeleteObject(handle_);
}

HPEN TPen::Handle() {
  // The pen's fields are public and report no change, so the handle is compared with the values it
  // was made from and rebuilt when any of them differ.
  if (handle_ && (hColor_ != Color || hWidth_ != Width || hStyle_ != Style)) {
    DeleteObject(handle_);
    handle_ = nullptr;
  }
  if (!handle_) {
    handle_ = CreatePen(Style, Width, ColorToRGB(Color));
    hColor_ = Color;
    hWidth_ = Width;
    hStyle_ = Style;
  }
  return handle_;
}

TBrush::~TBrush() {
  if (handle_) DeleteObject(handle_);
}

HBRUSH TBrush::Handle() {
  // The stock null brush is answered without touching handle_, so it is never deleted and a solid
  // handle made earlier stays for later; only the color is tracked, as every other style gets a
  // solid brush.
  if (Style == bsClear) return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
  if (handle_ && hColor_ != Color) {
    DeleteObject(handle_);
    handle_ = nullptr;
  }
  if (!handle_) {
    handle_ = CreateSolidBrush(ColorToRGB(Color));
    hColor_ = Color;
  }
  return handle_;
}

// ---- TCanvas -------------------------------------------------------------------------

TCanvas::~TCanvas() { SetHandle(nullptr); }

namespace {
// Selects the object unless the context holds it already, and answers the
// one it held. Drawing calls Select before every operation, and selecting a
// font into a window's context is costly on some systems even when it is
// the same font.
HGDIOBJ SelectIfNew(HDC dc, UINT kind, HGDIOBJ object) {
  HGDIOBJ current = GetCurrentObject(dc, kind);
  if (current != object) SelectObject(dc, object);
  return current;
}
}  // namespace

void TCanvas::SetHandle(HDC dc) {
  // oldPen_ is set only by the first Select, so a context that was never drawn on is handed back
  // untouched; restoring its own objects lets the canvas's pen, brush and font be deleted while
  // the context lives on.
  if (dc_ && oldPen_) {
    SelectIfNew(dc_, OBJ_PEN, oldPen_);
    SelectIfNew(dc_, OBJ_BRUSH, oldBrush_);
    SelectIfNew(dc_, OBJ_FONT, oldFont_);
  }
  oldPen_ = oldBrush_ = oldFont_ = nullptr;
  dc_ = dc;
}

void TCanvas::Select() {
  HGDIOBJ p = SelectIfNew(dc_, OBJ_PEN, Pen.Handle());
  HGDIOBJ b = SelectIfNew(dc_, OBJ_BRUSH, Brush.Handle());
  HGDIOBJ f = SelectIfNew(dc_, OBJ_FONT, Font.Handle());
  // Only the first Select on a context records what it held; later calls would answer the canvas's
  // own objects.
  if (!oldPen_) {
    oldPen_ = p;
    oldBrush_ = b;
    oldFont_ = f;
  }
  // Text and background colors are not part of the selected objects, so they are set on every
  // call.
  SetTextColor(dc_, ColorToRGB(Font.Color()));
  SetBkColor(dc_, ColorToRGB(Brush.Color));
  SetBkMode(dc_, Brush.Style == bsClear ? TRANSPARENT : OPAQUE);
}

// The current position does not depend on the pen, brush or font, so nothing is selected.
void TCanvas::MoveTo(int x, int y) { MoveToEx(dc_, x, y, nullptr); }

void TCanvas::LineTo(int x, int y) {
  Select();
  ::LineTo(dc_, x, y);
}

void TCanvas::Rectangle(int x1, int y1, int x2, int y2) {
  Select();
  ::Rectangle(dc_, x1, y1, x2, y2);
}

void TCanvas::Ellipse(int x1, int y1, int x2, int y2) {
  Select();
  ::Ellipse(dc_, x1, y1, x2, y2);
}

void TCanvas::FillRect(const RECT& r) {
  Select();
  ::FillRect(dc_, &r, Brush.Handle());
}

void TCanvas::FrameRect(const RECT& r) {
  Select();
  ::FrameRect(dc_, &r, Brush.Handle());
}

void TCanvas::Polygon(const POINT* points, int count) {
  Select();
  ::Polygon(dc_, points, count);
}

void TCanvas::TextOut(int x, int y, const std::wstring& text) {
  Select();
  ExtTextOutW(dc_, x, y, 0, nullptr, text.c_str(), static_cast<UINT>(text.size()), nullptr);
}

void TCanvas::TextRect(const RECT& r, int x, int y, const std::wstring& text) {
  Select();
  // ETO_CLIPPED keeps the text inside r; unless the brush is clear, ETO_OPAQUE also fills r with
  // the brush color.
  UINT opts = ETO_CLIPPED | (Brush.Style == bsClear ? 0 : ETO_OPAQUE);
  ExtTextOutW(dc_, x, y, opts, &r, text.c_str(), static_cast<UINT>(text.size()), nullptr);
}

int TCanvas::TextWidth(const std::wstring& text) {
  Select();
  SIZE s{};
  GetTextExtentPoint32W(dc_, text.c_str(), static_cast<int>(text.size()), &s);
  return s.cx;
}

int TCanvas::TextHeight(const std::wstring& text) {
  Select();
  SIZE s{};
  // An empty string is measured as "W", so the answer is still one line's height rather than zero.
  GetTextExtentPoint32W(dc_, text.empty() ? L"W" : text.c_str(), text.empty() ? 1 : static_cast<int>(text.size()), &s);
  return s.cy;
}

void TCanvas::SetPixel(int x, int y, TColor c) { ::SetPixel(dc_, x, y, ColorToRGB(c)); }

// Drawing at the bitmap's own size, so StretchDraw copies it unscaled.
void TCanvas::Draw(int x, int y, TBitmap& bitmap) {
  RECT r{x, y, x + bitmap.Width(), y + bitmap.Height()};
  StretchDraw(r, bitmap);
}

void TCanvas::StretchDraw(const RECT& r, TBitmap& bitmap) {
  if (bitmap.Empty()) return;
  HDC src = bitmap.Canvas().Handle();
  int w = r.right - r.left, h = r.bottom - r.top;
  if (bitmap.Transparent) {
    // Without a transparent color, the pixel at x 0 in the last row is the key.
    TColor key = bitmap.TransparentColor == clNone ? bitmap.Pixel(0, bitmap.Height() - 1) : bitmap.TransparentColor;
    TransparentBlt(dc_, r.left, r.top, w, h, src, 0, 0, bitmap.Width(), bitmap.Height(), ColorToRGB(key));
  } else {
    // COLORONCOLOR drops the rows and columns lost when shrinking instead of blending them.
    SetStretchBltMode(dc_, COLORONCOLOR);
    StretchBlt(dc_, r.left, r.top, w, h, src, 0, 0, bitmap.Width(), bitmap.Height(), SRCCOPY);
  }
}

void TCanvas::CopyRect(const RECT& dest, TCanvas& source, const RECT& src) {
  StretchBlt(dc_, dest.left, dest.top, dest.right - dest.left, dest.bottom - dest.top, source.Handle(), src.left,
             src.top, src.right - src.left, src.bottom - src.top, SRCCOPY);
}

// ---- TBitmap ------------------------------------------------------------------------------

TBitmap::~TBitmap() {
  // The bitmap must leave the memory context first, as GDI will not delete a bitmap that is still
  // selected.
  ReleaseCanvas();
  if (handle_) DeleteObject(handle_);
}

void TBitmap::ReleaseCanvas() {
  if (canvas_) {
    canvas_->SetHandle(nullptr);
    delete canvas_;
    canvas_ = nullptr;
  }
  if (memDC_) {
    SelectObject(memDC_, oldBitmap_);
    DeleteDC(memDC_);
    memDC_ = nullptr;
  }
}

// Take owns the given handle; the canvas goes first because its context holds the old bitmap, and
// a null or unreadable handle leaves the size 0 by 0.
void TBitmap::Take(HBITMAP bmp) {
  ReleaseCanvas();
  if (handle_) DeleteObject(handle_);
  handle_ = bmp;
  width_ = height_ = 0;
  BITMAP info{};
  if (bmp && GetObjectW(bmp, sizeof info, &info)) {
    width_ = info.bmWidth;
    height_ = info.bmHeight;
  }
}

void TBitmap::LoadFromResourceName(HINSTANCE instance, const std::wstring& name) {
  // LR_CREATEDIBSECTION keeps the image's own pixel format instead of converting it to the
  // screen's.
  HBITMAP bmp = static_cast<HBITMAP>(LoadImageW(instance, name.c_str(), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  if (!bmp) throw EOSError(L"Bitmap resource \"" + name + L"\" not found");
  Take(bmp);
}

void TBitmap::LoadFromFile(const std::wstring& fileName) {
  HBITMAP bmp = static_cast<HBITMAP>(LoadImageW(nullptr, fileName.c_str(), IMAGE_BITMAP, 0, 0,
                                                LR_LOADFROMFILE | LR_CREATEDIBSECTION));
  if (!bmp) throw EInOutError(L"Cannot load bitmap \"" + fileName + L"\"");
  Take(bmp);
}

void TBitmap::SetSize(int width, int height) {
  HDC screen = GetDC(nullptr);
  // Made compatible with the screen, not with a memory context, whose default bitmap would give a
  // monochrome one.
  HBITMAP bmp = CreateCompatibleBitmap(screen, width, height);
  ReleaseDC(nullptr, screen);
  Take(bmp);
}

void TBitmap::Assign(const TBitmap& other) {
  // Each bitmap gets its own copy, so each can delete its handle.
  Take(other.handle_ ? static_cast<HBITMAP>(CopyImage(other.handle_, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION))
                     : nullptr);
  Transparent = other.Transparent;
  TransparentColor = other.TransparentColor;
}

TCanvas& TBitmap::Canvas() {
  if (!canvas_) {
    canvas_ = new TCanvas;
    memDC_ = CreateCompatibleDC(nullptr);
    oldBitmap_ = handle_ ? SelectObject(memDC_, handle_) : nullptr;
    canvas_->SetHandle(memDC_);
  }
  return *canvas_;
}

TColor TBitmap::Pixel(int x, int y) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return clNone;
  // Reads through the canvas, which opens the memory context on first use.
  return static_cast<TColor>(GetPixel(Canvas().Handle(), x, y));
}

// ---- TIcon ---------------------------------------------------------------------------------

TIcon::~TIcon() {
  if (handle_) DestroyIcon(handle_);
}

void TIcon::LoadFromResourceName(HINSTANCE instance, const std::wstring& name) {
  // Loaded at 32 by 32, the size Draw uses.
  HICON icon = static_cast<HICON>(LoadImageW(instance, name.c_str(), IMAGE_ICON, 32, 32, LR_DEFAULTCOLOR));
  if (!icon) throw EOSError(L"Icon resource \"" + name + L"\" not found");
  if (handle_) DestroyIcon(handle_);
  handle_ = icon;
}

void TIcon::Draw(HDC dc, int x, int y) const {
  if (handle_) DrawIconEx(dc, x, y, handle_, 32, 32, 0, nullptr, DI_NORMAL);
}
