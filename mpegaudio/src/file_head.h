// What the head of an MPEG audio file tells without walking its frames: the
// first frame, the variable-bit-rate test over the 50 frames after it, the
// frame and byte counts in a variable file's VBR header (Xing, Info or
// VBRI), its last frame and the ID3v1 tag at the end. A list of many files
// that shows each one's bit rate and mode reads this, never whole files.
//
// The answer is what loading the file gives (mpeg_SetFileName on a handle
// with the default settings, then mpeg_GetFileInfo), field for field, for a
// file that is as its head says: a variable file damaged in its middle is
// described by its VBR header, where loading counts the frames that are
// left. Where the head cannot promise the same answer, it says so, and the
// caller loads the file.
#pragma once

#include <cstdint>
#include <string>

#include "bit_stream.h"
#include "frame_header.h"
#include "mpegaudio.h"

namespace ambrel {

enum class HeadAnswer {
  kInfo,     // MPEG audio; `info` holds what loading the file gives
  kMpeg,     // MPEG audio that loads, but only loading tells its counts (a
             // variable file without counts in a VBR header, or one that does
             // not end where its VBR header says); `info` holds its format
             // (version, layer, rates, bit rate, mode) as loading gives it
  kNotMpeg,  // loading fails or leaves the handle empty
  kUnknown,  // only loading tells: a resource, or a scan file beside the file
};

// `riff`, when given, tells whether the file begins with "RIFF": a RIFF
// WAVE file may carry MPEG audio, and a WAVE reader looks at it first.
HeadAnswer ReadFileHead(const std::string& fileName, TMpegFileInfo& info, bool* riff = nullptr);

// ---- shared with loading a file, so that both read a head alike

// Frames that fit the data by the current header: the mean of the two
// estimates without and with one more padding byte.
int32_t EstimatedFrames(const FrameHeader& header, const BitStream& stream);

// A Layer III file is variable when any of the 50 headers after the first
// has another bit rate. The stream is put back on frame 0 afterwards; false
// when that fails.
bool TestVariableBitRate(FrameHeader& header, BitStream& stream, bool& variable);

// The file information of a loaded file, all but its ID3v1 tag (zeros):
// from the current header, the frame count, the total time of a scan (0
// when none gave it) and, for a variable file whose frame lengths are all
// known, their sum (-1 otherwise), which gives the mean frame length.
void DescribeFile(const FrameHeader& header, const BitStream& stream, int32_t frames, int32_t totalTime,
                  bool variable, int64_t frameLengthSum, TMpegFileInfo& info);

// Finds the ID3v1 tag at the end of the stream's data and copies its 128
// bytes; the stream's position is kept.
bool FindId3Tag(BitStream& stream, uint8_t* dest);

}  // namespace ambrel
