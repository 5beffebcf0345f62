// The MPEG decoder binding: Ambrel32 loaded at run time from the program's
// own folder, its 24 functions bound through one table; the file tests; the
// decoder object TMMMpeg and the chain's MPEG source TMMMPEGFile.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "mmtools/mmobject.h"
#include "mpegaudio.h"

// The bound functions, in binding order.
struct TMpegLibrary {
  PFN_mpeg_Version Version;
  PFN_mpeg_Init Init;
  PFN_mpeg_Done Done;
  PFN_mpeg_SetDecodeCallback SetDecodeCallback;
  PFN_mpeg_Clear Clear;
  PFN_mpeg_SetTrailingHeader SetTrailingHeader;
  PFN_mpeg_SetFileOffset SetFileOffset;
  PFN_mpeg_SetExactPosition SetExactPosition;
  PFN_mpeg_SetFileName SetFileName;
  PFN_mpeg_GetFileName GetFileName;
  PFN_mpeg_GetEmpty GetEmpty;
  PFN_mpeg_GetFileInfo GetFileInfo;
  PFN_mpeg_SetChannelMode SetChannelMode;
  PFN_mpeg_GetChannelMode GetChannelMode;
  PFN_mpeg_SetPosition SetPosition;
  PFN_mpeg_GetPosition GetPosition;
  PFN_mpeg_OpenFile OpenFile;
  PFN_mpeg_CloseFile CloseFile;
  PFN_mpeg_ResetFile ResetFile;
  PFN_mpeg_ReadDataBytes ReadDataBytes;
  PFN_mpeg_GetDone GetDone;
  PFN_mpeg_ScanFile ScanFile;
  PFN_mpeg_ReadID3Tag ReadID3Tag;
  PFN_mpeg_GetErrorText GetErrorText;
};

extern const wchar_t* const kMpegErrLoad;     // "Unable to load AMBREL32.DLL"
extern const wchar_t* const kMpegErrVersion;  // "Invalid Mpeg Decoder DLL version"

// True when the library is loaded and every name is bound; the first call
// loads it (showing an error dialog when it cannot), later calls after a
// failure try again.
bool LoadMpegLibrary();
const TMpegLibrary& MpegLibrary();  // valid once LoadMpegLibrary answered true

// The file tests; they never raise.
bool CheckMpegFile(const std::wstring& fileName);
bool ReadMpegFileInfo(const std::wstring& fileName, TMpegFileInfo& info);
// Its format alone (version, layer, rates, bit rate, mode; the counts may be
// estimates): a variable file whose head has no counts is not walked.
bool ReadMpegFileFormat(const std::wstring& fileName, TMpegFileInfo& info);

enum TMpegVersion { v2LSF = 0, v1 = 1 };

// One decoder handle and the information of its file.
class TMMMpeg : public TMMObject {
 public:
  TMMMpeg();
  ~TMMMpeg() override;
  void Assign(TObject* source) override;

  int32_t TrailingHeader() const { return trailingHeader_; }
  void SetTrailingHeader(int32_t bytes);
  std::wstring FileName() const;
  void SetFileName(const std::wstring& name);
  TMpegVersion Version() const;
  int32_t Layer() const { return Empty() ? 0 : info_.Layer; }
  int Mode() const { return Empty() ? int(smStereo) : int(info_.Mode); }
  int32_t BitRate() const { return Empty() ? 0 : info_.BitRate; }
  int32_t SampleRate() const { return Empty() ? 0 : info_.SampleRate; }
  int32_t PlayBackRate() const { return Empty() ? 0 : info_.PlayBackRate; }
  int32_t Frames() const { return Empty() ? 0 : info_.Frames; }
  int32_t Time() const { return Empty() ? 0 : info_.Time; }
  TChannelMode ChannelMode() const;
  void SetChannelMode(TChannelMode mode);
  bool Exactposition() const { return exactPosition_; }
  void SetExactposition(bool exact);

  bool Empty() const;
  bool Done() const;
  int32_t FrameTime() const;
  int32_t BytesPerFrame() const;
  const TMMWaveFormat* PWaveFormat() const { return Empty() ? nullptr : &waveFormat_; }
  int32_t Position() const;
  void SetPosition(int32_t frame);
  bool IsOpen() const { return open_; }
  void OpenFile();
  void CloseFile();
  void ResetFile();
  int32_t ReadData(void* buffer, int32_t count);
  void Clear();
  std::wstring ErrorText(int32_t code) const;

  void Changed() override;

 private:
  friend void MPEG_CALL MpegNotifyProc(HMPEG handle, void* data);
  void Check(int32_t result, const std::wstring& suffix = L"") const;
  void UpdateWaveFormat();

  HMPEG handle_ = nullptr;
  int32_t trailingHeader_ = 0;
  bool exactPosition_ = false;
  TMpegFileInfo info_{};
  TMMWaveFormat waveFormat_{};
  bool open_ = false;
  std::unique_ptr<EMMMpegError> pendingError_;  // raised inside the notify call-back
};

// The MPEG source of the chain.
class TMMMPEGFile : public TMMDSPComponent {
 public:
  explicit TMMMPEGFile(TComponent* owner);
  ~TMMMPEGFile() override;

  TMMMpeg* Mpeg() const { return mpeg_.get(); }
  void Assign(TMMMPEGFile* source);
  TNotifyEvent OnChange;

  // Forwarded to the decoder object.
  std::wstring FileName() const { return mpeg_->FileName(); }
  void SetFileName(const std::wstring& name) { mpeg_->SetFileName(name); }
  int32_t TrailingHeader() const { return mpeg_->TrailingHeader(); }
  void SetTrailingHeader(int32_t bytes) { mpeg_->SetTrailingHeader(bytes); }
  TMpegVersion Version() const { return mpeg_->Version(); }
  int32_t Layer() const { return mpeg_->Layer(); }
  int Mode() const { return mpeg_->Mode(); }
  int32_t BitRate() const { return mpeg_->BitRate(); }
  int32_t SampleRate() const { return mpeg_->SampleRate(); }
  int32_t PlayBackRate() const { return mpeg_->PlayBackRate(); }
  int32_t Frames() const { return mpeg_->Frames(); }
  int32_t Time() const { return mpeg_->Time(); }
  TChannelMode ChannelMode() const { return mpeg_->ChannelMode(); }
  void SetChannelMode(TChannelMode mode) { mpeg_->SetChannelMode(mode); }
  bool Exactposition() const { return mpeg_->Exactposition(); }
  void SetExactposition(bool exact) { mpeg_->SetExactposition(exact); }
  bool Empty() const { return mpeg_->Empty(); }
  int32_t FrameTime() const { return mpeg_->FrameTime(); }
  int32_t Position() const { return mpeg_->Position(); }
  void SetPosition(int32_t frame) { mpeg_->SetPosition(frame); }
  void Clear() { mpeg_->Clear(); }

  void Opened() override;
  void Closed() override;
  void Started() override;
  void Stopped() override;
  void BufferLoad(TMMBuffer& buffer, bool& more) override;

 private:
  void MpegChanged(TObject* sender);
  void DoChange() {
    if (OnChange) OnChange(this);
  }

  std::unique_ptr<TMMMpeg> mpeg_;
  int32_t savedPosition_ = 0;
  bool open_ = false, started_ = false;
};
