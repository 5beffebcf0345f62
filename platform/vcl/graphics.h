// Colours, fonts, pens, brushes, the canvas and bitmaps over GDI.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "classes.h"

// A colour: $00BBGGRR, or a system colour (high bit set, COLOR_xxx below).
using TColor = int;
constexpr TColor clBlack = 0x000000, clMaroon = 0x000080, clGreen = 0x008000, clOlive = 0x008080,
                 clNavy = 0x800000, clPurple = 0x800080, clTeal = 0x808000, clGray = 0x808080,
                 clSilver = 0xC0C0C0, clRed = 0x0000FF, clLime = 0x00FF00, clYellow = 0x00FFFF,
                 clBlue = 0xFF0000, clFuchsia = 0xFF00FF, clAqua = 0xFFFF00, clWhite = 0xFFFFFF;
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor SystemColor(int index) { return static_cast<TColor>(0x80000000u | static_cast<unsigned>(index)); }
constexpr TColor clBtnFace = SystemColor(COLOR_BTNFACE), clWindow = SystemColor(COLOR_WINDOW),
                 clWindowText = SystemColor(COLOR_WINDOWTEXT), clBtnText = SystemColor(COLOR_BTNTEXT),
                 clBtnShadow = SystemColor(COLOR_BTNSHADOW), clBtnHighlight = SystemColor(COLOR_BTNHIGHLIGHT),
                 clHighlight = SystemColor(COLOR_HIGHLIGHT), clHighlightText = SystemColor(COLOR_HIGHLIGHTTEXT),
                 clGrayText = SystemColor(COLOR_GRAYTEXT), clInfoBk = SystemColor(COLOR_INFOBK);
COLORREF ColorToRGB(TColor c);

enum TFontStyle { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = unsigned;

// A font description; Handle() makes the GDI font on demand. OnChange tells
// the control that uses it.
class TFont {
 public:
  TFont();
  ~TFont();
  TFont(const TFont&) = delete;
  TFont& operator=(const TFont&) = delete;
  void Assign(const TFont& other);

  const std::wstring& Name() const { return name_; }
  void SetName(const std::wstring& name);
  int Size() const;  // points
  void SetSize(int points);
  // The resolution that sizes in points are converted at: the screen's,
  // unless the font is a printer's (its canvas sets the printer's).
  int PixelsPerInch() const;
  void SetPixelsPerInch(int dpi) { pixelsPerInch_ = dpi; }
  int Height() const { return height_; }  // pixels; negative: character height
  void SetHeight(int height);
  TFontStyles Style() const { return style_; }
  void SetStyle(TFontStyles style);
  TColor Color() const { return color_; }
  void SetColor(TColor color);
  int Charset() const { return charset_; }
  void SetCharset(int charset);

  HFONT Handle();
  std::function<void()> OnChange;

 private:
  void Changed();
  std::wstring name_;
  int height_;
  TFontStyles style_ = 0;
  TColor color_ = clWindowText;
  int charset_ = DEFAULT_CHARSET;
  int pixelsPerInch_ = 0;  // 0: the screen's
  HFONT handle_ = nullptr;
};

enum TPenStyle { psSolid = PS_SOLID, psDash = PS_DASH, psDot = PS_DOT, psClear = PS_NULL };
enum TBrushStyle { bsSolid, bsClear };

class TPen {
 public:
  ~TPen();
  TColor Color = clBlack;
  int Width = 1;
  TPenStyle Style = psSolid;
  HPEN Handle();  // rebuilt when a field changed

 private:
  HPEN handle_ = nullptr;
  TColor hColor_ = 0;
  int hWidth_ = 0;
  TPenStyle hStyle_ = psSolid;
};

class TBrush {
 public:
  ~TBrush();
  TColor Color = clWhite;
  TBrushStyle Style = bsSolid;
  HBRUSH Handle();

 private:
  HBRUSH handle_ = nullptr;
  TColor hColor_ = 0;
};

class TBitmap;

// Drawing on a device context. Controls hand their canvas to Paint with the
// context already selected; a canvas can also wrap any context (printing,
// metafiles) through SetHandle.
class TCanvas {
 public:
  TCanvas() = default;
  ~TCanvas();
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  HDC Handle() const { return dc_; }
  void SetHandle(HDC dc);  // nullptr releases the objects selected into the old one

  TPen Pen;
  TBrush Brush;
  TFont Font;

  void MoveTo(int x, int y);
  void LineTo(int x, int y);
  void Rectangle(int x1, int y1, int x2, int y2);
  void Ellipse(int x1, int y1, int x2, int y2);
  void FillRect(const RECT& r);
  void FrameRect(const RECT& r);
  void Polygon(const POINT* points, int count);
  void TextOut(int x, int y, const std::wstring& text);
  void TextRect(const RECT& r, int x, int y, const std::wstring& text);
  int TextWidth(const std::wstring& text);
  int TextHeight(const std::wstring& text);
  void SetPixel(int x, int y, TColor c);
  void Draw(int x, int y, TBitmap& bitmap);  // honours the bitmap's Transparent
  void StretchDraw(const RECT& r, TBitmap& bitmap);
  void CopyRect(const RECT& dest, TCanvas& source, const RECT& src);

 private:
  void Select();  // pen, brush and font into the context
  HDC dc_ = nullptr;
  HGDIOBJ oldPen_ = nullptr, oldBrush_ = nullptr, oldFont_ = nullptr;
};

// A device-dependent bitmap with a memory canvas.
class TBitmap {
 public:
  TBitmap() = default;
  ~TBitmap();
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;

  // From the program's bitmap resources (RT_BITMAP) by name.
  void LoadFromResourceName(HINSTANCE instance, const std::wstring& name);
  void LoadFromFile(const std::wstring& fileName);  // .bmp
  void Assign(const TBitmap& other);
  void SetSize(int width, int height);

  int Width() const { return width_; }
  int Height() const { return height_; }
  bool Empty() const { return !handle_; }
  HBITMAP Handle() const { return handle_; }
  TCanvas& Canvas();

  bool Transparent = false;
  TColor TransparentColor = clNone;  // clNone: the lower-left pixel

  // The colour of the pixel, or clNone outside the bitmap.
  TColor Pixel(int x, int y);

 private:
  void Take(HBITMAP bmp);
  void ReleaseCanvas();
  HBITMAP handle_ = nullptr;
  int width_ = 0, height_ = 0;
  HDC memDC_ = nullptr;
  HGDIOBJ oldBitmap_ = nullptr;
  TCanvas* canvas_ = nullptr;
};

// An icon of the program's resources: pictures that carry their own mask,
// so that they are always drawn with their transparent parts.
class TIcon {
 public:
  TIcon() = default;
  ~TIcon();
  TIcon(const TIcon&) = delete;
  TIcon& operator=(const TIcon&) = delete;

  // The icon resource (RT_GROUP_ICON) by name, in its 32 x 32 image.
  void LoadFromResourceName(HINSTANCE instance, const std::wstring& name);
  int Width() const { return Empty() ? 0 : 32; }
  int Height() const { return Empty() ? 0 : 32; }
  bool Empty() const { return !handle_; }
  HICON Handle() const { return handle_; }
  void Draw(HDC dc, int x, int y) const;

 private:
  HICON handle_ = nullptr;
};
