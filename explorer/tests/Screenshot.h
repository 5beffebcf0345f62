// Screenshots for a look at them: what a device context or a window shows,
// saved as a 24-bit BMP (bmp2png.py turns it into a PNG).
#pragma once

#include <windows.h>

#include <fstream>
#include <string>

namespace screenshot {

// Saves what a device context shows as a 24-bit BMP, for a look at it.
inline void SaveBmp(HDC source, int width, int height, const std::wstring& path, int left = 0, int top = 0) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  HDC mem = CreateCompatibleDC(source);
  HBITMAP bmp = CreateDIBSection(mem, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(mem, bmp);
  BitBlt(mem, 0, 0, width, height, source, left, top, SRCCOPY);
  GdiFlush();
  const DWORD stride = ((width * 3 + 3) / 4) * 4;
  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof file + sizeof info.bmiHeader;
  file.bfSize = file.bfOffBits + stride * height;
  std::ofstream out(path.c_str(), std::ios::binary);
  out.write(reinterpret_cast<const char*>(&file), sizeof file);
  out.write(reinterpret_cast<const char*>(&info.bmiHeader), sizeof info.bmiHeader);
  out.write(static_cast<const char*>(bits), stride * height);
  SelectObject(mem, old);
  DeleteObject(bmp);
  DeleteDC(mem);
}

inline void SaveWindow(HWND window, const std::wstring& path) {
  RECT r;
  GetWindowRect(window, &r);
  HDC screen = GetWindowDC(window);
  SaveBmp(screen, r.right - r.left, r.bottom - r.top, path);
  ReleaseDC(window, screen);
}

// The screen where a window lies, as the user sees it; works for the
// windows of other programs.
inline void SaveScreenOf(HWND window, const std::wstring& path) {
  RECT r;
  GetWindowRect(window, &r);
  HDC screen = GetDC(nullptr);
  SaveBmp(screen, r.right - r.left, r.bottom - r.top, path, r.left, r.top);
  ReleaseDC(nullptr, screen);
}

}  // namespace screenshot
