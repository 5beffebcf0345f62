// The record behind a decoder handle, and the operations of the mpeg_*
// interface on it. The exports (wrapper.cpp) check the handle, catch every
// exception and forward here.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "bit_stream.h"
#include "decoder_state.h"
#include "file_head.h"
#include "frame_header.h"
#include "mpegaudio.h"

struct TMpegHandle {
  // Taken by positioning, position queries, closing and PCM reading, so that
  // one thread may seek or ask the position while another reads PCM. The
  // thread that holds it may take it again.
  std::recursive_mutex lock;

  std::unique_ptr<ambrel::BitStream> stream;    // the loaded file's bytes
  std::unique_ptr<ambrel::FrameHeader> header;  // the current frame's header
  ambrel::DecoderState decoder;                 // used while open
  float synthesisScale = 32768.0f;
  int32_t lastLayer = 0;

  TChannelMode requestedMode = cmBoth;  // as the caller set it
  TChannelMode effectiveMode = cmBoth;  // cmLeft for single-channel files

  std::string fileName;  // file or "RESOURCE://" name; empty: nothing loaded
  bool fromResource = false;
  int32_t position = 0;  // frame index last set by mpeg_SetPosition
  bool exact = false;    // for the next stream
  int32_t frames = 0;    // frame count; <= 0 counts as empty
  int32_t totalTime = 0; // ms from a scan or scan file; 0: not known
  bool open = false;
  bool done = true;
  bool variableBitRate = false;

  TMpegNotifyProc notify = nullptr;
  void* notifyData = nullptr;

  // Settings handed to the next stream.
  TMpegDecodeCallback callback = nullptr;
  void* callbackData = nullptr;
  int32_t trailingBytes = 0;
  int32_t startOffset = -1;
  int32_t length = -1;
};

namespace ambrel {

// Longest name a handle keeps.
constexpr size_t kMaxFileName = 260;

// A new handle, or null when no memory is left.
TMpegHandle* CreateHandle(TMpegNotifyProc notify, void* notifyData);
void DestroyHandle(TMpegHandle* handle);
// Lets a test see mpeg_Init fail as it would on exhausted memory.
void FailNextHandleAllocationForTesting();

void Clear(TMpegHandle& h);
int32_t SetFileName(TMpegHandle& h, const std::string& fileName);
int32_t ScanFile(TMpegHandle& h, bool writeScanFile, void* userData, TMpegScanProgress progress);
int32_t GetFileInfo(TMpegHandle& h, TMpegFileInfo& info);
bool ReadId3Tag(TMpegHandle& h, uint8_t* dest);
void SetChannelMode(TMpegHandle& h, uint8_t mode);
void SetExactPosition(TMpegHandle& h, bool exact);

// Opening, positioning and PCM delivery (playback.cpp).
int32_t OpenFile(TMpegHandle& h);
int32_t CloseFile(TMpegHandle& h);
int32_t ResetFile(TMpegHandle& h);
int32_t SetPosition(TMpegHandle& h, int32_t frame);
int32_t GetPosition(TMpegHandle& h);
int32_t ReadDataBytes(TMpegHandle& h, void* buffer, int32_t count);
// The end of the data has been reached and every decoded byte delivered.
bool GetDone(TMpegHandle& h);

}  // namespace ambrel
