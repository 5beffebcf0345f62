// What a window shows, read back pixel by pixel from its device context as
// the user sees it, and kept as a BMP in the build folder for a person to
// look at.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace screen_pixels {

// 0xRRGGBB of a colour reference.
inline uint32_t Rgb(COLORREF c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }

struct Shot {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;  // 0xRRGGBB, rows from the top
  uint32_t At(int x, int y) const { return pixels[y * width + x]; }
  int Count(COLORREF c) const { return static_cast<int>(std::count(pixels.begin(), pixels.end(), Rgb(c))); }
};

// The window's client area; with a name, also kept as <build folder>/<name>.bmp.
inline Shot Take(HWND window, const std::string& name = "") {
  RECT r;
  GetClientRect(window, &r);
  Shot shot;
  shot.width = r.right;
  shot.height = r.bottom;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = shot.width;
  info.bmiHeader.biHeight = -shot.height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  HDC dc = GetDC(window), mem = CreateCompatibleDC(dc);
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(mem, bmp);
  BitBlt(mem, 0, 0, shot.width, shot.height, dc, 0, 0, SRCCOPY);
  GdiFlush();
  const auto* p = static_cast<const uint32_t*>(bits);
  for (int i = 0; i < shot.width * shot.height; ++i) shot.pixels.push_back(p[i] & 0xFFFFFF);
  const char* folder = std::getenv("BRINDLE_BINARY_DIR");
  if (!name.empty() && folder) {
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof info.bmiHeader;
    file.bfSize = file.bfOffBits + 4 * shot.width * shot.height;
    std::ofstream out(std::string(folder) + "/" + name + ".bmp", std::ios::binary);
    out.write(reinterpret_cast<const char*>(&file), sizeof file);
    out.write(reinterpret_cast<const char*>(&info.bmiHeader), sizeof info.bmiHeader);
    out.write(static_cast<const char*>(bits), 4 * shot.width * shot.height);
  }
  SelectObject(mem, old);
  DeleteObject(bmp);
  DeleteDC(mem);
  ReleaseDC(window, dc);
  return shot;
}

}  // namespace screen_pixels
