// The MPEG decoder binding and the MPEG file source.
#include "mmtools/mmmpeg.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "file_head.h"
#include "mmtools/mmlibrary.h"
#include "mmtools/waveio.h"
#include "vcl/dialogs.h"

const wchar_t* const kMpegErrLoad = L"Unable to load AMBREL32.DLL";
const wchar_t* const kMpegErrVersion = L"Invalid Mpeg Decoder DLL version";

// The decoder opens files by ANSI names: each goes through AnsiPath, so that
// a name the code page cannot spell goes by its short path, never by a
// nearest spelling, which would name another file.

namespace {

// The 24 names in binding order, matching the members of TMpegLibrary.
const char* const kMpegNames[] = {
    "mpeg_Version", "mpeg_Init", "mpeg_Done", "mpeg_SetDecodeCallback", "mpeg_Clear",
    "mpeg_SetTrailingHeader", "mpeg_SetFileOffset", "mpeg_SetExactPosition", "mpeg_SetFileName",
    "mpeg_GetFileName", "mpeg_GetEmpty", "mpeg_GetFileInfo", "mpeg_SetChannelMode", "mpeg_GetChannelMode",
    "mpeg_SetPosition", "mpeg_GetPosition", "mpeg_OpenFile", "mpeg_CloseFile", "mpeg_ResetFile",
    "mpeg_ReadDataBytes", "mpeg_GetDone", "mpeg_ScanFile", "mpeg_ReadID3Tag", "mpeg_GetErrorText"};
constexpr int kMpegNameCount = int(sizeof(kMpegNames) / sizeof(kMpegNames[0]));
static_assert(kMpegNameCount == 24, "Ambrel32 has 24 functions");
static_assert(sizeof(TMpegLibrary) == kMpegNameCount * sizeof(void*), "one pointer per name");

TLibraryBinding<TMpegLibrary>& Binding() {
  static TLibraryBinding<TMpegLibrary> binding;
  return binding;
}

bool FileExists(const std::wstring& name) {
  DWORD a = GetFileAttributesW(name.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsResourceName(const std::wstring& name) { return UpperCase(name).find(L"RESOURCE://") != std::wstring::npos; }

// Step 1 and 2 of both file tests.
bool MayBeMpegFile(const std::wstring& name) {
  if (!LoadMpegLibrary() || name.empty()) return false;
  return FileExists(name) || IsResourceName(name);
}

// -1: not a RIFF WAVE file; else whether its format tag is an MPEG tag.
int RiffMpegTag(const std::wstring& name) {
  WaveIOBlock* block = nullptr;
  if (WaveOpenFile(block, name) != kWaveOk) return -1;
  uint16_t tag = block->Format()->wFormatTag;
  WaveFreeBlock(block);
  return tag == kWaveFormatMpeg || tag == kWaveFormatMpegLayer3 ? 1 : 0;
}

// A decoder handle for one question, always given back.
class TTemporaryHandle {
 public:
  TTemporaryHandle() {
    int32_t error = 0;
    handle_ = MpegLibrary().Init(&error, nullptr, nullptr);
    if (error != 0) handle_ = nullptr;
  }
  ~TTemporaryHandle() {
    if (handle_) MpegLibrary().Done(&handle_);
  }
  HMPEG Get() const { return handle_; }

 private:
  HMPEG handle_ = nullptr;
};

}  // namespace

bool LoadMpegLibrary() {
  TLibraryBinding<TMpegLibrary>& b = Binding();
  if (b.module) return true;
  HMODULE module = LoadProgramLibrary(L"AMBREL32.DLL");
  if (!module) {
    MessageDlg(kMpegErrLoad, mtError, mbOK);
    return false;
  }
  // Every name must be there: a library without one of them is refused
  // like a wrong version, so that no call goes through an empty entry.
  TMpegLibrary fn;
  const bool complete = BindLibraryNames(module, kMpegNames, kMpegNameCount, &fn);
  if (!complete || fn.Version() < MPEG_INTERFACE_VERSION) {
    FreeLibrary(module);
    MessageDlg(kMpegErrVersion, mtError, mbOK);
    return false;
  }
  b.fn = fn;
  b.module = module;
  return true;
}

const TMpegLibrary& MpegLibrary() { return Binding().fn; }

// Both file tests read what the file's head tells, which is what loading
// the file into a decoder handle answers (ambrel::ReadFileHead says when it
// is not sure, and only then is the file loaded): a list of thousands of
// files must not walk every frame of each variable one. A file that begins
// with "RIFF" is first tried as a RIFF WAVE file, as before.

bool CheckMpegFile(const std::wstring& fileName) {
  try {
    if (!MayBeMpegFile(fileName)) return false;
    std::string ansi;
    if (!AnsiPath(fileName, ansi)) return false;
    TMpegFileInfo info;
    bool riff = false;
    const ambrel::HeadAnswer head = ambrel::ReadFileHead(ansi, info, &riff);
    if (riff || head == ambrel::HeadAnswer::kUnknown) {
      const int tag = RiffMpegTag(fileName);
      if (tag >= 0) return tag == 1;
    }
    switch (head) {
      case ambrel::HeadAnswer::kInfo:
      case ambrel::HeadAnswer::kMpeg: return true;
      case ambrel::HeadAnswer::kNotMpeg: return false;
      case ambrel::HeadAnswer::kUnknown: break;
    }
    TTemporaryHandle h;
    if (!h.Get()) return false;
    return MpegLibrary().SetFileName(h.Get(), ansi.c_str()) == 0 && (MpegLibrary().GetEmpty(h.Get()) & 0xFF) == 0;
  } catch (...) {
    return false;
  }
}

namespace {

// The file's information; with `countsNeeded` false, a head that tells the
// format but not the counts answers without loading the file.
bool ReadInfo(const std::wstring& fileName, TMpegFileInfo& info, bool countsNeeded) {
  try {
    if (!MayBeMpegFile(fileName)) return false;
    std::string ansi;
    if (!AnsiPath(fileName, ansi)) return false;
    bool riff = false;
    const ambrel::HeadAnswer head = ambrel::ReadFileHead(ansi, info, &riff);
    if ((riff || head == ambrel::HeadAnswer::kUnknown) && RiffMpegTag(fileName) == 0) return false;
    switch (head) {
      case ambrel::HeadAnswer::kInfo: return true;
      case ambrel::HeadAnswer::kNotMpeg: return false;
      case ambrel::HeadAnswer::kMpeg:
        if (!countsNeeded) return true;
        break;
      case ambrel::HeadAnswer::kUnknown: break;
    }
    TTemporaryHandle h;
    if (!h.Get()) return false;
    const TMpegLibrary& m = MpegLibrary();
    if (m.SetFileName(h.Get(), ansi.c_str()) != 0 || (m.GetEmpty(h.Get()) & 0xFF) != 0 || m.OpenFile(h.Get()) != 0)
      return false;
    m.CloseFile(h.Get());
    return m.GetFileInfo(h.Get(), &info) == 0;
  } catch (...) {
    return false;
  }
}

}  // namespace

bool ReadMpegFileInfo(const std::wstring& fileName, TMpegFileInfo& info) { return ReadInfo(fileName, info, true); }

bool ReadMpegFileFormat(const std::wstring& fileName, TMpegFileInfo& info) { return ReadInfo(fileName, info, false); }

// ---- TMMMpeg ------------------------------------------------------------------------

// Called by the decoder from inside mpeg_SetFileName; nothing may unwind
// through the library, so an error waits for SetFileName to raise it.
void MPEG_CALL MpegNotifyProc(HMPEG, void* data) {
  auto* self = static_cast<TMMMpeg*>(data);
  if (!self) return;
  try {
    self->Changed();
  } catch (const EMMMpegError& e) {
    self->pendingError_.reset(new EMMMpegError(e.Message()));
  } catch (const Exception& e) {
    self->pendingError_.reset(new EMMMpegError(e.Message()));
  } catch (...) {
    self->pendingError_.reset(new EMMMpegError(L"Error in the decoder's change notification"));
  }
}

TMMMpeg::TMMMpeg() {
  if (!LoadMpegLibrary()) throw EMMMpegError(kMpegErrLoad);
  int32_t error = 0;
  handle_ = MpegLibrary().Init(&error, MpegNotifyProc, this);
  if (error != 0) {
    std::wstring text = ErrorText(error);
    if (handle_) MpegLibrary().Done(&handle_);
    throw EMMMpegError(text);
  }
}

TMMMpeg::~TMMMpeg() {
  try {
    CloseFile();
  } catch (...) {
  }
  if (handle_ && Binding().module) MpegLibrary().Done(&handle_);
}

std::wstring TMMMpeg::ErrorText(int32_t code) const {
  char buffer[257] = {};
  if (MpegLibrary().GetErrorText(code, buffer, 256) != 0) return L"";
  return AnsiToWide(buffer);
}

void TMMMpeg::Check(int32_t result, const std::wstring& suffix) const {
  if (result != 0) throw EMMMpegError(ErrorText(result) + suffix);
}

void TMMMpeg::SetTrailingHeader(int32_t bytes) {
  if (bytes == trailingHeader_) return;
  trailingHeader_ = bytes;
  MpegLibrary().SetTrailingHeader(handle_, bytes);
}

std::wstring TMMMpeg::FileName() const {
  char buffer[257] = {};  // one more than the length passed, for the terminator
  MpegLibrary().GetFileName(handle_, buffer, 256);
  buffer[256] = 0;
  // A name given by its short path reads back long.
  const std::wstring name = AnsiToWide(buffer);
  return name.find(L'~') == std::wstring::npos ? name : LongPathName(name);
}

void TMMMpeg::SetFileName(const std::wstring& name) {
  CloseFile();
  pendingError_.reset();
  std::string ansi;
  if (!AnsiPath(name, ansi)) throw EMMMpegError(L"The file's name has no ANSI spelling nor short name: " + name);
  MpegLibrary().SetFileName(handle_, ansi.c_str());
  if (pendingError_) {
    EMMMpegError e = *pendingError_;
    pendingError_.reset();
    throw e;
  }
}

TMpegVersion TMMMpeg::Version() const {
  if (Empty()) return v1;
  return info_.Version == 3 ? v1 : v2LSF;
}

TChannelMode TMMMpeg::ChannelMode() const {
  TChannelMode mode = cmBoth;
  MpegLibrary().GetChannelMode(handle_, &mode);
  return mode;
}

void TMMMpeg::SetChannelMode(TChannelMode mode) {
  if (open_) throw EMMMpegError(L"Change to property while device was open");
  Check(MpegLibrary().SetChannelMode(handle_, mode));
  UpdateWaveFormat();
}

void TMMMpeg::SetExactposition(bool exact) {
  exactPosition_ = exact;
  MpegLibrary().SetExactPosition(handle_, exact ? 1 : 0);
}

bool TMMMpeg::Empty() const { return (MpegLibrary().GetEmpty(handle_) & 0xFF) != 0; }
bool TMMMpeg::Done() const { return (MpegLibrary().GetDone(handle_) & 0xFF) != 0; }

int32_t TMMMpeg::FrameTime() const { return Empty() ? 0 : int32_t(std::lround(info_.FrameTime)); }

int32_t TMMMpeg::BytesPerFrame() const {
  if (Empty()) return 0;
  int32_t bytes = int32_t(std::lround(double(waveFormat_.nAvgBytesPerSec) * info_.FrameTime / 1000.0));
  return bytes / 4 * 4;
}

void TMMMpeg::Changed() {
  if (!Empty()) Check(MpegLibrary().GetFileInfo(handle_, &info_));
  UpdateWaveFormat();
  TMMObject::Changed();
}

void TMMMpeg::UpdateWaveFormat() {
  if (Empty()) return;
  const uint16_t channels = info_.Mode == smSingleChannel || ChannelMode() != cmBoth ? 1 : 2;
  waveFormat_ = TMMWaveFormat{};
  waveFormat_.wFormatTag = kWaveFormatPCM;
  waveFormat_.nChannels = channels;
  waveFormat_.nSamplesPerSec = uint32_t(info_.PlayBackRate);
  waveFormat_.wBitsPerSample = 16;
  waveFormat_.nBlockAlign = uint16_t(channels * 2);
  waveFormat_.nAvgBytesPerSec = waveFormat_.nBlockAlign * waveFormat_.nSamplesPerSec;
}

int32_t TMMMpeg::Position() const { return MpegLibrary().GetPosition(handle_); }

void TMMMpeg::SetPosition(int32_t frame) {
  const int32_t start = open_ ? std::max(frame - 2, 0) : std::max(frame, 0);
  Check(MpegLibrary().SetPosition(handle_, start), L": " + std::to_wstring(frame));
  // An open decoder decodes up to two frames before the target, so that
  // the target frame's overlap is in place. The loop ends when the decoder
  // gives nothing more or stops advancing.
  uint8_t scratch[4608];
  const int32_t bytes = std::min<int32_t>(BytesPerFrame(), sizeof scratch);
  while (open_ && bytes > 0 && Position() < frame && !Done()) {
    const int32_t before = Position();
    if (ReadData(scratch, bytes) <= 0 || Position() <= before) break;
  }
}

void TMMMpeg::OpenFile() {
  if (Empty() || open_) return;
  Check(MpegLibrary().OpenFile(handle_));
  open_ = true;
}

void TMMMpeg::CloseFile() {
  if (!open_) return;
  open_ = false;
  Check(MpegLibrary().CloseFile(handle_));
}

void TMMMpeg::ResetFile() {
  if (!open_) return;
  Check(MpegLibrary().ResetFile(handle_));
}

int32_t TMMMpeg::ReadData(void* buffer, int32_t count) {
  if (!open_) return 0;
  int32_t n = MpegLibrary().ReadDataBytes(handle_, buffer, count);
  if (n < 0) throw EMMMpegError(ErrorText(n));
  return n;
}

void TMMMpeg::Clear() {
  MpegLibrary().CloseFile(handle_);
  MpegLibrary().Clear(handle_);
}

void TMMMpeg::Assign(TObject* source) {
  auto* other = dynamic_cast<TMMMpeg*>(source);
  if (source && !other) {
    TMMObject::Assign(source);
    return;
  }
  if (other == this) return;
  Clear();
  if (!other) {
    Changed();
    return;
  }
  SetTrailingHeader(other->TrailingHeader());
  SetFileName(other->FileName());
  SetChannelMode(other->ChannelMode());
  SetPosition(other->Position());
}

// ---- TMMMPEGFile ------------------------------------------------------------------------

TMMMPEGFile::TMMMPEGFile(TComponent* owner) : TMMDSPComponent(owner), mpeg_(new TMMMpeg) {
  mpeg_->OnChange = [this](TObject* sender) { MpegChanged(sender); };
}

TMMMPEGFile::~TMMMPEGFile() {
  try {
    Closed();
  } catch (...) {
  }
}

void TMMMPEGFile::MpegChanged(TObject*) {
  SetPWaveFormat(mpeg_->PWaveFormat());
  DoChange();
}

void TMMMPEGFile::Assign(TMMMPEGFile* source) {
  mpeg_->Clear();
  if (!source) {
    DoChange();
    return;
  }
  mpeg_->Assign(source->mpeg_.get());
}

void TMMMPEGFile::Opened() {
  TMMDSPComponent::Opened();
  if (!open_) {
    mpeg_->OpenFile();
    open_ = mpeg_->IsOpen();
    savedPosition_ = mpeg_->Position();
  }
}

void TMMMPEGFile::Started() {
  TMMDSPComponent::Started();
  if (!started_ && open_) {
    started_ = true;
    mpeg_->SetPosition(savedPosition_);
  }
}

void TMMMPEGFile::Stopped() {
  if (open_ && started_) started_ = false;
  TMMDSPComponent::Stopped();
}

void TMMMPEGFile::Closed() {
  if (open_) {
    Stopped();
    mpeg_->CloseFile();
    open_ = false;
  }
  TMMDSPComponent::Closed();
}

void TMMMPEGFile::BufferLoad(TMMBuffer& buffer, bool& more) {
  if (!mpeg_->Empty() && started_ && Enabled) {
    buffer.Count = mpeg_->ReadData(buffer.Data, buffer.Capacity);
    if (buffer.Count > 0 && !mpeg_->Done()) more = true;
  } else if (mpeg_->Empty()) {
    buffer.Count = 0;
  } else {
    std::memset(buffer.Data, 0, size_t(buffer.Capacity));
    buffer.Count = buffer.Capacity;
    more = true;
  }
}
