#include "convert/VoiceConversion.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "Sorbin.h"
#include "vcl/sysutils.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace dovrel {

namespace {

constexpr int32_t kVoiceBlockBytes = 512;
constexpr int32_t kCodecBufferBytes = 10240;
constexpr uint16_t kFormatPcm = 1;
// The sampling rates taken, as the player takes them.
constexpr uint32_t kLowestRate = 1000, kHighestRate = 192000;

const wchar_t kOverwriteHead[] = L"このﾌｫﾙﾀﾞは、ﾌｧｲﾙ名'";
const wchar_t kOverwriteTail[] = L"'はすでに存在します。\r上書きしますか？";

std::wstring Widen(const std::string& ansi) {
#ifdef _WIN32
  std::wstring out;
  int n = MultiByteToWideChar(CP_ACP, 0, ansi.data(), int(ansi.size()), nullptr, 0);
  if (n > 0) {
    out.resize(size_t(n));
    MultiByteToWideChar(CP_ACP, 0, ansi.data(), int(ansi.size()), &out[0], n);
  }
  return out;
#else
  return std::wstring(ansi.begin(), ansi.end());
#endif
}

// The name part of an ANSI path. Both separators are single-byte characters
// that can also be trail bytes of a double-byte one, so the path is walked
// character by character on Windows.
std::string BaseName(const std::string& path) {
  size_t start = 0;
  for (size_t i = 0; i < path.size(); ++i) {
#ifdef _WIN32
    if (IsDBCSLeadByte(static_cast<BYTE>(path[i])) && i + 1 < path.size()) {
      ++i;
      continue;
    }
#endif
    if (path[i] == '\\' || path[i] == '/') start = i + 1;
  }
  return path.substr(start);
}

bool FileExists(const std::string& path) {
#ifdef _WIN32
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
#else
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f) std::fclose(f);
  return f != nullptr;
#endif
}

bool ReplaceFile(const std::string& from, const std::string& to) {
#ifdef _WIN32
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
  return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

// Rounds to the nearest integer, halves to even, as the processor does by
// default.
int32_t RoundEven(double x) { return int32_t(std::nearbyint(x)); }

// Buffers and record of one coding call: one record over two fixed buffers.
struct Codec {
  alignas(8) unsigned char in[kCodecBufferBytes];
  alignas(8) unsigned char out[kCodecBufferBytes];
  int32_t outLength = 0;
  AudioCodingBuffer record{};
  Codec() {
    record.InData = in;
    record.OutData = out;
    record.OutLength = &outLength;
  }
};

struct ReaderCloser {
  SorbinHandle h;
  ~ReaderCloser() {
    if (h) CloseReadWaveFile(h);
  }
};

// The target is written under its temporary name and renamed over the old
// one only when it is complete, so a failed or cancelled conversion leaves
// the old target as it was. A read-only target is never replaced: there is
// then no temporary to write, as a truncating open of the target would
// fail. The temporary that a conversion killed part way left behind is
// removed first.
class PendingTarget {
 public:
  explicit PendingTarget(std::string target)
      : target_(std::move(target)), hadOld_(FileExists(target_)) {
    if (IsReadOnlyFile(target_)) return;
    temp_ = TemporaryFileFor(target_);
    std::remove(temp_.c_str());
  }
  ~PendingTarget() {
    if (!committed_ && !temp_.empty()) std::remove(temp_.c_str());
  }
  // Where the new target is written; empty when it must not be.
  const std::string& temp() const { return temp_; }
  bool hadOld() const { return hadOld_; }
  // The target may have been made read-only while the conversion ran.
  bool Commit() { return committed_ = !IsReadOnlyFile(target_) && ReplaceFile(temp_, target_); }

 private:
  std::string target_, temp_;
  bool hadOld_;
  bool committed_ = false;
};

// How a conversion came to its end.
enum class Ending {
  Complete,   // all of the source was converted
  Cancelled,  // the user cancelled part way
  Broken,     // the codec failed part way; its message was shown
};

// The end of a conversion whose target was written to its temporary name. A
// write error leaves the old target (or none) as it was. A conversion cut
// short keeps what was written as the target when there was no older file of
// that name, and never replaces an older file with a part.
ConvertResult Finish(bool written, Ending ending, PendingTarget& pending, const std::wstring& targetName,
                     ConversionView& view) {
  if (written && ending != Ending::Complete && pending.hadOld())
    return ending == Ending::Cancelled ? ConvertResult::Cancelled : ConvertResult::Skipped;
  if (written && pending.Commit()) return ending == Ending::Complete ? ConvertResult::Converted : ConvertResult::Partial;
  view.Warning(L"Write error! (" + targetName + L")");
  return ConvertResult::Skipped;
}

bool AskOverwriteIfExists(const std::string& target, ConversionView& view) {
  if (!FileExists(target)) return true;
  return view.AskOverwrite(kOverwriteHead + Widen(BaseName(target)) + kOverwriteTail);
}

std::wstring ProgressText(const std::string& path, const std::string& target) {
  return L"'" + Widen(BaseName(path)) + L"'を'" + Widen(BaseName(target)) + L"'に変換中...";
}

// A voice block that decodes as silence in `mode`: what the encoder makes of
// a block of zeros when it starts afresh. Leaves the encoder started afresh.
bool SilentBlock(Codec& codec, int32_t pcmBytes, unsigned char* block) {
  std::memset(codec.in, 0, size_t(pcmBytes));
  codec.record.InLength = pcmBytes;
  codec.outLength = 0;
  if (!InitializeAudioEncoder_A() || !AudioEncoding_A(&codec.record) || codec.outLength != kVoiceBlockBytes)
    return false;
  std::memcpy(block, codec.out, kVoiceBlockBytes);
  return InitializeAudioEncoder_A() != 0;
}

// Writes the voice block of the PCM in codec.in. An encoder that throws is
// given the silent block in place of this one.
enum class BlockResult { Written, EncodeFailed, WriteFailed };
BlockResult EncodeBlock(Codec& codec, int32_t pcmBytes, const unsigned char* silence, std::FILE* out) {
  codec.record.InLength = pcmBytes;
  const unsigned char* block = codec.out;
  try {
    if (!AudioEncoding_A(&codec.record) || codec.outLength != kVoiceBlockBytes) return BlockResult::EncodeFailed;
  } catch (...) {
    block = silence;
  }
  return std::fwrite(block, 1, kVoiceBlockBytes, out) == size_t(kVoiceBlockBytes) ? BlockResult::Written
                                                                                 : BlockResult::WriteFailed;
}

struct FileCloser {
  std::FILE* f;
  ~FileCloser() {
    if (f) std::fclose(f);
  }
  // Whether everything written reached the file.
  bool Close() {
    bool ok = CloseWrittenFile(f);
    f = nullptr;
    return ok;
  }
};

bool HasExtension(const std::string& path, const char* ext) {
  if (path.size() < 4) return false;
  std::string tail = path.substr(path.size() - 4);
  for (char& c : tail) c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return tail == ext;
}

}  // namespace

int32_t VoiceBlockPcmBytes(int mode) {
  switch (mode) {
    case 0: return 10240;
    case 1: return 8160;
    case 2: return 4480;
    default: return 0;
  }
}

std::string TargetPath(const std::string& path, const char* ext) {
  return path.substr(0, path.size() < 3 ? 0 : path.size() - 3) + ext;
}

void Expand8To16(void* buffer, int32_t count) {
  auto* bytes = static_cast<const uint8_t*>(buffer);
  auto* samples = static_cast<int16_t*>(buffer);
  for (int32_t k = count - 1; k >= 0; --k) samples[k] = int16_t((int(bytes[k]) - 128) * 256);
}

void StereoToMono(int16_t* buffer, int32_t frames) {
  for (int32_t k = 0; k < frames; ++k) buffer[k] = int16_t((int32_t(buffer[2 * k]) + buffer[2 * k + 1]) >> 1);
}

ConvertResult ConvertWavToVoice(const std::string& path, int mode, ConversionView& view) {
  const int32_t pcmBytes = VoiceBlockPcmBytes(mode);
  if (!pcmBytes || !HasExtension(path, ".wav") || !FileExists(path)) return ConvertResult::Skipped;
  const std::wstring name = Widen(BaseName(path));

  uint16_t bits = 0, channels = 0, tag = 0;
  uint32_t rate = 0;
  int32_t dataBytes = 0;
  ReaderCloser reader{ReadWaveHeader(path.c_str(), &bits, &channels, &rate, &dataBytes, &tag)};
  if (!reader.h) {
    view.Warning(L"ﾌｧｲﾙが開けません。! (" + name + L")");
    return ConvertResult::Skipped;
  }
  // Only shapes that the widening, mixing and resampling below really read:
  // anything else would be looped on or turned into noise. A rate no sound
  // card plays is a broken header: at 1 Hz a few kilobytes would make hours
  // of voice.
  if (tag != kFormatPcm || (bits != 8 && bits != 16) || (channels != 1 && channels != 2) || rate < kLowestRate ||
      rate > kHighestRate) {
    view.Warning(L"このファイルフォーマットは、対応していません。 (" + name +
                 L")\r(PCM WAVファイルだけを変換できます。)");
    return ConvertResult::Skipped;
  }
  if (dataBytes < 0) return ConvertResult::Skipped;

  const std::string target = TargetPath(path, "dvf");
  const std::wstring targetName = Widen(BaseName(target));
  if (!AskOverwriteIfExists(target, view)) return ConvertResult::Skipped;

  auto codec = std::make_unique<Codec>();
  unsigned char silence[kVoiceBlockBytes];
  if (!SilentBlock(*codec, pcmBytes, silence)) {
    view.Error(L"Encoding error!");
    return ConvertResult::Skipped;
  }

  PendingTarget pending(target);
  FileCloser out{pending.temp().empty() ? nullptr : std::fopen(pending.temp().c_str(), "wb")};
  if (!out.f) {
    view.Warning(L"Write error! (" + targetName + L")");
    return ConvertResult::Skipped;
  }
  view.Begin(ProgressText(path, target));

  int lastPercent = 0;
  bool converting = true;
  auto showProgress = [&](int64_t pos, int64_t total) {
    int percent = total > 0 ? RoundEven(double(pos) * 100.0 / double(total)) : 100;
    if (percent != lastPercent) {
      lastPercent = percent;
      converting = view.Progress(percent);
    }
  };
  // An encoder failure ends the file where it is; a failed write ends it
  // with nothing kept.
  bool broken = false, writeFailed = false;
  auto encode = [&]() -> bool {
    switch (EncodeBlock(*codec, pcmBytes, silence, out.f)) {
      case BlockResult::Written: return true;
      case BlockResult::EncodeFailed:
        view.Error(L"Encoding error! (" + targetName + L")");
        broken = true;
        return false;
      case BlockResult::WriteFailed: writeFailed = true; return false;
    }
    return false;
  };
  auto readFailed = [&]() {
    view.Warning(L"ﾌｧｲﾙが開けません。! (" + name + L")");
    return ConvertResult::Skipped;
  };

  bool complete = false;  // all of the source went in, whether or not the user cancelled at the last block
  if (rate == 8000 && bits == 16 && channels == 1) {
    // Already the codec's shape: streamed one block at a time.
    int64_t pos = 0;
    while (pos < dataBytes && converting) {
      const int32_t want = int32_t(dataBytes - pos < pcmBytes ? dataBytes - pos : pcmBytes);
      std::memset(codec->in, 0, size_t(pcmBytes));
      if (ReadWaveFile(reader.h, codec->in, want) != want) return readFailed();
      pos += want;
      if (!encode()) break;
      showProgress(pos, dataBytes);
    }
    complete = pos >= dataBytes;
  } else {
    // Whole file: widened to 16 bits, mixed to mono, resampled to 8000 Hz.
    view.Busy(true);
    const int32_t frameBytes = (bits / 8) * channels;
    const int32_t frames = dataBytes / frameBytes;
    std::unique_ptr<int16_t[]> wave(new (std::nothrow) int16_t[size_t(frames) * channels + 1]);
    if (!wave) {
      view.Busy(false);
      view.Error(L"Out of memory");
      return ConvertResult::Skipped;
    }
    const int32_t bytes = frames * frameBytes;
    if (ReadWaveFile(reader.h, wave.get(), bytes) != bytes) {
      view.Busy(false);
      return readFailed();
    }
    if (bits == 8) Expand8To16(wave.get(), frames * channels);
    if (channels == 2) StereoToMono(wave.get(), frames);
    view.Busy(false);

    Resampler resampler(wave.get(), frames, rate);
    const int64_t total = int64_t(frames) * 2;
    while (total > 0 && !resampler.done() && converting) {
      resampler.Block(reinterpret_cast<int16_t*>(codec->in), pcmBytes);
      if (!encode()) break;
      showProgress(resampler.consumedBytes(), total);
    }
    complete = total == 0 || resampler.done();
  }

  const bool written = out.Close() && !writeFailed;
  const Ending ending = broken ? Ending::Broken : complete ? Ending::Complete : Ending::Cancelled;
  return Finish(written, ending, pending, targetName, view);
}

ConvertResult ConvertVoiceToWav(const std::string& path, ConversionView& view) {
  if (!HasExtension(path, ".dvf") || !FileExists(path)) return ConvertResult::Skipped;
  const std::wstring name = Widen(BaseName(path));
  const int32_t mode = GetDecodingMode(path.c_str(), 0);
  const int32_t pcmBytes = VoiceBlockPcmBytes(mode);
  if (!pcmBytes) {
    view.Warning(L"dvfファイルではありません。 (" + name + L")");
    return ConvertResult::Skipped;
  }
  // Read only: a read-only voice file is converted like any other.
  FileCloser in{std::fopen(path.c_str(), "rb")};
  long size = -1;
  if (in.f && std::fseek(in.f, 0, SEEK_END) == 0) size = std::ftell(in.f);
  if (size < 0 || std::fseek(in.f, 0, SEEK_SET) != 0) {
    view.Warning(L"ﾌｧｲﾙが開けません。! (" + name + L")");
    return ConvertResult::Skipped;
  }

  const std::string target = TargetPath(path, "wav");
  const std::wstring targetName = Widen(BaseName(target));
  if (!AskOverwriteIfExists(target, view)) return ConvertResult::Skipped;

  auto codec = std::make_unique<Codec>();
  if (!InitializeAudioDecoder_A()) {
    view.Error(L"Decoding error!");
    return ConvertResult::Skipped;
  }
  PendingTarget pending(target);
  SorbinHandle writer = pending.temp().empty() ? 0 : WriteWaveHeader(pending.temp().c_str(), 16, 1, 8000);
  if (!writer) {
    view.Warning(L"Write error! (" + targetName + L")");
    return ConvertResult::Skipped;
  }
  view.Begin(ProgressText(path, target));

  int lastPercent = 0;
  bool converting = true, written = true, complete = size <= 0;
  for (long pos = 0; pos < size && converting && written;) {
    std::memset(codec->in, 0, kVoiceBlockBytes);
    const size_t got = std::fread(codec->in, 1, kVoiceBlockBytes, in.f);
    if (got == 0) {
      complete = true;
      break;
    }
    codec->record.InLength = kVoiceBlockBytes;
    codec->outLength = 0;
    bool decoded = false;
    try {
      decoded = AudioDecoding_A(&codec->record) != 0;
    } catch (...) {
      decoded = false;
    }
    // Every block of a file is in the file's mode: one that decodes to
    // another length (only the first block of a stream may be shorter) is
    // broken, and keeps its place in time as silence.
    if (!decoded || codec->outLength <= 0 || codec->outLength > pcmBytes ||
        (pos > 0 && codec->outLength != pcmBytes)) {
      codec->outLength = pcmBytes;
      std::memset(codec->out, 0, size_t(pcmBytes));
    }
    written = WriteWaveFile(writer, codec->out, codec->outLength) == codec->outLength;
    pos += kVoiceBlockBytes;
    complete = pos >= size;
    const int percent = int(int64_t(pos < size ? pos : size) * 100 / size);
    if (percent != lastPercent) {
      lastPercent = percent;
      converting = view.Progress(percent);
    }
  }
  written = CloseWriteWaveFile(writer) && written;
  if (std::ferror(in.f)) {
    view.Warning(L"ﾌｧｲﾙが開けません。! (" + name + L")");
    return ConvertResult::Skipped;
  }
  return Finish(written, complete ? Ending::Complete : Ending::Cancelled, pending, targetName, view);
}

}  // namespace dovrel
