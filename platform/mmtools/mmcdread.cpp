#include "mmtools/mmcdread.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#if defined(_WIN32)
#include <windows.h>
#include <shellapi.h>

#include "mmtools/mmlibrary.h"
#include "vcl/dialogs.h"
#endif

const wchar_t* const kCDErrLoad = L"Unable to load MMCDDA32.DLL";
const wchar_t* const kCDErrVersion = L"Invalid CDDA DLL version";
const wchar_t* const kCDErrInvalidId = L"Invalid DeviceID";
const wchar_t* const kCDErrPropertyOpen = L"Change to property while device was open";
const wchar_t* const kCDErrWaveFormat = L"It's not allowed to change the WaveFormat";

namespace {

constexpr int32_t kMaxBlockCount = 1000;   // what one library read may ask for
constexpr int32_t kCopyBufferSectorBytes = 2368;

const TCDLibrary* gTestLibrary = nullptr;

#if defined(_WIN32)

const char* const kNames[] = {
    "cdda_Version",      "cdda_Init",          "cdda_Done",          "cdda_GetNumDevices", "cdda_GetDeviceName",
    "cdda_GetDriveLetter", "cdda_SetDeviceID", "cdda_SetDeviceType", "cdda_OpenDevice",    "cdda_CloseDevice",
    "cdda_GetDeviceReady", "cdda_GetDeviceStatus", "cdda_ReadTOC",   "cdda_FreeCDText",    "cdda_LockMedia",
    "cdda_StopAudio",    "cdda_ReadAudio",     "cdda_InitBurstCopy", "cdda_ReadAudioBurst", "cdda_DoneBurstCopy",
    "cdda_InitSyncCopy", "cdda_ReadAudioSync", "cdda_DoneSyncCopy",  "cdda_GetErrorText",  "cdda_GetDeviceCaps",
    "cdda_ReadCDText",   "cdda_ReadISRC",      "cdda_SetSpeed",      "cdda_LoadMedia",     "cdda_GetPosition",
    "cdda_GetCurrentTrack", "cdda_PlayAudio",  "cdda_PauseAudio",    "cdda_ResumeAudio"};
static_assert(std::size(kNames) * sizeof(void*) == sizeof(TCDLibrary), "one name per bound function");

TLibraryBinding<TCDLibrary>& Binding() {
  static TLibraryBinding<TCDLibrary> binding;
  return binding;
}

// "/G" or "-G" among the program's parameters.
bool GenericFlagGiven() {
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  bool found = false;
  for (int i = 1; argv && i < argc; ++i) {
    std::wstring a = argv[i];
    for (wchar_t& c : a) c = wchar_t(towupper(c));
    found = found || a == L"/G" || a == L"-G";
  }
  if (argv) LocalFree(argv);
  return found;
}

#else

// Natively the library is linked in.
const TCDLibrary kLinked = {
    cdda_Version,      cdda_Init,          cdda_Done,          cdda_GetNumDevices,  cdda_GetDeviceName,
    cdda_GetDriveLetter, cdda_SetDeviceID, cdda_SetDeviceType, cdda_OpenDevice,     cdda_CloseDevice,
    cdda_GetDeviceReady, cdda_GetDeviceStatus, cdda_ReadTOC,   cdda_FreeCDText,     cdda_LockMedia,
    cdda_StopAudio,    cdda_ReadAudio,     cdda_InitBurstCopy, cdda_ReadAudioBurst, cdda_DoneBurstCopy,
    cdda_InitSyncCopy, cdda_ReadAudioSync, cdda_DoneSyncCopy,  cdda_GetErrorText,   cdda_GetDeviceCaps,
    cdda_ReadCDText,   cdda_ReadISRC,      cdda_SetSpeed,      cdda_LoadMedia,      cdda_GetPosition,
    cdda_GetCurrentTrack, cdda_PlayAudio,  cdda_PauseAudio,    cdda_ResumeAudio};

bool GenericFlagGiven() { return false; }

#endif

}  // namespace

bool LoadCdAudioLibrary() {
  if (gTestLibrary) return true;
#if defined(_WIN32)
  TLibraryBinding<TCDLibrary>& b = Binding();
  if (b.module) return true;
  HMODULE module = LoadProgramLibrary(L"MMCDDA32.DLL");
  if (!module) {
    MessageDlg(kCDErrLoad, mtError, mbOK);
    return false;
  }
  // A library without one of the names is refused like a wrong version, so
  // that no call goes through an empty entry.
  TCDLibrary fn;
  const bool complete = BindLibraryNames(module, kNames, std::size(kNames), &fn);
  if (!complete || fn.Version() < CDDA_INTERFACE_VERSION) {
    FreeLibrary(module);
    MessageDlg(kCDErrVersion, mtError, mbOK);
    return false;
  }
  b.fn = fn;
  b.module = module;
  return true;
#else
  return true;
#endif
}

const TCDLibrary& CdAudioLibrary() {
  if (gTestLibrary) return *gTestLibrary;
#if defined(_WIN32)
  return Binding().fn;
#else
  return kLinked;
#endif
}

void SetCdAudioLibrary(const TCDLibrary* library) { gTestLibrary = library; }

// ---- Construction and destruction ----

TMMCDReader::TMMCDReader(TComponent* owner)
    : TMMDSPComponent(owner),
      deviceList_(std::make_unique<TMMCDDeviceList>()),
      trackList_(std::make_unique<TMMCDTrackList>()) {
  TMMWaveFormat pcm{};
  pcm.wFormatTag = kWaveFormatPCM;
  pcm.nChannels = 2;
  pcm.nSamplesPerSec = 44100;
  pcm.wBitsPerSample = 16;
  pcm.nBlockAlign = 4;
  pcm.nAvgBytesPerSec = 44100 * 4;
  TMMDSPComponent::SetPWaveFormat(&pcm);

  if (!LoadCdAudioLibrary()) throw EMMCDDAError(kCDErrLoad);
  library_ = &CdAudioLibrary();

  // A second attempt with the flag set; when that fails too, the reader
  // keeps no handle and lists no device, and the program goes on without
  // CD drives.
  // One attempt: the handle when the library reports success, else none
  // (any handle it gave is handed back).
  auto attempt = [this](uint8_t flag) -> HCDDA {
    int32_t status = -1;
    HCDDA handle = nullptr;
    try {
      handle = library_->Init(&status, &flag);
    } catch (...) {
      handle = nullptr;
    }
    if (status != 0 && handle) library_->Done(&handle);
    return status == 0 ? handle : nullptr;
  };
  libHandle_ = attempt(GenericFlagGiven() ? 1 : 0);
  if (!libHandle_) libHandle_ = attempt(1);

  speedList_.push_back(L"Default");
  if (!libHandle_) return;
  const int32_t n = library_->GetNumDevices(libHandle_);
  for (int32_t j = 0; j < n; ++j) {
    char name[CDDA_NAME_BYTES] = {};
    char letter = 0;
    if (library_->GetDeviceName(libHandle_, j, name, sizeof name) != 0) continue;
    if (library_->GetDriveLetter(libHandle_, j, &letter) != 0) continue;
    name[sizeof name - 1] = 0;
    TMMCDDeviceInfo info;
    info.Name = name;
    info.DriveLetter = letter;
    info.DeviceType = dtAUTO;
    info.LibraryIndex = j;
    deviceList_->Add(std::move(info));
  }
}

TMMCDReader::~TMMCDReader() {
  try {
    CloseCopy();
  } catch (...) {
    // Nothing can be reported from here.
  }
  trackList_.reset();
  if (libHandle_) {
    library_->FreeCDText(libHandle_, textInfo_);
    textInfo_ = nullptr;
  }
  deviceList_.reset();
  if (libHandle_) library_->Done(&libHandle_);
}

// ---- Helpers ----

std::wstring TMMCDReader::ErrorText(int32_t code) const {
  char text[CDDA_NAME_BYTES] = {};
  if (!library_ || library_->GetErrorText(code, text, sizeof text) != 0) return std::wstring();
  text[sizeof text - 1] = 0;
  return AnsiToWide(text);
}

void TMMCDReader::Check(int32_t code) const {
  if (code != 0) throw EMMCDDAError(ErrorText(code));
}

void TMMCDReader::RefuseWhileCopyOpen() const {
  if (copyOpen_) throw EMMCDDAError(kCDErrPropertyOpen);
}

// ---- Properties ----

void TMMCDReader::SetBlockCount(int32_t sectors) {
  // The copy buffer and the library's copy were made for the old count.
  RefuseWhileCopyOpen();
  blockCount_ = std::clamp(sectors, int32_t(1), kMaxBlockCount);
}

void TMMCDReader::SetCopyMode(TMMCDCopyMode mode) {
  RefuseWhileCopyOpen();
  copyMode_ = mode;
}

void TMMCDReader::SetIgnoreSpeed(bool ignore) {
  RefuseWhileCopyOpen();
  ignoreSpeed_ = ignore;
}

void TMMCDReader::SetDeviceID(TMMDeviceId id) {
  RefuseWhileCopyOpen();
  if (id == deviceId_) return;
  if (id != MapperId && (id < 0 || id >= deviceList_->Count())) throw EMMCDDAError(kCDErrInvalidId);
  // The library knows its devices by its own indices, which differ from
  // the list's once a device was left out.
  const TMMCDDeviceInfo* info = id == MapperId ? nullptr : deviceList_->Items(id);
  Check(library_->SetDeviceID(libHandle_, info ? info->LibraryIndex : -1));
  if (info) Check(library_->SetDeviceType(libHandle_, info->DeviceType, 0));
  library_->FreeCDText(libHandle_, textInfo_);
  textInfo_ = nullptr;
  trackList_->Clear();
  deviceId_ = id;
}

std::string TMMCDReader::DeviceName() const {
  if (deviceId_ < 0 || deviceId_ >= deviceList_->Count()) return WideToAnsi(kCDErrInvalidId);
  return deviceList_->Items(deviceId_)->Name;
}

std::string TMMCDReader::DriveLetter() const {
  if (deviceId_ < 0 || deviceId_ >= deviceList_->Count()) return WideToAnsi(kCDErrInvalidId);
  return std::string(1, deviceList_->Items(deviceId_)->DriveLetter);
}

TCDDeviceType TMMCDReader::DeviceType() const {
  if (deviceId_ < 0 || deviceId_ >= deviceList_->Count()) return dtAUTO;
  return deviceList_->Items(deviceId_)->DeviceType;
}

void TMMCDReader::SetDeviceType(TCDDeviceType type) {
  Check(library_->SetDeviceType(libHandle_, type, 0));
  if (deviceId_ >= 0 && deviceId_ < deviceList_->Count()) deviceList_->Items(deviceId_)->DeviceType = type;
}

void TMMCDReader::SetCopyVolume(int32_t volume) { copyVolume_ = std::clamp(volume, int32_t(0), int32_t(32768)); }

// ---- Device ----

void TMMCDReader::OpenDevice() {
  Check(library_->OpenDevice(libHandle_, CDDA_OPEN_CONTROL));
  deviceOpen_ = true;
}

void TMMCDReader::CloseDevice() {
  Check(library_->CloseDevice(libHandle_));
  deviceOpen_ = false;
}

bool TMMCDReader::DeviceReady() { return libHandle_ && library_->GetDeviceReady(libHandle_) == 0; }

int TMMCDReader::DeviceStatus() {
  if (!libHandle_) return 0;
  switch (library_->GetDeviceStatus(libHandle_)) {
    case CDDA_MODE_STOP: return 1;
    case CDDA_MODE_PLAY: return 2;
    case CDDA_MODE_SEEK: return 3;
    case CDDA_MODE_PAUSE: return 4;
    case CDDA_MODE_OPEN: return 5;
    default: return 0;
  }
}

void TMMCDReader::LockMedia(bool lock) { Check(library_->LockMedia(libHandle_, lock ? 1 : 0)); }

void TMMCDReader::StopAudio() { Check(library_->StopAudio(libHandle_)); }

bool TMMCDReader::ReadTOC() {
  trackList_->Clear();
  if (!DeviceReady()) return false;
  if (library_->ReadTOC(libHandle_, trackList_->Raw()) != 0) {
    trackList_->Clear();
    return false;
  }
  trackList_->Validate();
  return true;
}

void TMMCDReader::SetRange(uint32_t startMsf, uint32_t lengthMsf) {
  RefuseWhileCopyOpen();
  startSector_ = MsfToFrames(startMsf) - CDDA_LEADIN_FRAMES;
  endSector_ = startSector_ + MsfToFrames(lengthMsf);
}

// ---- The copy ----

void TMMCDReader::OpenCopy() {
  if (copyOpen_) return;
  StopAudio();
  copyBuffer_.assign(size_t(blockCount_) * kCopyBufferSectorBytes, 0);
  bufBytes_ = bufPos_ = 0;
  curSector_ = startSector_;
  library_->CloseDevice(libHandle_);
  const int32_t rc = library_->OpenDevice(libHandle_, CDDA_OPEN_READ);
  if (rc != 0) {
    copyBuffer_.clear();
    Check(rc);
  }
  copyOpen_ = true;
}

void TMMCDReader::StartCopy() {
  if (!copyOpen_ || copyStarted_) return;
  bufBytes_ = bufPos_ = 0;
  curSector_ = startSector_;
  LockMedia(true);
  if (copyMode_ == cmBurst)
    Check(library_->InitBurstCopy(libHandle_, blockCount_, startSector_, endSector_ - startSector_));
  else if (copyMode_ == cmSync)
    Check(library_->InitSyncCopy(libHandle_, blockCount_, startSector_, endSector_ - startSector_));
  copyStarted_ = true;
}

void TMMCDReader::StopCopy() {
  if (!copyStarted_) return;
  copyStarted_ = false;
  LockMedia(false);
  if (copyMode_ == cmBurst)
    Check(library_->DoneBurstCopy(libHandle_));
  else if (copyMode_ == cmSync)
    Check(library_->DoneSyncCopy(libHandle_));
}

void TMMCDReader::CloseCopy() {
  if (!copyOpen_) return;
  copyOpen_ = false;
  copyStarted_ = false;
  copyBuffer_.clear();
  copyBuffer_.shrink_to_fit();
  Check(library_->CloseDevice(libHandle_));
  if (deviceOpen_) Check(library_->OpenDevice(libHandle_, CDDA_OPEN_CONTROL));
}

void TMMCDReader::ApplyVolume(uint8_t* data, int32_t bytes) const {
  if (copyVolume_ == 16384) return;
  for (int32_t i = 0; i + 1 < bytes; i += 2) {
    int16_t s;
    std::memcpy(&s, data + i, 2);
    const int32_t v = (int32_t(s) * copyVolume_) >> 14;
    s = int16_t(std::clamp(v, int32_t(-32768), int32_t(32767)));
    std::memcpy(data + i, &s, 2);
  }
}

void TMMCDReader::ReadSectors(uint8_t* dest, int32_t count) {
  int32_t rc;
  switch (copyMode_) {
    case cmBurst: rc = library_->ReadAudioBurst(libHandle_, dest); break;
    case cmSync: rc = library_->ReadAudioSync(libHandle_, dest); break;
    default: rc = library_->ReadAudio(libHandle_, dest, curSector_, count); break;
  }
  if (rc != 0 && copyStarted_) Check(rc);
  ApplyVolume(dest, count * CDDA_SECTOR_BYTES);
}

int32_t TMMCDReader::ReadData(uint8_t* dest, int32_t bytes) {
  if (!copyOpen_ || !copyStarted_ || bytes <= 0) return 0;
  int32_t delivered = 0;
  if (bufPos_ < bufBytes_) {
    const int32_t n = std::min(bytes, bufBytes_ - bufPos_);
    std::memcpy(dest, copyBuffer_.data() + bufPos_, size_t(n));
    dest += n, bufPos_ += n, bytes -= n, delivered += n;
  }
  while (bytes > 0 && copyStarted_ && curSector_ < endSector_) {
    const int32_t count = std::min(blockCount_, endSector_ - curSector_);
    const int32_t blockBytes = count * CDDA_SECTOR_BYTES;
    int32_t n;
    if (bytes < blockBytes) {
      ReadSectors(copyBuffer_.data(), count);
      bufBytes_ = blockBytes;
      n = std::min(bytes, blockBytes);
      std::memcpy(dest, copyBuffer_.data(), size_t(n));
      bufPos_ = n;
    } else {
      ReadSectors(dest, count);
      n = blockBytes;
    }
    dest += n, bytes -= n, delivered += n;
    curSector_ += count;
  }
  return delivered;
}

int32_t TMMCDReader::DoReadData(uint8_t* dest, int32_t bytes) {
  if (!copyOpen_) return 0;
  Dispatch([&] {
    if (OnDataRead) OnDataRead(this);
  });
  const int32_t n = ReadData(dest, bytes);
  Dispatch([&] {
    if (OnDataReadEnd) OnDataReadEnd(this);
  });
  return n;
}

// ---- The chain ----

void TMMCDReader::SetPWaveFormat(const TMMWaveFormat* format) {
  const TMMWaveFormat* mine = PWaveFormat();
  if (!format || !mine || std::memcmp(format, mine, sizeof(TMMWaveFormat)) != 0)
    throw EMMCDDAError(kCDErrWaveFormat);
  TMMDSPComponent::SetPWaveFormat(format);
}

void TMMCDReader::Opened() {
  TMMDSPComponent::Opened();
  OpenCopy();
}

void TMMCDReader::Closed() {
  CloseCopy();
  TMMDSPComponent::Closed();
}

void TMMCDReader::Started() {
  StartCopy();
  TMMDSPComponent::Started();
}

void TMMCDReader::Stopped() {
  StopCopy();
  TMMDSPComponent::Stopped();
}

void TMMCDReader::BufferLoad(TMMBuffer& buffer, bool& more) {
  buffer.Count = DoReadData(buffer.Data, buffer.Capacity);
  more = curSector_ < endSector_ || bufPos_ < bufBytes_;
}
