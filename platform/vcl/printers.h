// The printer: a canvas on a printer's device context.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "graphics.h"

enum TPrinterOrientation { poPortrait, poLandscape };

class TPrinter {
 public:
  TPrinter() = default;
  ~TPrinter();
  TPrinter(const TPrinter&) = delete;
  TPrinter& operator=(const TPrinter&) = delete;

  // Prints on `dc` from now on (the print dialog's choice, or a test's
  // enhanced-metafile context). With `owned` the printer deletes it.
  // Without one, the default printer is used.
  void SetDeviceContext(HDC dc, bool owned);
  // The printer's settings for that context (the print dialog's choice), so
  // that BeginDoc can apply Orientation.
  void SetDeviceMode(const DEVMODEW* mode);

  HDC Handle() { return Dc(); }  // e.g. for GetDeviceCaps(LOGPIXELSX)
  TPrinterOrientation Orientation = poPortrait;  // applied by BeginDoc on a real printer

  std::wstring Title;  // the document's name in the print queue
  void BeginDoc();     // EInOutError when there is no printer
  void EndDoc();
  void NewPage();
  void Abort();
  bool Printing() const { return printing_; }
  int PageWidth();
  int PageHeight();
  int PageNumber() const { return page_; }
  TCanvas& Canvas() { return canvas_; }

 private:
  HDC Dc();
  bool IsPrinterDc();
  std::vector<BYTE> devMode_;  // DEVMODEW and its driver part
  HDC dc_ = nullptr;
  bool owned_ = false;
  bool printing_ = false;
  int page_ = 0;
  TCanvas canvas_;
};

// The program's one printer.
TPrinter* Printer();
