// Opening, positioning and PCM delivery: the frame-by-frame decode driver
// behind mpeg_ReadDataBytes, under the handle's lock.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "handle.h"
#include "layer12.h"

namespace ambrel {
namespace {

// Frames in a row that may yield no PCM before a read from the start gives
// up (Layer III frames whose main data lies before the data's start).
constexpr int kMaxSilentAttempts = 30;

// Most bytes one frame appends: 1152 samples per channel.
int MaxFrameBytes(const DecoderState& d) { return 1152 * 2 * d.buffer.Channels(); }

MpegVersion VersionOf(const FrameHeader& header) {
  if (header.version == 3) return MpegVersion::Mpeg1;
  return header.version == 2 ? MpegVersion::Mpeg2 : MpegVersion::Mpeg25;
}

ChannelSelect SelectOf(TChannelMode mode) {
  switch (mode) {
    case cmLeft: return ChannelSelect::Left;
    case cmRight: return ChannelSelect::Right;
    case cmDownMix: return ChannelSelect::DownMix;
    default: return ChannelSelect::Both;
  }
}

void ResetFilters(DecoderState& d) {
  d.filter[0].Reset();
  d.filter[1].Reset();
}

// Decodes the frame whose header and body the stream holds into the PCM
// buffer.
void DecodeFrame(TMpegHandle& h) {
  FrameHeader& header = *h.header;
  DecoderState& d = h.decoder;
  if (header.layer != h.lastLayer) {
    // A stream may change layer from frame to frame; Layer III starts over
    // with an empty reservoir.
    if (header.layer == 3) d.layer3.Reset();
    h.lastLayer = header.layer;
    d.lastMode = -1;
  }
  const int crc = header.protectionBit == 0 ? 2 : 0;
  if (header.layer != 3) {
    Layer12Frame frame;
    frame.version = VersionOf(header);
    frame.layer = header.layer;
    frame.sample_rate_index = header.sampleRateIndex;
    frame.bitrate_index = header.bitrateIndex;
    frame.mode = header.mode;
    frame.mode_extension = header.modeExtension;
    frame.body = h.stream->FrameBody() + crc;
    frame.body_bytes = std::max(h.stream->FrameBodySize() - crc, 0);
    TLayer12Decoder::Decode(frame, SelectOf(h.effectiveMode), &d.filter[0],
                            d.twoChannels ? &d.filter[1] : nullptr, d.buffer);
    return;
  }
  Layer3Frame frame;
  frame.version = VersionOf(header);
  frame.sample_rate_index = header.sampleRateIndex;
  frame.mode = header.mode;
  frame.mode_extension = header.modeExtension;
  frame.body = h.stream->FrameBody() + crc;
  frame.body_bytes = std::max(h.stream->FrameBodySize() - crc, 0);
  d.layer3.Decode(frame, SelectOf(h.effectiveMode), &d.filter[0],
                  d.twoChannels ? &d.filter[1] : nullptr, d.buffer);
}

}  // namespace

int32_t OpenFile(TMpegHandle& h) {
  if (h.frames <= 0 || h.open) return MPEG_ERR_ALREADY_OPEN;
  std::lock_guard<std::recursive_mutex> guard(h.lock);
  DecoderState& d = h.decoder;
  d.twoChannels = h.header->mode != 3 && h.effectiveMode == cmBoth;
  d.buffer.SetChannels(d.twoChannels ? 2 : 1);
  ResetFilters(d);
  d.layer3.Reset();
  d.lastMode = -1;
  h.lastLayer = h.header->layer;
  h.done = false;
  h.open = true;
  if (SetPosition(h, h.position) != 0) {
    CloseFile(h);
    return MPEG_ERR_OPEN;
  }
  return 0;
}

int32_t CloseFile(TMpegHandle& h) {
  if (!h.open) return 0;
  std::lock_guard<std::recursive_mutex> guard(h.lock);
  h.decoder.buffer.Clear();
  h.decoder.lastMode = -1;
  h.position = 0;
  h.open = false;
  return 0;
}

int32_t SetPosition(TMpegHandle& h, int32_t frame) {
  std::lock_guard<std::recursive_mutex> guard(h.lock);
  h.position = std::clamp(frame, 0, std::max(h.frames - 1, 0));
  if (!h.open) return 0;  // taken up by the next open
  DecoderState& d = h.decoder;
  d.buffer.Clear();
  const int32_t wanted = h.position;
  if (!h.header->Seek(*h.stream, wanted)) return MPEG_ERR_SEEK;
  // A frame count estimated from the file's length can be too high: the seek
  // then stops on the last frame there is, and the position says so.
  h.position = std::max(h.stream->frameIndex, 0);
  d.layer3.Reset();
  ResetFilters(d);
  // Positioning on the last frame ends the data at once; the start of the
  // data always plays, however short the file (a frame count made from the
  // file's length can come out one short).
  h.done = h.position > 0 && (h.position >= h.frames - 1 || h.position < wanted);
  return 0;
}

int32_t ResetFile(TMpegHandle& h) {
  if (!h.open) return MPEG_ERR_HANDLE;
  return SetPosition(h, 0);
}

int32_t GetPosition(TMpegHandle& h) {
  std::lock_guard<std::recursive_mutex> guard(h.lock);
  int32_t frame = h.open ? h.stream->frameIndex : h.position;
  return std::max(frame, 0);
}

int32_t ReadDataBytes(TMpegHandle& h, void* buffer, int32_t count) {
  std::lock_guard<std::recursive_mutex> guard(h.lock);
  if (!h.open || buffer == nullptr) return 0;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  DecoderState& d = h.decoder;
  int32_t result = 0;
  int attempts = 0;
  while (count > 0 && h.open) {
    const int n = d.buffer.Read(out + result, count);
    result += n;
    count -= n;
    if (h.done) {
      // The end of the data: zeros, never more than asked.
      if (result == 0) {
        result = std::min(count, 4);
        std::memset(out, 0, result);
      }
      return result;
    }
    if (count <= 0) break;
    do {
      if (++attempts > kMaxSilentAttempts && h.position == 0 && result == 0 &&
          d.buffer.Waiting() == 0)
        return MPEG_ERR_READ;
      DecodeFrame(h);
      h.done = !h.header->ReadHeader(*h.stream);
    } while (d.buffer.Waiting() < count && d.buffer.Free() >= MaxFrameBytes(d) && !h.done);
  }
  return result;
}

bool GetDone(TMpegHandle& h) {
  std::lock_guard<std::recursive_mutex> guard(h.lock);
  // PCM still waiting in the buffer belongs to the data: a caller that stops
  // at the end must not lose it.
  return h.done && (!h.open || h.decoder.buffer.Waiting() == 0);
}

}  // namespace ambrel
