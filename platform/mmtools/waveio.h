// The RIFF/WAVE reader and writer: recognises WAV files, reads their header
// into a control block, positions in and reads their sample data, and
// creates and finishes WAV files.
//
// Every operation answers a result code; nothing here throws. Opening reads
// the header only and closes the file again; WaveReopen opens it for the
// sample data. Reading paths open files read-only, so that read-only WAV
// files and files on a CD play; only the writer opens for writing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mmtools/mmio.h"

// The wave format record as stored in a "fmt " chunk (little-endian, packed).
#pragma pack(push, 1)
struct TMMWaveFormat {
  uint16_t wFormatTag;
  uint16_t nChannels;
  uint32_t nSamplesPerSec;
  uint32_t nAvgBytesPerSec;
  uint16_t nBlockAlign;
  uint16_t wBitsPerSample;
  uint16_t cbSize;  // extra bytes that follow the record
};
#pragma pack(pop)
static_assert(sizeof(TMMWaveFormat) == 18, "the wave format record is 18 bytes");

constexpr uint16_t kWaveFormatPCM = 0x0001;
constexpr uint16_t kWaveFormatMpeg = 0x0050;
constexpr uint16_t kWaveFormatMpegLayer3 = 0x0055;

// Sampling rates a sound card plays. A header outside them is broken or
// hostile: at 1 Hz a few kilobytes would take hours and sound like nothing.
constexpr uint32_t kLowestPlayableRate = 1000;
constexpr uint32_t kHighestPlayableRate = 192000;
inline bool IsPlayableRate(uint32_t samplesPerSecond) {
  return samplesPerSecond >= kLowestPlayableRate && samplesPerSecond <= kHighestPlayableRate;
}

// Result codes.
enum : int {
  kWaveOk = 0,
  kWaveShortRead = 3,     // INFO list or DISP chunk
  kWaveNoMemoryList = 4,  // INFO list or DISP chunk
  kWaveNoFormat = 101,    // no "fmt " chunk; no handle when buffering
  kWaveBadArgument = 104,
  kWaveFileError = 106,   // open, read, seek, RIFF form or an unusable format
  kWaveNoMemory = 107,
};

// Open modes.
enum : uint32_t {
  kWaveModeFile = 1,
  kWaveModeResource = 2,   // a "WAVE" resource of the program itself (Windows only)
  kWaveModeMemory = 4,
  kWaveModeHandle = 0x10,  // read-only
};

// The 23 INFO ids, in table order.
constexpr int kInfoIdCount = 23;
extern const char* const kInfoIds[kInfoIdCount];

struct TWaveInfoItem {
  uint16_t idIndex = 0;
  uint16_t editFlags = 0;
  int32_t textOffset = 0;  // into TWaveInfo::buffer; 0 = none
  std::string ownText;     // set only by editing; wins over the buffer's text
};

struct TWaveInfo {
  std::vector<uint8_t> buffer;  // the INFO list's data, type included
  std::vector<TWaveInfoItem> items;  // one per id, in table order
  // The item's text: its own text, else the zero-terminated text in the buffer.
  std::string Text(int idIndex) const;
};

struct TWaveDispItem {
  uint32_t clipboardFormat = 0;  // 1 text, 8 bitmap
  uint16_t flags = 0;
  std::vector<uint8_t> data;
  std::vector<uint8_t> edited;
};

// The control block of one wave source.
struct WaveIOBlock {
  uint32_t mode = 0;
  std::unique_ptr<TMMIOFile> io;  // open handle, or none while closed
  TMMChunkInfo riff, data;
  bool createdHere = false;  // made by WaveCreateFile: reopened for writing
  int32_t fileSize = 0;
  int32_t dataBytes = 0;     // whole blocks
  int32_t dataOffset = 0;    // file offset of the first sample byte
  int32_t totalSamples = 0;
  int32_t firstSample = 0;
  int32_t endSample = 0;
  int32_t bytesLeft = 0;
  int32_t currentSample = 0;
  std::wstring source;                 // the file name
  const void* memory = nullptr;        // the memory image (mode 4)
  int64_t memorySize = 0;
  std::vector<TWaveDispItem> disp;
  TWaveInfo info;
  std::vector<uint8_t> format;         // the "fmt " record, never under 18 bytes
  const TMMWaveFormat* Format() const { return reinterpret_cast<const TMMWaveFormat*>(format.data()); }
};

// ---- Format helpers and conversions -------------------------------------------
// Each conversion is a x b / c with a 64-bit product, rounded to the nearest
// integer, halves away from zero; a zero divisor or no format gives 0.
int32_t FormatSize(const TMMWaveFormat* format);
std::vector<uint8_t> CopyFormat(const TMMWaveFormat* format);
const char* FormatTagName(const TMMWaveFormat* format);
const char* FormatTagName(uint16_t tag);
int32_t BytesToSamples(const TMMWaveFormat* format, int32_t bytes);
int32_t BytesToMs(const TMMWaveFormat* format, int32_t bytes);
int32_t SamplesToMs(const TMMWaveFormat* format, int32_t samples);
int32_t MsToSamples(const TMMWaveFormat* format, int32_t ms);
int32_t SamplesToBytes(const TMMWaveFormat* format, int32_t samples);  // whole blocks, rounded up
int64_t SamplesToBytes64(const TMMWaveFormat* format, int64_t samples);
int64_t SamplesToMs64(const TMMWaveFormat* format, int64_t samples);

// ---- Operations ---------------------------------------------------------------------
bool CheckWaveFile(const std::wstring& fileName, uint32_t mode = kWaveModeFile);
int WaveOpenFile(WaveIOBlock*& block, const std::wstring& source, const char* formType = "WAVE",
                 uint32_t mode = kWaveModeFile);
int WaveOpenMemory(WaveIOBlock*& block, const void* data, int64_t size);
int WaveReopen(WaveIOBlock* block);
int WaveSetBuffer(WaveIOBlock* block, int32_t bytes);
int WaveSeekSample(WaveIOBlock* block, int32_t sample);
int32_t WaveReadData(WaveIOBlock* block, void* buffer, int32_t count);
int32_t WaveWriteData(WaveIOBlock* block, const void* buffer, int32_t count);
int WaveFlushClose(WaveIOBlock* block);
int WaveFreeBlock(WaveIOBlock*& block);
int WaveAllocBlock(WaveIOBlock*& block, const TMMWaveFormat* format);
int WaveCreateFile(WaveIOBlock*& block, const std::wstring& fileName);
