// The display controls on a real form: values, the digits' carry, meters and
// spectrum fed by the connector, and what the window shows (read back from
// the screen, and kept as a picture for a look).
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cmath>
#include <fstream>

#include "mmtools/mmdisplay.h"
#include "vcl/forms.h"

namespace {

class TDisplayForm : public TForm {
 public:
  explicit TDisplayForm(TComponent* owner) : TForm(owner, L"TDisplayForm") {
    SetBounds(0, 0, 320, 120);
    ss2 = Place(new TMMLEDDigit(this), 10);
    ss1 = Place(new TMMLEDDigit(this), 24);
    ss1->NextDigit = ss2;
    rate = Place(new TMMLEDPanel(this), 40);
    rate->NumDigits = 2;
    mode = Place(new TMMLEDMode(this), 80);
    level = Place(new TMMLevel(this), 130);
    level->Channel = 1;
    spectrum = Place(new TMMSpectrum(this), 240);
  }
  template <class T>
  T* Place(T* c, int x) {
    c->SetParent(this);
    c->SetBounds(x, 10, c->Width(), c->Height());
    return c;
  }
  TMMLEDDigit *ss1, *ss2;
  TMMLEDPanel* rate;
  TMMLEDMode* mode;
  TMMLevel* level;
  TMMSpectrum* spectrum;
};

// Keeps what the form shows as a bitmap file in the build folder, for a look.
void SavePicture(HWND wnd, const std::string& name) {
  const char* dir = std::getenv("BRINDLE_BINARY_DIR");
  if (!dir) return;
  RECT r;
  GetClientRect(wnd, &r);
  HDC dc = GetDC(wnd), mem = CreateCompatibleDC(dc);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = r.right;
  bi.bmiHeader.biHeight = r.bottom;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(mem, bmp);
  BitBlt(mem, 0, 0, r.right, r.bottom, dc, 0, 0, SRCCOPY);
  GdiFlush();
  const DWORD stride = (DWORD(r.right) * 3 + 3) & ~3u, size = stride * DWORD(r.bottom);
  BITMAPFILEHEADER fh{};
  fh.bfType = 0x4D42;
  fh.bfOffBits = sizeof fh + sizeof bi.bmiHeader;
  fh.bfSize = fh.bfOffBits + size;
  std::ofstream out(std::string(dir) + "/" + name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(&fh), sizeof fh);
  out.write(reinterpret_cast<const char*>(&bi.bmiHeader), sizeof bi.bmiHeader);
  out.write(static_cast<const char*>(bits), size);
  SelectObject(mem, old);
  DeleteObject(bmp);
  DeleteDC(mem);
  ReleaseDC(wnd, dc);
}

void Pump(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    Sleep(10);
  }
}

TEST(Displays, ValuesAndWhatTheyShow) {
  Application->Initialize();
  TDisplayForm* form = NewForm<TDisplayForm>(Application);
  form->Show();

  form->ss1->SetValue(47);
  EXPECT_EQ(form->ss1->Value(), 7);
  EXPECT_EQ(form->ss2->Value(), 4);
  form->rate->SetValue(8);
  EXPECT_EQ(form->rate->Text(), L" 8");
  form->rate->SetValue(441);
  EXPECT_EQ(form->rate->Text(), L"41");
  form->mode->SetMode(lmMono);

  // The right channel's level and the spectrum from played buffers.
  TMMConnector connector(nullptr);
  TMMWaveFormat f{1, 2, 44100, 176400, 4, 16, 0};
  connector.SetPWaveFormat(&f);
  form->level->Attach(&connector);
  form->spectrum->Attach(&connector);
  std::vector<uint8_t> data;
  for (int n = 0; n < 256; ++n) {
    int16_t l = 0, r = int16_t(std::lround(16384 * std::sin(2 * 3.14159265358979323846 * 5512.5 * n / 44100)));
    for (int16_t v : {l, r}) {
      data.push_back(uint8_t(v));
      data.push_back(uint8_t(uint16_t(v) >> 8));
    }
  }
  TMMBuffer b;
  b.Data = data.data();
  b.Capacity = b.Count = int32_t(data.size());
  connector.BufferReady(b);
  EXPECT_EQ(form->level->Value(), 90);  // -6 dB on a meter from -60 dB
  ASSERT_EQ(form->spectrum->Values().size(), 32u);
  EXPECT_GT(form->spectrum->Values()[8], 50);

  UpdateWindow(form->Handle());
  Pump(300);
  SavePicture(form->Handle(), "mmtools-displays.bmp");
  HDC dc = GetDC(form->Handle());
  // The digit 7 lights its top segment; the bar is lit at its start.
  EXPECT_EQ(GetPixel(dc, 24 + 6, 10 + 2), COLORREF(ColorToRGB(clAqua)));
  EXPECT_EQ(GetPixel(dc, 130 + 2, 10 + 4), COLORREF(ColorToRGB(clLime)));
  // The mono lamp lit, the stereo lamp dark.
  EXPECT_EQ(GetPixel(dc, 80 + 5, 10 + 5), COLORREF(ColorToRGB(clAqua)));
  EXPECT_NE(GetPixel(dc, 80 + 30, 10 + 5), COLORREF(ColorToRGB(clAqua)));
  ReleaseDC(form->Handle(), dc);

  form->ss1->SetEnabled(false);  // dark digits
  UpdateWindow(form->Handle());
  Pump(100);
  dc = GetDC(form->Handle());
  EXPECT_NE(GetPixel(dc, 24 + 6, 10 + 2), COLORREF(ColorToRGB(clAqua)));
  ReleaseDC(form->Handle(), dc);
  Free(form);
}

}  // namespace
