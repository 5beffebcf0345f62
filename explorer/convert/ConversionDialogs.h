// The two conversion dialogs: TXmrDlg turns the selected WAV files into voice
// files, TWavDlg the selected voice files into WAV files. Both share one
// layout and one loop over the names, 100 ms after they show; the work on
// each file is VoiceConversion's.
#pragma once

#include <string>
#include <vector>

#include "convert/VoiceConversion.h"
#include "shell/shell.h"
#include "vcl/extctrls.h"
#include "vcl/forms.h"
#include "vcl/stdctrls.h"

// Shared with the main window's conversion commands.
extern int VoiceMode;       // 0 SP, 1 HQ, 2 SHQ
extern int VoicePCMBytes;   // PCM bytes of one voice block in that mode
extern int ConvertCount;    // files the last dialog converted

class TConvertDlg : public TForm, protected dovrel::ConversionView {
 public:
  TConvertDlg(TComponent* owner, const wchar_t* className, const wchar_t* name);

  TBevel* Bevel1;
  TButton* CancelBtn;
  TPanel* Panel1;
  TGauge* Gauge;
  TStaticText* StaticText1;
  TTimer* TimerDelay;
  bool Converting = false;
  // Set by the command before the dialog shows: the PC list, whose folder
  // holds the files and which shows the new ones, and the selected names.
  TJamShellList* List = nullptr;
  std::vector<std::wstring> Names;

  void FormCreate(TObject* Sender);
  void FormShow(TObject* Sender);
  void CancelBtnClick(TObject* Sender);
  void TimerDelayTimer(TObject* Sender);

 protected:
  virtual const wchar_t* FormCaption() const = 0;
  virtual const wchar_t* SourceExtension() const = 0;  // lower case, with the dot
  virtual const char* TargetExtension() const = 0;     // without the dot
  virtual dovrel::ConvertResult ConvertOne(const std::string& ansiPath) = 0;

 private:
  void Begin(const std::wstring& text) override;
  bool Progress(int percent) override;
  bool AskOverwrite(const std::wstring& text) override;
  void Warning(const std::wstring& text) override;
  void Error(const std::wstring& text) override;
  void Busy(bool on) override;
  void ShowTarget(const std::wstring& path);

  std::wstring progressText_;
  std::vector<std::wstring> written_;
};

class TXmrDlg : public TConvertDlg {
 public:
  explicit TXmrDlg(TComponent* owner) : TConvertDlg(owner, L"TXmrDlg", L"XmrDlg") {}

 protected:
  const wchar_t* FormCaption() const override { return L"DVFﾌｧｲﾙへの変換"; }
  const wchar_t* SourceExtension() const override { return L".wav"; }
  const char* TargetExtension() const override { return "dvf"; }
  dovrel::ConvertResult ConvertOne(const std::string& ansiPath) override {
    return dovrel::ConvertWavToVoice(ansiPath, VoiceMode, *this);
  }
};

class TWavDlg : public TConvertDlg {
 public:
  explicit TWavDlg(TComponent* owner) : TConvertDlg(owner, L"TWavDlg", L"WavDlg") {}

 protected:
  const wchar_t* FormCaption() const override { return L"WAVﾌｧｲﾙへの変換"; }
  const wchar_t* SourceExtension() const override { return L".dvf"; }
  const char* TargetExtension() const override { return "wav"; }
  dovrel::ConvertResult ConvertOne(const std::string& ansiPath) override {
    return dovrel::ConvertVoiceToWav(ansiPath, *this);
  }
};

extern TXmrDlg* XmrDlg;
extern TWavDlg* WavDlg;
