// Opening, positioning and PCM delivery. The frame decoders plug in here:
// until they do, a loaded file cannot be opened, so the handle stays closed
// and these calls answer as they do for a closed handle.
#include <algorithm>
#include <mutex>

#include "handle.h"

namespace ambrel {

int32_t OpenFile(TMpegHandle& h) {
  if (h.frames <= 0 || h.open) return MPEG_ERR_ALREADY_OPEN;
  return MPEG_ERR_OPEN;
}

int32_t CloseFile(TMpegHandle& h) {
  if (!h.open) return 0;
  std::lock_guard<std::recursive_mutex> guard(h.lock);
  h.decoder = DecoderState();
  h.position = 0;
  h.open = false;
  return 0;
}

int32_t SetPosition(TMpegHandle& h, int32_t frame) {
  std::lock_guard<std::recursive_mutex> guard(h.lock);
  h.position = std::clamp(frame, 0, std::max(h.frames - 1, 0));
  if (!h.open) return 0;  // taken up by the next open
  if (!h.header->Seek(*h.stream, h.position)) return MPEG_ERR_SEEK;
  h.done = h.position >= h.frames - 1;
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
  (void)buffer;
  (void)count;
  if (!h.open) return 0;
  return 0;
}

}  // namespace ambrel
