// The CD audio source of the chain: TMMCDReader lists the PC's CD drives
// through MMCDDA32, reads a disc's table of contents and copies a range of
// 2352-byte audio sectors as 44100 Hz 16-bit stereo PCM into the chain.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "mmcdda32.h"
#include "mmtools/mmcdatyp.h"
#include "mmtools/mmobject.h"

class EMMCDDAError : public EMMError { using EMMError::EMMError; };

// MMCDDA32's 34 functions, in binding order.
struct TCDLibrary {
  PFN_cdda_Version Version;
  PFN_cdda_Init Init;
  PFN_cdda_Done Done;
  PFN_cdda_GetNumDevices GetNumDevices;
  PFN_cdda_GetDeviceName GetDeviceName;
  PFN_cdda_GetDriveLetter GetDriveLetter;
  PFN_cdda_SetDeviceID SetDeviceID;
  PFN_cdda_SetDeviceType SetDeviceType;
  PFN_cdda_OpenDevice OpenDevice;
  PFN_cdda_CloseDevice CloseDevice;
  PFN_cdda_GetDeviceReady GetDeviceReady;
  PFN_cdda_GetDeviceStatus GetDeviceStatus;
  PFN_cdda_ReadTOC ReadTOC;
  PFN_cdda_FreeCDText FreeCDText;
  PFN_cdda_LockMedia LockMedia;
  PFN_cdda_StopAudio StopAudio;
  PFN_cdda_ReadAudio ReadAudio;
  PFN_cdda_InitBurstCopy InitBurstCopy;
  PFN_cdda_ReadAudioBurst ReadAudioBurst;
  PFN_cdda_DoneBurstCopy DoneBurstCopy;
  PFN_cdda_InitSyncCopy InitSyncCopy;
  PFN_cdda_ReadAudioSync ReadAudioSync;
  PFN_cdda_DoneSyncCopy DoneSyncCopy;
  PFN_cdda_GetErrorText GetErrorText;
  PFN_cdda_GetDeviceCaps GetDeviceCaps;
  PFN_cdda_ReadCDText ReadCDText;
  PFN_cdda_ReadISRC ReadISRC;
  PFN_cdda_SetSpeed SetSpeed;
  PFN_cdda_LoadMedia LoadMedia;
  PFN_cdda_GetPosition GetPosition;
  PFN_cdda_GetCurrentTrack GetCurrentTrack;
  PFN_cdda_PlayAudio PlayAudio;
  PFN_cdda_PauseAudio PauseAudio;
  PFN_cdda_ResumeAudio ResumeAudio;
};

extern const wchar_t* const kCDErrLoad;          // "Unable to load MMCDDA32.DLL"
extern const wchar_t* const kCDErrVersion;       // "Invalid CDDA DLL version"
extern const wchar_t* const kCDErrInvalidId;     // "Invalid DeviceID"
extern const wchar_t* const kCDErrPropertyOpen;  // "Change to property while device was open"
extern const wchar_t* const kCDErrWaveFormat;    // "It's not allowed to change the WaveFormat"

// Loads MMCDDA32.DLL from the program's folder and binds its names, once per
// process (natively: the library linked in). An error dialog tells why not.
bool LoadCdAudioLibrary();
const TCDLibrary& CdAudioLibrary();  // valid once LoadCdAudioLibrary answered true
// Tests put a library of their own in place (nullptr: the real one again).
void SetCdAudioLibrary(const TCDLibrary* library);

class TMMCDReader : public TMMDSPComponent {
 public:
  explicit TMMCDReader(TComponent* owner);
  ~TMMCDReader() override;

  // ---- Published properties ----
  TNotifyEvent OnDataRead;     // before each read of PCM
  TNotifyEvent OnDataReadEnd;  // after it
  int32_t BlockCount() const { return blockCount_; }
  void SetBlockCount(int32_t sectors);  // 1..1000; refused while a copy is open
  TMMCDCopyMode CopyMode() const { return copyMode_; }
  void SetCopyMode(TMMCDCopyMode mode);  // refused while a copy is open
  TMMDeviceId DeviceID() const { return deviceId_; }
  void SetDeviceID(TMMDeviceId id);
  std::string DeviceName() const;   // or "Invalid DeviceID"
  std::string DriveLetter() const;  // one letter, or "Invalid DeviceID"
  TCDDeviceType DeviceType() const;
  void SetDeviceType(TCDDeviceType type);
  int32_t CopyVolume() const { return copyVolume_; }
  void SetCopyVolume(int32_t volume);  // clamped to 0..32768; 16384 = unity
  bool IgnoreSpeed() const { return ignoreSpeed_; }
  void SetIgnoreSpeed(bool ignore);  // refused while a copy is open

  // ---- State ----
  HCDDA LibHandle() const { return libHandle_; }
  TMMCDDeviceList* DeviceList() const { return deviceList_.get(); }
  TMMCDTrackList* TrackList() const { return trackList_.get(); }
  bool DeviceOpen() const { return deviceOpen_; }
  bool CopyOpen() const { return copyOpen_; }
  bool CopyStarted() const { return copyStarted_; }
  int32_t StartSector() const { return startSector_; }
  int32_t EndSector() const { return endSector_; }
  int32_t CurSector() const { return curSector_; }
  const std::vector<std::wstring>& SpeedList() const { return speedList_; }

  // ---- Methods; a failing library call raises EMMCDDAError with its text ----
  void OpenDevice();
  void CloseDevice();
  bool DeviceReady();   // raises nothing
  int DeviceStatus();   // 0 unknown, 1 stopped, 2 playing, 3 seeking, 4 paused, 5 door open
  void LockMedia(bool lock);
  void StopAudio();
  bool ReadTOC();       // raises nothing
  void SetRange(uint32_t startMsf, uint32_t lengthMsf);
  void OpenCopy();
  void CloseCopy();
  void StartCopy();
  void StopCopy();
  int32_t ReadData(uint8_t* dest, int32_t bytes);
  int32_t DoReadData(uint8_t* dest, int32_t bytes);
  std::wstring ErrorText(int32_t code) const;

  // ---- The chain ----
  void SetPWaveFormat(const TMMWaveFormat* format) override;
  void Opened() override;
  void Closed() override;
  void Started() override;
  void Stopped() override;
  void BufferLoad(TMMBuffer& buffer, bool& more) override;

 private:
  bool HaveLibrary() const { return library_ != nullptr; }
  void Check(int32_t code) const;  // raises the library's text on nonzero
  void RefuseWhileCopyOpen() const;
  void ReadSectors(uint8_t* dest, int32_t count);
  void ApplyVolume(uint8_t* data, int32_t bytes) const;

  const TCDLibrary* library_ = nullptr;
  HCDDA libHandle_ = nullptr;
  std::unique_ptr<TMMCDDeviceList> deviceList_;
  std::unique_ptr<TMMCDTrackList> trackList_;
  void* textInfo_ = nullptr;  // CD-Text of the library; never filled here
  std::vector<std::wstring> speedList_;
  TMMDeviceId deviceId_ = MapperId;
  int32_t blockCount_ = 10;
  TMMCDCopyMode copyMode_ = cmNormal;
  bool deviceOpen_ = false, copyOpen_ = false, copyStarted_ = false;
  int32_t copyVolume_ = 16384;
  bool ignoreSpeed_ = false;
  int32_t startSector_ = 0, endSector_ = 0, curSector_ = 0;
  std::vector<uint8_t> copyBuffer_;
  int32_t bufBytes_ = 0, bufPos_ = 0;
};
