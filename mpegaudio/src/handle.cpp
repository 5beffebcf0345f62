// Loading and describing a file: the handle's life, mpeg_SetFileName with
// its variable-bit-rate test and scan files, mpeg_ScanFile, mpeg_GetFileInfo
// and the ID3v1 tag reader.
#include "handle.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <new>
#include <vector>

#include "ansi_text.h"

namespace ambrel {
namespace {

std::atomic<bool> g_failNextAllocation{false};

// A scan file above this size describes no file we could load (4 bytes of
// total time and 16 M frame lengths, some 100 hours at 44.1 kHz): it is
// ignored rather than read.
constexpr int64_t kMaxScanFileBytes = 4 + 4 * int64_t{16 * 1024 * 1024};

int32_t ReadLe32(const uint8_t* p) {
  return static_cast<int32_t>(uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) |
                              (uint32_t{p[3]} << 24));
}

void WriteLe32(uint8_t* p, int32_t value) {
  auto v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void Notify(TMpegHandle& h) {
  if (h.notify != nullptr) h.notify(&h, h.notifyData);
}

StreamOptions OptionsOf(const TMpegHandle& h) {
  StreamOptions options;
  options.callback = h.callback;
  options.callbackData = h.callbackData;
  options.exact = h.exact;
  options.trailingBytes = h.trailingBytes;
  options.length = h.length;
  options.startOffset = h.startOffset;
  return options;
}

// Reads the scan file beside a loaded file: total time, then the length of
// each frame. An unreadable, too short or oversized scan file is ignored:
// false, and the handle is left as it was.
bool LoadScanFile(TMpegHandle& h, const std::string& scanName) {
  std::vector<uint8_t> bytes;
  int64_t fileSize = 0;
  ReadFileBytes(scanName, kMaxScanFileBytes, bytes, fileSize);
  if (fileSize > kMaxScanFileBytes || bytes.size() < 4) return false;
  const auto entries = static_cast<int32_t>((bytes.size() - 4) / 4);
  std::vector<int32_t> table(static_cast<size_t>(entries));
  for (int32_t i = 0; i < entries; ++i) table[static_cast<size_t>(i)] = ReadLe32(&bytes[4 + 4 * static_cast<size_t>(i)]);
  h.header->SetFrameTable(table.data(), entries);
  h.totalTime = ReadLe32(bytes.data());
  h.frames = entries;
  h.stream->knownFrameIndex = entries;
  return true;
}

}  // namespace

TMpegHandle* CreateHandle(TMpegNotifyProc notify, void* notifyData) {
  if (g_failNextAllocation.exchange(false)) return nullptr;
  TMpegHandle* h = nullptr;
  try {
    h = new (std::nothrow) TMpegHandle();
  } catch (...) {
    return nullptr;
  }
  if (h == nullptr) return nullptr;
  h->notify = notify;
  h->notifyData = notifyData;
  return h;
}

void DestroyHandle(TMpegHandle* h) { delete h; }

void FailNextHandleAllocationForTesting() { g_failNextAllocation = true; }

void Clear(TMpegHandle& h) {
  CloseFile(h);
  h.fileName.clear();
  h.fromResource = false;
  h.position = 0;
  h.frames = 0;
  h.totalTime = 0;
  h.variableBitRate = false;
  h.header.reset();
  h.stream.reset();
}

int32_t SetFileName(TMpegHandle& h, const std::string& fileName) {
  if (SameFileName(fileName, h.fileName)) return 0;
  if (fileName.empty()) {
    Clear(h);
    Notify(h);
    return 0;
  }

  std::string resource;
  if (ResourceName(fileName, resource)) {
    if (!ResourceExists(resource)) return MPEG_ERR_NOT_FOUND;
  } else if (!FileExists(fileName)) {
    return MPEG_ERR_NOT_FOUND;
  }

  // Until the new file is read, the handle keeps the old one untouched.
  std::string error;
  std::unique_ptr<BitStream> stream = BitStream::Open(fileName, OptionsOf(h), error);
  if (!stream) return MPEG_ERR_OPEN;
  auto header = std::make_unique<FrameHeader>();
  bool variable = false;
  try {
    if (!header->ReadHeader(*stream)) return MPEG_ERR_NO_HEADER;
    if (header->layer == 3 && h.callback == nullptr &&
        !TestVariableBitRate(*header, *stream, variable))
      return MPEG_ERR_NO_HEADER;
  } catch (const std::exception&) {
    return MPEG_ERR_NO_HEADER;
  }

  Clear(h);
  h.fromResource = stream->FromResource();
  h.stream = std::move(stream);
  h.header = std::move(header);
  h.fileName = TruncateText(fileName, kMaxFileName);
  h.frames = EstimatedFrames(*h.header, *h.stream);
  h.variableBitRate = variable;
  h.effectiveMode = h.header->mode == 3 ? TChannelMode{cmLeft} : h.requestedMode;

  if (!h.fromResource && h.callback == nullptr) {
    // A variable file without a usable scan file is counted in memory.
    const std::string scanName = ChangeFileExt(fileName, ".scn");
    bool loaded = false;
    if (FileExists(scanName)) {
      try {
        loaded = LoadScanFile(h, scanName);
      } catch (const std::exception&) {
        // Out of memory for the table: go on without it.
      }
    }
    if (variable && !loaded) ScanFile(h, false, nullptr, nullptr);
  }
  Notify(h);
  return 0;
}

int32_t ScanFile(TMpegHandle& h, bool writeScanFile, void* userData, TMpegScanProgress progress) {
  if (h.fromResource || h.callback != nullptr) return 0;
  if (h.fileName.empty()) return MPEG_ERR_NOT_FOUND;

  StreamOptions options = OptionsOf(h);
  options.callback = nullptr;
  options.callbackData = nullptr;
  options.exact = true;
  std::string error;
  std::unique_ptr<BitStream> stream = BitStream::Open(h.fileName, options, error);
  if (!stream) return MPEG_ERR_OPEN;
  FrameHeader header;
  double totalMs = 0.0;
  bool any = false;
  try {
    while (header.ReadHeader(*stream)) {
      any = true;
      if (progress != nullptr) {
        int32_t percent = 0;
        if (h.frames > 0)
          percent = static_cast<int32_t>(
              std::min<int64_t>(int64_t{stream->frameIndex} * 100 / h.frames, 100));
        progress(percent, userData);
      }
      totalMs += header.MsPerFrame();
    }
  } catch (const std::exception&) {
    return MPEG_ERR_NO_HEADER;
  }
  if (!any) return MPEG_ERR_NO_HEADER;

  // The count is the index of the last header found.
  const int32_t count = std::max(stream->knownFrameIndex, 0);
  h.frames = count;
  h.totalTime = static_cast<int32_t>(std::min(std::nearbyint(totalMs), double{INT32_MAX}));

  int32_t result = 0;
  std::vector<int32_t> table;
  if (header.HasFrameTable()) {
    table.resize(static_cast<size_t>(std::min(count, header.FrameTableSize())));
    for (size_t i = 0; i < table.size(); ++i) table[i] = header.FrameTableEntry(static_cast<int32_t>(i));
    if (h.stream && h.header) {
      h.header->SetFrameTable(table.data(), static_cast<int32_t>(table.size()));
      h.stream->knownFrameIndex = static_cast<int32_t>(table.size());
    }
    if (writeScanFile) {
      const std::string scanName = ChangeFileExt(h.fileName, ".scn");
      if (IsReadOnlyFile(scanName)) {
        // Never replaced: the caller learns that its scan file was not
        // written, as when it could not be opened.
        result = MPEG_ERR_OPEN;
      } else {
        // Any other failure to write it is ignored; the old one stays.
        std::vector<uint8_t> bytes(4 + 4 * table.size());
        WriteLe32(bytes.data(), h.totalTime);
        for (size_t i = 0; i < table.size(); ++i) WriteLe32(&bytes[4 + 4 * i], table[i]);
        WriteFileBytes(scanName, bytes.data(), bytes.size());
      }
    }
  }
  if (progress != nullptr) progress(100, userData);
  return result;
}

int32_t GetFileInfo(TMpegHandle& h, TMpegFileInfo& info) {
  if (h.frames <= 0 || !h.header || !h.stream) return MPEG_ERR_NOT_FOUND;
  // The mean frame length of a variable file, once its frame lengths are known.
  const bool lengthsKnown =
      h.variableBitRate && h.stream->knownFrameIndex >= h.frames && h.header->HasFrameTable();
  DescribeFile(*h.header, *h.stream, h.frames, h.totalTime, h.variableBitRate,
               lengthsKnown ? h.header->FrameTableSum(h.frames) : -1, info);
  ReadId3Tag(h, info.TagData);
  return 0;
}

bool ReadId3Tag(TMpegHandle& h, uint8_t* dest) {
  if (h.frames <= 0 || !h.stream) return false;
  return FindId3Tag(*h.stream, dest);
}

void SetChannelMode(TMpegHandle& h, uint8_t mode) {
  if (mode > cmDownMix) return;  // not a channel mode: ignored
  if (mode == h.requestedMode || h.open) return;
  h.requestedMode = mode;
  const bool singleChannel = h.frames > 0 && h.header && h.header->mode == 3;
  h.effectiveMode = singleChannel ? TChannelMode{cmLeft} : mode;
}

void SetExactPosition(TMpegHandle& h, bool exact) {
  h.exact = exact;
  if (h.stream) h.stream->knownFrameIndex = -1;
}

}  // namespace ambrel
