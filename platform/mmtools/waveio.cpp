// The RIFF/WAVE reader and writer.
#include "mmtools/waveio.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "vcl/sysutils.h"

// The position in this table is the index that the INFO items store and that TWaveInfo::Text
// takes.
const char* const kInfoIds[kInfoIdCount] = {
    "IARL", "IART", "ICMS", "ICMT", "ICOP", "ICRD", "ICRP", "IDIM", "IDPI", "IENG", "IGNR", "IKEY",
    "ILGT", "IMED", "INAM", "IPLT", "IPRD", "ISBJ", "ISFT", "ISHP", "ISRC", "ISRF", "ITCH"};

namespace {

constexpr uint32_t kFourCC_WAVE = MakeFourCC('W', 'A', 'V', 'E');
constexpr uint32_t kFourCC_fmt = MakeFourCC('f', 'm', 't', ' ');
constexpr uint32_t kFourCC_data = MakeFourCC('d', 'a', 't', 'a');
constexpr uint32_t kFourCC_fact = MakeFourCC('f', 'a', 'c', 't');
constexpr uint32_t kFourCC_DISP = MakeFourCC('D', 'I', 'S', 'P');
constexpr uint32_t kFourCC_INFO = MakeFourCC('I', 'N', 'F', 'O');

// The smallest format chunk that holds the fields every format has.
constexpr uint32_t kMinFormatChunk = 14;

// Reads a little-endian 32-bit value. The top byte is widened before the shift, so a byte of 0x80
// or more does not shift into the sign bit.
uint32_t LE32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// Every 32-bit conversion passes through this, so a result beyond int32_t is pinned to the nearest
// limit instead of wrapping.
int32_t Clamp32(int64_t v) { return int32_t(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, v))); }

// a * b / c rounded to the nearest integer, halves away from zero.
int64_t MulDivRound(int64_t a, int64_t b, int64_t c) {
  // A zero divisor gives 0 rather than a division fault. At 0 Hz, or with no byte rate, every
  // length therefore counts as 0.
  if (c == 0) return 0;
  int64_t p = a * b;
  bool negative = (p < 0) != (c < 0);
  int64_t ap = p < 0 ? -p : p, ac = c < 0 ? -c : c;
  // Rounds the magnitude and then puts the sign back. 4 * 1000 / 8000 gives (4000 + 4000) / 8000 =
  // 1, and -4 gives -1.
  int64_t q = (ap + ac / 2) / ac;
  return negative ? -q : q;
}

int64_t MulDivTrunc(int64_t a, int64_t b, int64_t c) { return c == 0 ? 0 : a * b / c; }

int64_t RoundUpToBlock(const TMMWaveFormat* f, int64_t bytes) {
  int64_t align = f->nBlockAlign;
  // Block sizes of 0 or 1 and lengths of 0 or less pass through unchanged. Otherwise, for example,
  // 51 bytes with 512-byte blocks become 512.
  if (align <= 1 || bytes <= 0) return bytes;
  return (bytes + align - 1) / align * align;
}

// Each item's idIndex is set to its own slot, so the writer can map an item back to its
// four-character id.
TWaveInfo NewInfo() {
  TWaveInfo info;
  info.items.resize(kInfoIdCount);
  for (int i = 0; i < kInfoIdCount; ++i) info.items[size_t(i)].idIndex = uint16_t(i);
  return info;
}

int InfoIdIndex(uint32_t id) {
  for (int i = 0; i < kInfoIdCount; ++i)
    if (StringToFourCC(kInfoIds[i]) == id) return i;
  return -1;
}

// Reads a LIST INFO chunk's data (type included) and marks the items whose
// texts it holds. Items are walked within the list; an item that reaches
// past the list or whose text has no terminating zero is left unmarked.
int ReadInfoList(TMMIOFile& io, const TMMChunkInfo& ck, TWaveInfo& info) {
  // A list of no more than its 4-byte type holds no items.
  if (ck.cksize <= 4) return kWaveOk;
  try {
    // The buffer keeps the list type at its start, so each item's text offset is above 0. An
    // offset of 0 can then mean not found.
    info.buffer.assign(ck.cksize, 0);
  } catch (const std::bad_alloc&) {
    return kWaveNoMemoryList;
  }
  if (io.Seek(ck.dwDataOffset, SEEK_SET) < 0 || io.Read(info.buffer.data(), ck.cksize) != int64_t(ck.cksize)) {
    info.buffer.clear();
    return kWaveShortRead;
  }
  const uint8_t* b = info.buffer.data();
  const int64_t len = int64_t(info.buffer.size());
  // pos starts past the 4-byte list type. Each item needs its 8-byte header inside the list, and
  // one whose size runs past the list stops the walk, including items after it. The 64-bit
  // arithmetic keeps a size like 0xfffffff0 from wrapping.
  for (int64_t pos = 4; pos + 8 <= len;) {
    uint32_t id = LE32(b + pos), size = LE32(b + pos + 4);
    int64_t text = pos + 8;
    if (int64_t(size) > len - text) break;
    int index = InfoIdIndex(id);
    // Unknown ids, empty texts and texts with no zero inside their size are skipped, but they are
    // still stepped over.
    if (index >= 0 && size > 0 && std::memchr(b + text, 0, size) != nullptr)
      info.items[size_t(index)].textOffset = int32_t(text);
    // Item bodies are padded to an even length, so an odd size is followed by one pad byte.
    pos = text + size + (size & 1);
  }
  return kWaveOk;
}

int ReadDisp(TMMIOFile& io, const TMMChunkInfo& ck, std::vector<TWaveDispItem>& disp) {
  // A DISP chunk too short to hold more than its 4-byte clipboard format adds no item.
  if (ck.cksize <= 4) return kWaveOk;
  TWaveDispItem item;
  uint8_t format[4];
  if (io.Read(format, 4) != 4) return kWaveShortRead;
  item.clipboardFormat = LE32(format);
  try {
    // The data holds everything after the 4-byte clipboard format.
    item.data.resize(ck.cksize - 4);
  } catch (const std::bad_alloc&) {
    return kWaveNoMemoryList;
  }
  if (io.Read(item.data.data(), int64_t(item.data.size())) != int64_t(item.data.size())) return kWaveShortRead;
  disp.push_back(std::move(item));
  return kWaveOk;
}

// Reads a format chunk into the block's record: room for at least 18
// bytes, the extra size clamped to what the chunk really holds.
int ReadFormat(TMMIOFile& io, const TMMChunkInfo& ck, std::vector<uint8_t>& format) {
  // Shorter than 14 bytes, a chunk cannot hold the block size, which every length calculation
  // divides by.
  if (ck.cksize < kMinFormatChunk) return kWaveFileError;
  try {
    // The record has at least 18 bytes, so Format() can always read cbSize. Zero-filling covers a
    // 14- or 16-byte chunk.
    format.assign(std::max<size_t>(ck.cksize, sizeof(TMMWaveFormat)), 0);
  } catch (const std::bad_alloc&) {
    return kWaveNoMemory;
  }
  if (io.Read(format.data(), ck.cksize) != int64_t(ck.cksize)) return kWaveFileError;
  auto* f = reinterpret_cast<TMMWaveFormat*>(format.data());
  // A 14- or 16-byte chunk has no cbSize field, so it gets 0. Otherwise the claimed extra is cut
  // to the bytes that follow the 18. For example, 60000 in an 18-byte chunk becomes 0.
  if (ck.cksize < sizeof(TMMWaveFormat))
    f->cbSize = 0;
  else
    f->cbSize = uint16_t(std::min<uint32_t>(f->cbSize, ck.cksize - uint32_t(sizeof(TMMWaveFormat))));
  return kWaveOk;
}

std::unique_ptr<TMMIOFile> OpenSource(const WaveIOBlock& b, bool forWriting) {
  // Each open starts again from the block's stored source. Only a file that this module created is
  // opened for writing, and a handle source only ever for reading.
  switch (b.mode) {
    case kWaveModeMemory:
      return TMMIOFile::OpenMemory(b.memory, b.memorySize);
    case kWaveModeFile:
      return TMMIOFile::Open(b.source, forWriting ? TMMIOAccess::ReadWrite : TMMIOAccess::Read);
    case kWaveModeHandle:
      return TMMIOFile::Open(b.source, TMMIOAccess::Read);
    default:  // program resources are not offered by this layer
      return nullptr;
  }
}

// Steps shared by the file and memory opens: the whole header walk.
int OpenBlock(WaveIOBlock*& result, std::unique_ptr<WaveIOBlock> b, const char* formType) {
  // The caller's pointer stays null on every failure. The block stays owned here and is freed on
  // return until the final release.
  result = nullptr;
  std::unique_ptr<TMMIOFile> io = OpenSource(*b, false);
  if (!io) return kWaveFileError;

  TMMChunkInfo& riff = b->riff;
  if (!io->Descend(riff, nullptr, kDescendNext) || riff.ckid != kFourCC_RIFF ||
      riff.fccType != StringToFourCC(formType))
    return kWaveFileError;
  // Sizes above INT32_MAX are refused, since fileSize and the data offsets are kept in 32-bit
  // fields. Seeking to the end moves the file position, so the explicit seek after it steps back
  // past the form type.
  int64_t fileSize = io->Seek(0, SEEK_END);
  if (fileSize < 0 || fileSize > INT32_MAX || io->Seek(int64_t(riff.dwDataOffset) + 4, SEEK_SET) < 0)
    return kWaveFileError;
  // A RIFF size that claims more than the file holds is cut to the file, so riffEnd never lies
  // beyond fileSize.
  if (int64_t(riff.dwDataOffset) + riff.cksize > fileSize) riff.cksize = uint32_t(fileSize - riff.dwDataOffset);
  const int64_t riffEnd = int64_t(riff.dwDataOffset) + riff.cksize;

  b->info = NewInfo();
  // dataEnd is where the data ends when its declared size cannot be used. It starts at the end of
  // the file and moves to the start of the next chunk's header when a chunk follows the data.
  int64_t dataEnd = fileSize;
  bool haveFormat = false, haveData = false, haveDataWithSize = false, haveFact = false;
  bool previousWasData = false;
  for (;;) {
    TMMChunkInfo ck;
    if (!io->Descend(ck, &riff, kDescendNext)) break;
    const int64_t chunkEnd = int64_t(ck.dwDataOffset) + ck.cksize;
    // A chunk past the RIFF end ends the walk once format and data are both found. Before that,
    // only a data chunk that comes after the format may run past the file.
    if (chunkEnd > riffEnd) {
      if (haveFormat && haveData) break;
      // A cut-off recording: its data chunk runs to the end of the file.
      bool cutData = ck.ckid == kFourCC_data && haveFormat;
      if (chunkEnd > fileSize && !cutData) return kWaveFileError;
    }
    // Chunk headers are 8 bytes, so the data ends where this chunk's header begins. This runs
    // after the end check above, so a bogus header that ends the walk does not move dataEnd.
    if (previousWasData) dataEnd = int64_t(ck.dwDataOffset) - 8;
    previousWasData = false;

    int code = kWaveOk;
    bool endWalk = false;
    if (ck.ckid == kFourCC_LIST && ck.fccType == kFourCC_INFO) {
      code = ReadInfoList(*io, ck, b->info);
    } else if (ck.ckid == kFourCC_DISP) {
      code = ReadDisp(*io, ck, b->disp);
    } else if (ck.ckid == kFourCC_fmt) {
      // A second format or fact chunk ends the walk and keeps the first one.
      if (haveFormat) {
        endWalk = true;
      } else {
        code = ReadFormat(*io, ck, b->format);
        haveFormat = code == kWaveOk;
      }
    } else if (ck.ckid == kFourCC_data) {
      // A data chunk that declared 0 can be replaced by a later one. Once a sized data chunk is
      // found, the next data chunk ends the walk.
      if (haveDataWithSize) {
        endWalk = true;
      } else {
        b->data = ck;
        haveData = true;
        haveDataWithSize = ck.cksize != 0;
        previousWasData = true;
      }
    } else if (ck.ckid == kFourCC_fact) {
      if (haveFact) endWalk = true;
      haveFact = true;  // read by the platform's reader; it sets nothing
    }
    // A format chunk that fails its read returns here, so a damaged format is never skipped over.
    if (code != kWaveOk) return code;
    if (endWalk) break;
    // When the reader cannot step past a chunk and sized data is already found, the walk ends with
    // what it has. Before that point the file is refused.
    if (!io->Ascend(ck)) {
      if (haveDataWithSize) break;
      return kWaveFileError;
    }
  }
  if (!haveFormat) return kWaveNoFormat;

  auto* f = reinterpret_cast<TMMWaveFormat*>(b->format.data());
  // A format without the block size or (other than PCM, which has it worked
  // out below) the byte rate that the lengths are counted in is not a usable
  // WAV file. A sampling rate no sound card plays still makes one: the
  // player refuses it by its rate.
  if (f->nBlockAlign == 0) return kWaveFileError;
  if (f->wFormatTag != kWaveFormatPCM && f->nAvgBytesPerSec == 0) return kWaveFileError;

  // The sample data: the data chunk's declared length when it has one that
  // lies within the file, else up to the next chunk or the end of the file.
  int64_t dataBytes = 0;
  if (haveData) {
    // When the declared length is used, it must end within the file. For example, a declared 200
    // bytes gives 200, while a declared 0x7ffffff0 falls back to the bytes actually present.
    if (b->data.cksize != 0 && int64_t(b->data.dwDataOffset) + b->data.cksize <= fileSize)
      dataBytes = b->data.cksize;
    else
      dataBytes = std::max<int64_t>(0, dataEnd - b->data.dwDataOffset);
    // Counted in whole blocks of the declared size: 403 bytes of 4-byte blocks become 400.
    dataBytes -= dataBytes % f->nBlockAlign;
    b->dataOffset = int32_t(b->data.dwDataOffset);
  }

  if (f->wFormatTag == kWaveFormatPCM) {
    // For PCM the block size and byte rate always come from channels and bits, whatever the file
    // says. 2 channels of 16 bits at 44100 Hz give 4 and 176400.
    uint32_t align = uint32_t(f->nChannels) * f->wBitsPerSample / 8;
    const uint64_t avg = uint64_t(align) * f->nSamplesPerSec;
    if (align == 0 || align > UINT16_MAX) return kWaveFileError;
    f->nBlockAlign = uint16_t(align);
    // A rate whose bytes a second do not fit their field gets none: its
    // length then counts as 0, as at 0 Hz.
    f->nAvgBytesPerSec = avg > UINT32_MAX ? 0 : uint32_t(avg);
  }

  b->fileSize = int32_t(fileSize);
  b->dataBytes = int32_t(dataBytes);
  // firstSample 0 and endSample = totalSamples make the whole data the playable range that seeks
  // and reads stay within.
  b->totalSamples = BytesToSamples(f, b->dataBytes);
  b->firstSample = 0;
  b->endSample = b->totalSamples;
  b->bytesLeft = 0;
  b->currentSample = 0;
  result = b.release();
  return kWaveOk;
}

bool WriteChunk(TMMIOFile& io, uint32_t id, const void* a, int64_t aSize, const void* b, int64_t bSize) {
  TMMChunkInfo ck;
  ck.ckid = id;
  // Writes the body in two parts in one chunk. A second part of 0 bytes is skipped, and a failure
  // at any step stops the rest.
  return io.CreateChunk(ck, kCreateChunk) && io.Write(a, aSize) == aSize && (bSize == 0 || io.Write(b, bSize) == bSize) &&
         io.Ascend(ck);
}

bool WriteDispChunks(TMMIOFile& io, const std::vector<TWaveDispItem>& disp) {
  for (const TWaveDispItem& item : disp) {
    // An edited body replaces the one read from the file.
    const std::vector<uint8_t>& data = item.edited.empty() ? item.data : item.edited;
    // Only clipboard formats 1 and 8 are written back, and never with an empty body.
    if ((item.clipboardFormat != 1 && item.clipboardFormat != 8) || data.empty()) continue;
    std::vector<uint8_t> body = data;
    if (item.clipboardFormat == 1) {  // text: up to and with its terminating zero
      // Text is cut at its first zero and always gets exactly one terminator, so "ab\0junk" is
      // written as "ab\0".
      auto end = std::find(body.begin(), body.end(), uint8_t(0));
      body.erase(end, body.end());
      body.push_back(0);
    }
    if (!WriteChunk(io, kFourCC_DISP, &item.clipboardFormat, 4, body.data(), int64_t(body.size()))) return false;
  }
  return true;
}

bool WriteInfoList(TMMIOFile& io, const TWaveInfo& info) {
  bool any = false;
  // With no text at all, no LIST chunk is written, so a file never gets an empty list.
  for (int i = 0; i < int(info.items.size()); ++i) any = any || !info.Text(i).empty();
  if (!any) return true;
  TMMChunkInfo list;
  list.fccType = kFourCC_INFO;
  if (!io.CreateChunk(list, kCreateList)) return false;
  for (int i = 0; i < int(info.items.size()); ++i) {
    std::string text = info.Text(i);
    if (text.empty()) continue;
    // The modulo keeps an out-of-range idIndex inside the id table.
    uint32_t id = StringToFourCC(kInfoIds[info.items[size_t(i)].idIndex % kInfoIdCount]);
    // The size written counts the text's terminating zero.
    if (!WriteChunk(io, id, text.c_str(), int64_t(text.size()) + 1, nullptr, 0)) return false;
  }
  return io.Ascend(list);
}

}  // namespace

std::string TWaveInfo::Text(int idIndex) const {
  if (idIndex < 0 || idIndex >= int(items.size())) return {};
  const TWaveInfoItem& item = items[size_t(idIndex)];
  // Text set by the program takes precedence over text read from a file.
  if (!item.ownText.empty()) return item.ownText;
  // An offset of 0 means the walk found no usable text for this item.
  if (item.textOffset <= 0 || size_t(item.textOffset) >= buffer.size()) return {};
  const char* p = reinterpret_cast<const char*>(buffer.data()) + item.textOffset;
  // strnlen is bounded by the buffer's end, so a text can never be read past the list.
  return std::string(p, strnlen(p, buffer.size() - size_t(item.textOffset)));
}

// ---- Format helpers and conversions ----------------------------------------------

int32_t FormatSize(const TMMWaveFormat* f) {
  if (!f) return 0;
  // PCM is always counted as the 18-byte record, whatever its cbSize says. Other formats add their
  // extra bytes, e.g. 18 + 32 = 50.
  return f->wFormatTag == kWaveFormatPCM ? 18 : 18 + f->cbSize;
}

std::vector<uint8_t> CopyFormat(const TMMWaveFormat* f) {
  std::vector<uint8_t> copy;
  if (!f) return copy;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(f);
  // Copies FormatSize bytes, so the record must hold 18 + cbSize bytes for a non-PCM format.
  copy.assign(p, p + FormatSize(f));
  // A PCM copy always carries an extra size of 0, to match the 18 bytes actually copied.
  if (f->wFormatTag == kWaveFormatPCM) reinterpret_cast<TMMWaveFormat*>(copy.data())->cbSize = 0;
  return copy;
}

const char* FormatTagName(uint16_t tag) {
  static const struct { uint16_t tag; const char* name; } kNames[] = {
      {0x0000, "Unknown"}, {0x0001, "PCM"}, {0x020C, "PCM 32"}, {0x0002, "Microsoft ADPCM"},
      {0x0003, "IEEE Float"}, {0x0005, "IBM CVSD"}, {0x0006, "CCITT A-Law"},
      {0x0007, "CCITT mu-Law"}, {0x0010, "OKI ADPCM"}, {0x0011, "IMA ADPCM"}, {0x0011, "DVI ADPCM"},
      {0x0012, "Mediaspace's ADPCM"}, {0x0013, "Sierra's ADPCM"}, {0x0014, "CCITT G.723 ADPCM"},
      {0x0015, "Digisound DIGISTD"}, {0x0016, "Digisound DIGIFIX"}, {0x0017, "Dialogic OKI ADPCM"},
      {0x0020, "Yamaha ADPCM"}, {0x0021, "Sonarc"}, {0x0022, "DSP Group's Truespeech"},
      {0x0023, "Echo SC1"}, {0x0024, "Audiofile AF36"}, {0x0025, "Audio Processing Technology"},
      {0x0026, "Audiofile AF10"}, {0x0030, "Dolby AC2"}, {0x0209, "Dolby AC2"}, {0x0031, "GSM 6.10"},
      {0x0033, "Antex ADPCME"}, {0x0039, "CS IMA ADPCM"}, {0x0040, "CCITT G.721 ADPCM"},
      {0x0050, "MPEG 1"}, {0x0055, "MPEG Layer-3"}, {0x0200, "Creative's ADPCM"},
      {0x1001, "Olivetti's ADPCM"}, {0x0204, "CDI-C"}, {0x0205, "CDI-B"},
      {0x0206, "Antex-DVI-OKI ADPCME"}, {0xFFFF, "*DEVELOPMENT ONLY TAG*"}};
  // The first row with a matching tag wins, so for 0x0011 the second row is never returned.
  for (const auto& row : kNames)
    if (row.tag == tag) return row.name;
  return "Unknown";
}

const char* FormatTagName(const TMMWaveFormat* f) { return f ? FormatTagName(f->wFormatTag) : "Unknown"; }

int32_t BytesToSamples(const TMMWaveFormat* f, int32_t bytes) {
  // 3 bytes of 16-bit mono give 3 * 44100 / 88200 = 1.5, which rounds to 2.
  return f ? Clamp32(MulDivRound(bytes, f->nSamplesPerSec, f->nAvgBytesPerSec)) : 0;
}
int32_t BytesToMs(const TMMWaveFormat* f, int32_t bytes) {
  return f ? Clamp32(MulDivRound(bytes, 1000, f->nAvgBytesPerSec)) : 0;
}
int32_t SamplesToMs(const TMMWaveFormat* f, int32_t samples) {
  return f ? Clamp32(MulDivRound(samples, 1000, f->nSamplesPerSec)) : 0;
}
int32_t MsToSamples(const TMMWaveFormat* f, int32_t ms) {
  return f ? Clamp32(MulDivRound(ms, f->nSamplesPerSec, 1000)) : 0;
}
int32_t SamplesToBytes(const TMMWaveFormat* f, int32_t samples) {
  // The byte count is rounded up to whole blocks. With 512-byte ADPCM blocks, 100 samples come to
  // 50.6 bytes, which rounds to 51 and then to 512.
  return f ? Clamp32(RoundUpToBlock(f, MulDivRound(samples, f->nAvgBytesPerSec, f->nSamplesPerSec))) : 0;
}
int64_t SamplesToBytes64(const TMMWaveFormat* f, int64_t samples) {
  // Truncates instead of rounding and does not clamp, so a count above 32 bits is kept.
  return f ? RoundUpToBlock(f, MulDivTrunc(samples, f->nAvgBytesPerSec, f->nSamplesPerSec)) : 0;
}
int64_t SamplesToMs64(const TMMWaveFormat* f, int64_t samples) {
  return f ? MulDivTrunc(samples, 1000, f->nSamplesPerSec) : 0;
}

// ---- Operations ------------------------------------------------------------------------

bool CheckWaveFile(const std::wstring& fileName, uint32_t mode) {
  if (fileName.empty()) return false;
  WaveIOBlock* block = nullptr;
  // A file passes when the whole header walk succeeds, and the block is freed at once.
  if (WaveOpenFile(block, fileName, "WAVE", mode) != kWaveOk) return false;
  WaveFreeBlock(block);
  return true;
}

int WaveOpenFile(WaveIOBlock*& block, const std::wstring& source, const char* formType, uint32_t mode) {
  // The pointer is nulled before any check, so a refused open never leaves a stale value.
  block = nullptr;
  if (mode == kWaveModeMemory) return kWaveFileError;  // memory images go through WaveOpenMemory
  std::unique_ptr<WaveIOBlock> b(new (std::nothrow) WaveIOBlock);
  if (!b) return kWaveNoMemory;
  b->mode = mode;
  b->source = source;
  return OpenBlock(block, std::move(b), formType);
}

int WaveOpenMemory(WaveIOBlock*& block, const void* data, int64_t size) {
  block = nullptr;
  if (!data || size <= 0) return kWaveFileError;
  std::unique_ptr<WaveIOBlock> b(new (std::nothrow) WaveIOBlock);
  if (!b) return kWaveNoMemory;
  b->mode = kWaveModeMemory;
  b->memory = data;
  b->memorySize = size;
  return OpenBlock(block, std::move(b), "WAVE");
}

int WaveReopen(WaveIOBlock* b) {
  if (!b) return kWaveFileError;
  if (!b->io) {
    // A file created here is opened again with write access, so writing can continue after a
    // flush.
    b->io = OpenSource(*b, b->createdHere);
    if (!b->io) return kWaveFileError;
  }
  // The new io is placed at the current sample. If that placement fails, the io is dropped, so a
  // later read returns -1.
  if (WaveSeekSample(b, b->currentSample) != kWaveOk) {
    b->io.reset();
    return kWaveFileError;
  }
  return kWaveOk;
}

int WaveSetBuffer(WaveIOBlock* b, int32_t bytes) {
  if (!b) return kWaveBadArgument;
  // These modes have no buffer to size, so any request succeeds.
  if (b->mode == kWaveModeResource || b->mode == kWaveModeMemory || b->mode == kWaveModeHandle) return kWaveOk;
  if (!b->io || bytes < 0) return kWaveNoFormat;
  return b->io->SetBuffer(bytes) ? kWaveOk : kWaveFileError;
}

int WaveSeekSample(WaveIOBlock* b, int32_t sample) {
  if (!b || sample < 0 || b->format.empty()) return kWaveFileError;
  const TMMWaveFormat* f = b->Format();
  // The sample is clamped into the playable range: 5000 in a 1000-sample file becomes 999.
  sample = std::max(0, std::min(sample, b->endSample - b->firstSample - 1));
  int32_t target;
  if (b->io) {
    TMMChunkInfo ck;
    ck.ckid = kFourCC_data;
    // Finds the data chunk again from its header 8 bytes before the stored data offset. This check
    // fails for a file that has no data chunk.
    if (b->io->Seek(int64_t(b->dataOffset) - 8, SEEK_SET) < 0 || !b->io->Descend(ck, nullptr, kFindChunk))
      return kWaveFileError;
    b->data = ck;
    // Sample 250 of 16-bit stereo gives byte 1000. The target never passes the data length and is
    // cut back to a block boundary.
    target = std::min(SamplesToBytes(f, b->firstSample + sample), b->dataBytes);
    target -= target % f->nBlockAlign;
    if (b->io->Seek(int64_t(ck.dwDataOffset) + target, SEEK_SET) < 0) return kWaveFileError;
    // Never beyond the data: the rounded-up end may reach into what follows.
    b->bytesLeft = std::max(0, std::min(SamplesToBytes(f, b->endSample), b->dataBytes) - target);
  } else {
    target = SamplesToBytes(f, b->firstSample + sample);
  }
  // Counted back from the byte actually reached, so currentSample matches the block boundary after
  // any rounding.
  b->currentSample = BytesToSamples(f, target) - b->firstSample;
  return kWaveOk;
}

int32_t WaveReadData(WaveIOBlock* b, void* buffer, int32_t count) {
  if (!b || !b->io || b->bytesLeft <= 0 || count < 0) return -1;
  // Never reads past bytesLeft, so the bytes after the data chunk are never returned as samples.
  int64_t want = std::min(count, b->bytesLeft);
  int64_t got = b->io->Read(buffer, want);
  if (got < 0) return -1;
  // A read shorter than the caller asked for ends the data. With 4 bytes left, a 64-byte read
  // returns 4 and the next read returns -1.
  if (got < count) b->bytesLeft = 0;
  if (got > 0) {
    b->bytesLeft = std::max<int32_t>(b->bytesLeft - int32_t(got), 0);
    // The position comes from the bytes that remain, counted from the end of the range.
    b->currentSample = (b->endSample - b->firstSample) - BytesToSamples(b->Format(), b->bytesLeft);
  }
  return int32_t(got);
}

int32_t WaveWriteData(WaveIOBlock* b, const void* buffer, int32_t count) {
  if (!b || !b->io || count <= 0 || b->mode == kWaveModeHandle) return -1;
  int64_t written = b->io->Write(buffer, count);
  if (written <= 0) return -1;
  b->data.dwFlags |= kChunkDirty;
  // Overwriting earlier bytes moves only the position; the length grows only when a write passes
  // the old end. For example, 500 and then 380 bytes reach 880 bytes, which is 220 samples of
  // 16-bit stereo.
  int64_t at = b->io->Position() - b->dataOffset;
  b->currentSample = BytesToSamples(b->Format(), Clamp32(at));
  if (at > b->dataBytes) {
    b->dataBytes = Clamp32(at);
    b->totalSamples = BytesToSamples(b->Format(), b->dataBytes);
  }
  return int32_t(written);
}

int WaveFlushClose(WaveIOBlock* b) {
  if (!b || !b->io) return kWaveOk;
  int code = kWaveOk;
  // Only a block with written data gets its chunks finished. Otherwise the io is just dropped
  // below.
  if ((b->data.dwFlags & kChunkDirty) && b->mode != kWaveModeHandle) {
    TMMIOFile& io = *b->io;
    bool ok = io.Flush();
    // A file that was opened rather than created is positioned at the end of its data, so the data
    // chunk is closed there.
    if (ok && !b->createdHere) {
      b->data.dwFlags |= kChunkDirty;
      b->riff.dwFlags |= kChunkDirty;
      ok = io.Seek(int64_t(b->dataOffset) + b->dataBytes, SEEK_SET) >= 0;
    }
    uint32_t total = uint32_t(b->totalSamples);
    // The chunks after the data go in a fixed order: fact with the sample count, DISP, and INFO.
    // Ascending out of RIFF then finishes the RIFF chunk after all of them.
    ok = ok && io.Ascend(b->data) && WriteChunk(io, kFourCC_fact, &total, 4, nullptr, 0) &&
         WriteDispChunks(io, b->disp) && WriteInfoList(io, b->info) && io.Ascend(b->riff) && io.Flush();
    const int64_t end = io.Position();
    // The close is asked too: only then has the end of the file been written.
    ok = io.Close() && ok;
    if (ok) {
      b->fileSize = Clamp32(end);
      b->endSample = b->totalSamples;
    } else {
      code = kWaveFileError;
    }
  }
  // In every case the io is dropped and the position reset, so the next read needs WaveReopen.
  b->io.reset();
  b->bytesLeft = 0;
  b->currentSample = 0;
  return code;
}

int WaveFreeBlock(WaveIOBlock*& b) {
  // A null pointer, including one a previous free left, is refused.
  if (!b) return kWaveBadArgument;
  delete b;  // closes an open handle and frees the lists with it
  b = nullptr;
  return kWaveOk;
}

int WaveAllocBlock(WaveIOBlock*& block, const TMMWaveFormat* format) {
  block = nullptr;
  if (!format) return kWaveBadArgument;
  std::unique_ptr<WaveIOBlock> b(new (std::nothrow) WaveIOBlock);
  if (!b) return kWaveNoMemory;
  // The copy is padded to the full record size, so every field Format() returns can be read. A PCM
  // format keeps only 18 bytes.
  b->format = CopyFormat(format);
  b->format.resize(std::max(b->format.size(), sizeof(TMMWaveFormat)), 0);
  b->info = NewInfo();
  block = b.release();
  return kWaveOk;
}

int WaveCreateFile(WaveIOBlock*& b, const std::wstring& fileName) {
  if (!b || fileName.empty()) return kWaveBadArgument;
  std::unique_ptr<TMMIOFile> io = TMMIOFile::Open(fileName, TMMIOAccess::Create);
  if (!io) return kWaveFileError;
  TMMChunkInfo riff, fmt, data;
  riff.fccType = kFourCC_WAVE;
  fmt.ckid = kFourCC_fmt;
  data.ckid = kFourCC_data;
  int32_t size = FormatSize(b->Format());
  // Writes the RIFF header and the format chunk, then opens the data chunk and leaves the position
  // inside it. Later writes therefore land in the data chunk.
  bool ok = io->CreateChunk(riff, kCreateRiff) && io->CreateChunk(fmt, kCreateChunk) &&
            io->Write(b->format.data(), size) == size && io->Ascend(fmt) && io->CreateChunk(data, kCreateChunk);
  if (!ok) {
    // The file is closed before it is removed.
    io.reset();
#ifdef _WIN32
    _wremove(fileName.c_str());
#else
    std::remove(WideToUtf8(fileName).c_str());
#endif
    return kWaveFileError;
  }
  b->io = std::move(io);
  b->riff = riff;
  b->data = data;
  b->mode = kWaveModeFile;
  // createdHere makes a reopen use write access and has the flush write from the current position.
  b->createdHere = true;
  b->dataOffset = int32_t(data.dwDataOffset);
  b->source = fileName;
  // A new file starts with no data, and every count and position starts at 0.
  b->dataBytes = b->totalSamples = b->firstSample = b->endSample = b->bytesLeft = b->currentSample = 0;
  return kWaveOk;
}
