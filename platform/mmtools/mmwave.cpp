// The wave data object and the wave file source.
#include "mmtools/mmwave.h"

#include <algorithm>
#include <cstring>
#include <sys/stat.h>

#ifdef _WIN32
#include <windows.h>
#include <mmsystem.h>
#else
#include <unistd.h>
#endif

const wchar_t* const kWaveErrInvalidFile = L"Invalid wave file...";
const wchar_t* const kWaveErrReading = L"Error reading wave file";
const wchar_t* const kWaveErrOpen = L"Unable to open wave file";
const wchar_t* const kWaveErrBuffer = L"Unable to setup file IO buffer";
const wchar_t* const kWaveErrSeek = L"Error seeking file position";
const wchar_t* const kWaveErrMemoryWave = L"Can't write to MemoryWave";
const wchar_t* const kWaveErrCreate = L"Unable to create wave file";

namespace {

std::wstring ExpandFileName(const std::wstring& name) {
  if (name.empty()) return name;
#ifdef _WIN32
  wchar_t buf[MAX_PATH * 4];
  DWORD n = GetFullPathNameW(name.c_str(), DWORD(std::size(buf)), buf, nullptr);
  return n > 0 && n < std::size(buf) ? std::wstring(buf, n) : name;
#else
  if (name[0] == L'/') return name;
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) return name;
  return Utf8ToWide(cwd) + L"/" + name;
#endif
}

// The file's size on disk, or -1 when it does not exist.
int64_t DiskFileSize(const std::wstring& name) {
#ifdef _WIN32
  WIN32_FILE_ATTRIBUTE_DATA a;
  if (!GetFileAttributesExW(name.c_str(), GetFileExInfoStandard, &a) || (a.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return -1;
  return int64_t(a.nFileSizeHigh) << 32 | a.nFileSizeLow;
#else
  struct stat st;
  if (stat(WideToUtf8(name).c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return -1;
  return st.st_size;
#endif
}

void StopSimpleSound() {
#ifdef _WIN32
  sndPlaySoundW(nullptr, 0);
#endif
}

void DeleteFileNamed(const std::wstring& name) {
#ifdef _WIN32
  DeleteFileW(name.c_str());
#else
  unlink(WideToUtf8(name).c_str());
#endif
}

}  // namespace

// ---- TMMWave ----------------------------------------------------------------------

TMMWave::TMMWave() = default;

TMMWave::~TMMWave() {
  try {
    FreeEverything();
  } catch (...) {
  }
}

void TMMWave::FreeEverything() {
  StopSimpleSound();
  CloseFile();
  fileName_.clear();
  if (block_) WaveFreeBlock(block_);
  segments_.clear();
  startSample_ = endSample_ = position_ = bytesLeft_ = totalBytes_ = 0;
  segmentIndex_ = 0;
  segmentBytesLeft_ = 0;
}

void TMMWave::Clear() {
  if (fileName_.empty() && !block_) return;
  FreeEverything();
  Changed();
}

void TMMWave::Changed() {
  if (updating_) {
    changePending_ = true;
    return;
  }
  changePending_ = false;
  TMMObject::Changed();
  observers_.NotifyObservers(this);
}

void TMMWave::Assign(TObject* source) {
  if (!source) {
    Clear();
    return;
  }
  auto* other = dynamic_cast<TMMWave*>(source);
  if (!other) {
    TMMObject::Assign(source);
    return;
  }
  if (other == this) return;
  FreeEverything();
  FileMustExist = other->FileMustExist;
  updating_ = true;
  try {
    if (!other->fileName_.empty()) {
      SetFileName(other->fileName_);
    } else if (other->GetPWaveFormat()) {
      WaveAllocBlock(block_, other->GetPWaveFormat());
    }
    timeFormat_ = other->timeFormat_;
    startSample_ = other->startSample_;
    endSample_ = other->endSample_;
    position_ = other->position_;
    ioBufferSize_ = other->ioBufferSize_;
    RebuildSegments();
  } catch (...) {
    updating_ = false;
    Changed();
    throw;
  }
  updating_ = false;
  Changed();
}

void TMMWave::SetTimeFormat(TMMTimeFormats format) {
  if (format == timeFormat_) return;
  timeFormat_ = format;
  RebuildSegments();
}

void TMMWave::SetFileName(const std::wstring& value) {
  std::wstring name = ExpandFileName(value);
  int64_t diskSize = DiskFileSize(name);
  if (!name.empty() && name == fileName_ && diskSize == FileSize()) return;
  if (name.empty()) {
    Clear();
    return;
  }
  WaveIOBlock* block = nullptr;
  if (diskSize >= 0 && WaveOpenFile(block, name) == kWaveOk) {
    FreeEverything();
    block_ = block;
    startSample_ = block->firstSample;
    endSample_ = block->endSample;
    position_ = block->currentSample;
    bytesLeft_ = block->bytesLeft;
    fileName_ = name;
    RebuildSegments();
    Changed();
    return;
  }
  if (diskSize < 0 && !FileMustExist) {
    FreeEverything();
    fileName_ = name;
    Changed();
    return;
  }
  throw EMMWaveError(diskSize >= 0 && !CheckWaveFile(name) ? kWaveErrInvalidFile : kWaveErrReading);
}

const TMMWaveFormat* TMMWave::GetPWaveFormat() const {
  return block_ && !block_->format.empty() ? block_->Format() : nullptr;
}

uint16_t TMMWave::BitLength() const { return GetPWaveFormat() ? GetPWaveFormat()->wBitsPerSample : 0; }
TMMMode TMMWave::Mode() const { return GetPWaveFormat() && GetPWaveFormat()->nChannels == 2 ? mStereo : mMono; }
uint16_t TMMWave::FormatTag() const { return GetPWaveFormat() ? GetPWaveFormat()->wFormatTag : 0; }
std::wstring TMMWave::FormatString() const { return AnsiToWide(FormatTagName(GetPWaveFormat()), 1252); }
int32_t TMMWave::SampleRate() const {
  return GetPWaveFormat() ? int32_t(GetPWaveFormat()->nSamplesPerSec) : 11025;
}

std::wstring TMMWave::Unplayable() const {
  if (!GetPWaveFormat()) return std::wstring();
  if (FormatTag() != kWaveFormatPCM)
    return L"This wave file cannot be played: its format is " + FormatString() + L", not PCM";
  const uint32_t rate = GetPWaveFormat()->nSamplesPerSec;
  if (!IsPlayableRate(rate))
    return L"This wave file cannot be played: its sampling rate is " + std::to_wstring(rate) + L" Hz";
  return std::wstring();
}

int32_t TMMWave::SamplesToBytes(int32_t samples) const { return ::SamplesToBytes(GetPWaveFormat(), samples); }
int32_t TMMWave::BytesToSamples(int32_t bytes) const { return ::BytesToSamples(GetPWaveFormat(), bytes); }

int32_t TMMWave::SamplesToTime(int32_t samples) const {
  const TMMWaveFormat* f = GetPWaveFormat();
  if (!f) return 0;
  switch (timeFormat_) {
    case tfMillisecond: return SamplesToMs(f, samples);
    case tfByte: return ::SamplesToBytes(f, samples);
    default: return samples;
  }
}

int32_t TMMWave::TimeToSamples(int32_t value) const {
  const TMMWaveFormat* f = GetPWaveFormat();
  if (!f) return 0;
  switch (timeFormat_) {
    case tfMillisecond: return MsToSamples(f, value);
    case tfByte: return ::BytesToSamples(f, value);
    default: return value;
  }
}

void TMMWave::RebuildSegments() {
  segments_.clear();
  if (!GetPWaveFormat()) return;
  Segment s;
  s.startSample = FileToPlaySample(startSample_);
  s.samples = FileToPlaySample(endSample_) - s.startSample;
  s.startByte = SamplesToBytes(s.startSample);
  s.bytes = SamplesToBytes(s.samples);
  segments_.push_back(s);
}

int32_t TMMWave::TotalPlaySamples() const {
  int64_t total = 0;
  for (const Segment& s : segments_) total += s.samples;
  return int32_t(std::min<int64_t>(total, INT32_MAX));
}

void TMMWave::SetIOBufferSize(int32_t bytes) {
  if (bytes == ioBufferSize_) return;
  ioBufferSize_ = std::max(bytes, 8192);
  if (open_ && WaveSetBuffer(block_, ioBufferSize_) != kWaveOk) throw EMMWaveError(kWaveErrBuffer);
}

void TMMWave::OpenFile() {
  if (!block_) return;
  if (WaveReopen(block_) != kWaveOk) throw EMMWaveError(kWaveErrOpen);
  if (WaveSetBuffer(block_, ioBufferSize_) != kWaveOk) {
    WaveFlushClose(block_);
    throw EMMWaveError(kWaveErrBuffer);
  }
  RebuildSegments();
  SeekHook(false);
  open_ = true;
  SetPosition(Position());
}

void TMMWave::CloseFile() {
  if (block_) WaveFlushClose(block_);
  open_ = false;
  position_ = 0;
  bytesLeft_ = 0;
}

void TMMWave::SetPosition(int32_t value) {
  if (!block_) return;
  position_ = TimeToSamples(value);
  if (!open_) return;
  const int32_t total = TotalPlaySamples();
  const int32_t target = std::max(0, std::min(FileToPlaySample(position_), total));
  position_ = PlayToFileSample(target);  // beyond the end: at the end
  totalBytes_ = SamplesToBytes(total);
  bytesLeft_ = totalBytes_ - SamplesToBytes(target);
  SeekHook(true);
  int64_t sum = 0;
  size_t index = 0;
  for (; index < segments_.size(); ++index) {
    sum += segments_[index].samples;
    if (sum >= target) break;
  }
  if (index == segments_.size()) throw EMMWaveError(kWaveErrSeek);
  const Segment& s = segments_[index];
  int32_t fileSample = int32_t(s.startSample + s.samples + target - sum);
  if (WaveSeekSample(block_, PlayToFileSample(fileSample)) != kWaveOk &&
      WaveSeekSample(block_, PlayToFileSample(fileSample)) != kWaveOk)
    throw EMMWaveError(kWaveErrSeek);
  segmentBytesLeft_ = SamplesToBytes(int32_t(sum - target));
  segmentIndex_ = index;
}

int32_t TMMWave::ReadBlock(void* buffer, int32_t count) {
  if (!block_ || bytesLeft_ <= 0 || count <= 0 || !buffer) return -1;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  int32_t n = std::min(count, bytesLeft_);
  int32_t read = 0;
  while (n > 0) {
    if (segmentBytesLeft_ <= 0) {
      if (segmentIndex_ + 1 >= segments_.size()) {
        bytesLeft_ = 0;
        break;
      }
      ++segmentIndex_;
      segmentBytesLeft_ = segments_[segmentIndex_].bytes;
      WaveSeekSample(block_, segments_[segmentIndex_].startSample);
      continue;
    }
    int32_t r = ReadData(out + read, std::min(n, segmentBytesLeft_));
    if (r < 1) break;
    read += r;
    n -= r;
    segmentBytesLeft_ -= r;
  }
  if (read == 0) {
    // The end of the data: a little silence, never more than the caller has room for.
    int32_t zeros = std::min(count, 4);
    std::memset(out, 0, size_t(zeros));
    bytesLeft_ = 0;
    segmentBytesLeft_ = 0;
    position_ = TotalPlaySamples();
    return zeros;
  }
  bytesLeft_ = std::max(0, bytesLeft_ - read);
  position_ = PlayToFileSample(BytesToSamples(totalBytes_ - bytesLeft_));
  return read;
}

void TMMWave::CreateFile(const std::wstring& value, const TMMWaveFormat* format) {
  std::wstring name = ExpandFileName(value);
  FreeEverything();
  DeleteFileNamed(name);
  WaveIOBlock* block = nullptr;
  if (WaveAllocBlock(block, format) != kWaveOk || WaveCreateFile(block, name) != kWaveOk) {
    if (block) {
      WaveFlushClose(block);
      WaveFreeBlock(block);
    }
    throw EMMWaveError(kWaveErrCreate);
  }
  block_ = block;
  fileName_ = name;
  open_ = true;
  if (WaveSetBuffer(block_, ioBufferSize_) != kWaveOk) throw EMMWaveError(kWaveErrBuffer);
  RebuildSegments();
}

int32_t TMMWave::WriteData(const void* buffer, int32_t count) {
  int32_t n = WaveWriteData(block_, buffer, count);
  if (n > 0 && block_) {
    endSample_ = block_->totalSamples;
    position_ = block_->currentSample;
  }
  return n;
}

// ---- TMMCustomWaveFile ---------------------------------------------------------------

TMMCustomWaveFile::TMMCustomWaveFile(TComponent* owner)
    : TMMDSPComponent(owner), wave_(new TMMWave), observer_(new TMMObserver([this](TObject* s) { WaveChanged(s); })) {
  wave_->AddObserver(observer_.get());
}

TMMCustomWaveFile::~TMMCustomWaveFile() {
  try {
    Closed();
  } catch (...) {
  }
  wave_->RemoveObserver(observer_.get());
}

void TMMCustomWaveFile::SetWave(TMMWave* wave) {
  if (wave && wave != wave_.get()) wave_->Assign(wave);
}

void TMMCustomWaveFile::WaveChanged(TObject*) { DoChange(); }

void TMMCustomWaveFile::DoChange() {
  if (OnChange) OnChange(this);
  try {
    if (wave_->FileMustExist || wave_->GetPWaveFormat()) SetPWaveFormat(wave_->GetPWaveFormat());
  } catch (...) {
    if (OnChanged) OnChanged(this);
    throw;
  }
  if (OnChanged) OnChanged(this);
}

void TMMCustomWaveFile::SetPWaveFormat(const TMMWaveFormat* format) {
  TMMDSPComponent::SetPWaveFormat(format);
  const TMMWaveFormat* f = PWaveFormat();
  silenceByte_ = f && f->wFormatTag == kWaveFormatPCM && f->wBitsPerSample == 8 ? 128 : 0;
}

void TMMCustomWaveFile::InputFormatChanged(const TMMWaveFormat* format) {
  // A recorder takes its input's format; a player keeps its file's.
  if (Input()) SetPWaveFormat(format);
}

void TMMCustomWaveFile::Opened() {
  TMMDSPComponent::Opened();
  if (!open_ && !Input()) {
    // Only PCM reaches the converters and the device; anything else would
    // play as noise, and at a rate no card plays for hours or not at all.
    const std::wstring unplayable = wave_->Unplayable();
    if (!unplayable.empty()) throw EMMWaveError(unplayable);
    if (!wave_->Empty()) {
      wave_->OpenFile();
      savedPosition_ = wave_->Position();
      open_ = true;
    }
  } else if (!open_ && Input()) {
    if (PWaveFormat() && !wave_->FileName().empty()) {
      if (OverwriteExisting || wave_->Empty())
        wave_->CreateFile(wave_->FileName(), PWaveFormat());
      else
        wave_->OpenFile();
      wroteData_ = false;
      open_ = true;
    }
  }
  if (open_ && OnOpen) Dispatch([this] { OnOpen(this); });
}

void TMMCustomWaveFile::Started() {
  TMMDSPComponent::Started();
  if (open_ && !started_) {
    started_ = true;
    if (!Input()) wave_->SetPosition(savedPosition_);
    wave_->SeekHook(false);
  }
}

void TMMCustomWaveFile::Stopped() {
  if (open_ && started_) started_ = false;
  TMMDSPComponent::Stopped();
}

void TMMCustomWaveFile::Refilled() {
  TMMDSPComponent::Refilled();
  if (started_ && open_) wave_->RestartHook();
}

void TMMCustomWaveFile::Closed() {
  if (open_) {
    Stopped();
    if (Input() && !wroteData_) {
      const uint8_t zeros[4] = {0, 0, 0, 0};
      wave_->WriteData(zeros, 4);
    }
    wave_->CloseFile();
    open_ = false;
    if (OnClose) Dispatch([this] { OnClose(this); });
  }
  TMMDSPComponent::Closed();
}

void TMMCustomWaveFile::WriteBuffer(const TMMBuffer& buffer) {
  if (!started_ || !Enabled || wave_->FileName().empty() || buffer.Count <= 0) return;
  if (wave_->WriteData(buffer.Data, buffer.Count) <= 0) {
    Closed();
    return;
  }
  wroteData_ = true;
}

void TMMCustomWaveFile::BufferLoad(TMMBuffer& buffer, bool& more) {
  if (Input()) {
    TMMDSPComponent::BufferLoad(buffer, more);
    WriteBuffer(buffer);
    return;
  }
  if (!wave_->Empty() && started_ && Enabled) {
    buffer.Count = std::max(wave_->ReadBlock(buffer.Data, buffer.Capacity), 0);
    if (buffer.Count > 0 && wave_->BytesLeft() > 0) more = true;
  } else if (wave_->Empty()) {
    buffer.Count = 0;
  } else {
    std::memset(buffer.Data, silenceByte_, size_t(buffer.Capacity));
    buffer.Count = buffer.Capacity;
    more = true;
  }
}

void TMMCustomWaveFile::BufferReady(TMMBuffer& buffer) {
  TMMDSPComponent::BufferReady(buffer);
  if (Input()) WriteBuffer(buffer);
}
