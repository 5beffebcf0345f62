#include "printers.h"

#include <winspool.h>

#include <vector>

TPrinter* Printer() {
  static TPrinter printer;
  return &printer;
}

TPrinter::~TPrinter() { SetDeviceContext(nullptr, false); }

void TPrinter::SetDeviceContext(HDC dc, bool owned) {
  canvas_.SetHandle(nullptr);
  if (dc_ && owned_) DeleteDC(dc_);
  dc_ = dc;
  owned_ = owned;
  devMode_.clear();
}

void TPrinter::SetDeviceMode(const DEVMODEW* mode) {
  devMode_.clear();
  if (mode) {
    const BYTE* p = reinterpret_cast<const BYTE*>(mode);
    devMode_.assign(p, p + mode->dmSize + mode->dmDriverExtra);
  }
}

HDC TPrinter::Dc() {
  if (!dc_) {
    DWORD n = 0;
    GetDefaultPrinterW(nullptr, &n);
    std::vector<wchar_t> name(n + 1, L'\0');
    if (n && GetDefaultPrinterW(name.data(), &n)) {
      HDC dc = CreateDCW(L"WINSPOOL", name.data(), nullptr, nullptr);
      if (dc) SetDeviceContext(dc, true);
      HANDLE printer = nullptr;
      if (dc && OpenPrinterW(name.data(), &printer, nullptr)) {
        LONG size = DocumentPropertiesW(nullptr, printer, name.data(), nullptr, nullptr, 0);
        if (size > 0) {
          std::vector<BYTE> mode(size);
          if (DocumentPropertiesW(nullptr, printer, name.data(), reinterpret_cast<DEVMODEW*>(mode.data()), nullptr,
                                  DM_OUT_BUFFER) == IDOK)
            devMode_ = mode;
        }
        ClosePrinter(printer);
      }
    }
  }
  if (!dc_) throw EInOutError(L"There is no default printer currently selected");
  return dc_;
}

bool TPrinter::IsPrinterDc() { return GetDeviceCaps(Dc(), TECHNOLOGY) == DT_RASPRINTER; }

void TPrinter::BeginDoc() {
  if (printing_) throw EInOutError(L"Printing in progress");
  HDC dc = Dc();
  if (IsPrinterDc()) {
    if (!devMode_.empty()) {
      auto* mode = reinterpret_cast<DEVMODEW*>(devMode_.data());
      mode->dmFields |= DM_ORIENTATION;
      mode->dmOrientation = Orientation == poLandscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
      ResetDCW(dc, mode);
    }
    DOCINFOW di{};
    di.cbSize = sizeof di;
    di.lpszDocName = Title.c_str();
    if (StartDocW(dc, &di) <= 0 || StartPage(dc) <= 0) throw EInOutError(L"Printing could not start");
  }
  printing_ = true;
  page_ = 1;
  canvas_.SetHandle(dc);
  // Font sizes in points come out at that size on paper.
  canvas_.Font.SetPixelsPerInch(GetDeviceCaps(dc, LOGPIXELSY));
}

void TPrinter::NewPage() {
  if (!printing_) return;
  if (IsPrinterDc()) {
    EndPage(dc_);
    StartPage(dc_);
  }
  ++page_;
}

void TPrinter::EndDoc() {
  if (!printing_) return;
  canvas_.SetHandle(nullptr);
  if (IsPrinterDc()) {
    EndPage(dc_);
    ::EndDoc(dc_);
  }
  printing_ = false;
}

void TPrinter::Abort() {
  if (!printing_) return;
  canvas_.SetHandle(nullptr);
  if (IsPrinterDc()) AbortDoc(dc_);
  printing_ = false;
}

int TPrinter::PageWidth() { return GetDeviceCaps(Dc(), HORZRES); }
int TPrinter::PageHeight() { return GetDeviceCaps(Dc(), VERTRES); }
