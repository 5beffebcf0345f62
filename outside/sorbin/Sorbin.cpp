// Sorbin: RIFF WAVE reading and 16-bit PCM writing over C streams.
#include "Sorbin.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

constexpr uint32_t kReaderMagic = 0x52425253;  // "SRBR"
constexpr uint32_t kWriterMagic = 0x57425253;  // "SRBW"
constexpr uint16_t kExtensible = 0xFFFE;

struct Reader {
  uint32_t magic = kReaderMagic;
  std::FILE* file = nullptr;
  int64_t left = 0;  // sample-data bytes not yet read
};

struct Writer {
  uint32_t magic = kWriterMagic;
  std::FILE* file = nullptr;
  uint32_t dataBytes = 0;
  bool failed = false;
};

uint16_t Le16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Le32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void Put16(unsigned char* p, uint32_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
void Put32(unsigned char* p, uint32_t v) { Put16(p, v); Put16(p + 2, v >> 16); }

// Positions are 64-bit: WAV files grow past 2 GiB, and `long` is 32 bits on
// Windows.
bool SeekTo(std::FILE* f, int64_t pos, int whence = SEEK_SET) {
#ifdef _WIN32
  return _fseeki64(f, pos, whence) == 0;
#else
  return fseeko(f, off_t(pos), whence) == 0;
#endif
}

int64_t FileSize(std::FILE* f) {
  if (!SeekTo(f, 0, SEEK_END)) return -1;
#ifdef _WIN32
  const int64_t size = _ftelli64(f);
#else
  const int64_t size = int64_t(ftello(f));
#endif
  return size < 0 ? -1 : size;
}

// The fields a caller needs from "fmt ", or false when the chunk is too short
// to say them.
struct Format {
  uint16_t tag = 0, channels = 0, bits = 0;
  uint32_t rate = 0;
};

bool ParseFormat(const unsigned char* c, uint32_t size, Format& out) {
  if (size < 16) return false;
  out.tag = Le16(c);
  out.channels = Le16(c + 2);
  out.rate = Le32(c + 4);
  out.bits = Le16(c + 14);
  if (out.tag == kExtensible) {
    // cbSize(2) validBits(2) channelMask(4) then the sub-format GUID, whose
    // first two bytes are the format's own tag.
    if (size < 40 || Le16(c + 16) < 22) return false;
    out.tag = Le16(c + 24);
  }
  return true;
}

// Walks the chunks after "WAVE", takes "fmt " and stops at "data".
bool FindData(std::FILE* f, int64_t fileSize, Format& format, int64_t& dataStart, int64_t& dataBytes) {
  bool haveFormat = false;
  int64_t pos = 12;
  while (pos + 8 <= fileSize) {
    unsigned char head[8];
    if (!SeekTo(f, pos) || std::fread(head, 1, 8, f) != 8) return false;
    uint32_t size = Le32(head + 4);
    int64_t body = pos + 8;
    if (std::memcmp(head, "fmt ", 4) == 0) {
      unsigned char chunk[40] = {};
      size_t want = size < sizeof chunk ? size : sizeof chunk;
      if (body + int64_t(want) > fileSize || std::fread(chunk, 1, want, f) != want) return false;
      if (!ParseFormat(chunk, uint32_t(want), format)) return false;
      haveFormat = true;
    } else if (std::memcmp(head, "data", 4) == 0) {
      if (!haveFormat) return false;
      dataStart = body;
      int64_t room = fileSize - body;
      dataBytes = int64_t(size) < room ? int64_t(size) : room;
      return true;
    }
    pos = body + int64_t(size) + (size & 1);
  }
  return false;
}

Reader* AsReader(SorbinHandle h) {
  auto* r = reinterpret_cast<Reader*>(h);
  return r && r->magic == kReaderMagic ? r : nullptr;
}
Writer* AsWriter(SorbinHandle h) {
  auto* w = reinterpret_cast<Writer*>(h);
  return w && w->magic == kWriterMagic ? w : nullptr;
}

}  // namespace

extern "C" {

SORBIN_API SorbinHandle SORBIN_CALL ReadWaveHeader(const char* FileName, uint16_t* Bits,
                                                   uint16_t* Channels, uint32_t* SampleRate,
                                                   int32_t* DataBytes, uint16_t* FormatTag) {
  if (!FileName || !Bits || !Channels || !SampleRate || !DataBytes || !FormatTag) return 0;
  std::FILE* f = std::fopen(FileName, "rb");
  if (!f) return 0;
  unsigned char riff[12];
  Format format;
  int64_t size = FileSize(f), dataStart = 0, dataBytes = 0;
  bool ok = size >= 12 && SeekTo(f, 0) && std::fread(riff, 1, 12, f) == 12 &&
            std::memcmp(riff, "RIFF", 4) == 0 && std::memcmp(riff + 8, "WAVE", 4) == 0 &&
            FindData(f, size, format, dataStart, dataBytes) &&
            SeekTo(f, dataStart);
  Reader* r = ok ? new (std::nothrow) Reader : nullptr;
  if (!r) {
    std::fclose(f);
    return 0;
  }
  r->file = f;
  r->left = dataBytes;
  *Bits = format.bits;
  *Channels = format.channels;
  *SampleRate = format.rate;
  *FormatTag = format.tag;
  *DataBytes = dataBytes > INT32_MAX ? INT32_MAX : int32_t(dataBytes);
  return reinterpret_cast<SorbinHandle>(r);
}

SORBIN_API int32_t SORBIN_CALL ReadWaveFile(SorbinHandle Handle, void* Buffer, int32_t Bytes) {
  Reader* r = AsReader(Handle);
  if (!r || !Buffer || Bytes < 0) return -1;
  size_t want = size_t(Bytes < r->left ? Bytes : r->left);
  size_t got = std::fread(Buffer, 1, want, r->file);
  r->left -= int64_t(got);
  return int32_t(got);
}

SORBIN_API int32_t SORBIN_CALL CloseReadWaveFile(SorbinHandle Handle) {
  Reader* r = AsReader(Handle);
  if (!r) return 0;
  std::fclose(r->file);
  r->magic = 0;
  delete r;
  return 1;
}

SORBIN_API SorbinHandle SORBIN_CALL WriteWaveHeader(const char* FileName, uint16_t Bits,
                                                    uint16_t Channels, uint32_t SampleRate) {
  if (!FileName || (Bits != 8 && Bits != 16) || Channels == 0 || SampleRate == 0) return 0;
  std::FILE* f = std::fopen(FileName, "wb");
  if (!f) return 0;
  unsigned char h[44] = {};
  uint32_t align = uint32_t(Channels) * (Bits / 8);
  std::memcpy(h, "RIFF", 4);
  Put32(h + 4, 36);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  Put32(h + 16, 16);
  Put16(h + 20, 1);
  Put16(h + 22, Channels);
  Put32(h + 24, SampleRate);
  Put32(h + 28, SampleRate * align);
  Put16(h + 32, align);
  Put16(h + 34, Bits);
  std::memcpy(h + 36, "data", 4);
  Writer* w = std::fwrite(h, 1, sizeof h, f) == sizeof h ? new (std::nothrow) Writer : nullptr;
  if (!w) {
    std::fclose(f);
    return 0;
  }
  w->file = f;
  return reinterpret_cast<SorbinHandle>(w);
}

SORBIN_API int32_t SORBIN_CALL WriteWaveFile(SorbinHandle Handle, const void* Buffer, int32_t Bytes) {
  Writer* w = AsWriter(Handle);
  if (!w || (!Buffer && Bytes) || Bytes < 0) return 0;
  // A RIFF file ends at 4 GiB; beyond that nothing more is taken.
  if (uint64_t(w->dataBytes) + uint64_t(Bytes) > 0xFFFFFFFFull - 36 - 1) {
    w->failed = true;
    return 0;
  }
  size_t put = std::fwrite(Buffer, 1, size_t(Bytes), w->file);
  w->dataBytes += uint32_t(put);
  if (put != size_t(Bytes)) w->failed = true;
  return int32_t(put);
}

SORBIN_API int32_t SORBIN_CALL CloseWriteWaveFile(SorbinHandle Handle) {
  Writer* w = AsWriter(Handle);
  if (!w) return 0;
  bool ok = !w->failed;
  if (w->dataBytes & 1) ok = std::fputc(0, w->file) != EOF && ok;
  // Some C run-times answer success from fclose after the flush it made
  // failed (a full disk): the data is flushed and checked on its own before
  // the sizes are written, and again before the close.
  ok = std::fflush(w->file) == 0 && !std::ferror(w->file) && ok;
  unsigned char size[4];
  Put32(size, 36 + w->dataBytes + (w->dataBytes & 1));
  ok = std::fseek(w->file, 4, SEEK_SET) == 0 && std::fwrite(size, 1, 4, w->file) == 4 && ok;
  Put32(size, w->dataBytes);
  ok = std::fseek(w->file, 40, SEEK_SET) == 0 && std::fwrite(size, 1, 4, w->file) == 4 && ok;
  ok = std::fflush(w->file) == 0 && !std::ferror(w->file) && ok;
  ok = std::fclose(w->file) == 0 && ok;
  w->magic = 0;
  delete w;
  return ok ? 1 : 0;
}

}  // extern "C"
