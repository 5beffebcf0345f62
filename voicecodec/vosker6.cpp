// Vosker6.dll, the codec front: the encoder's quality setting, the two
// coding calls on the caller's AudioCodingBuffer, and the probe that tells
// whether a file holds voice blocks. The coding itself is Orsunenc's and
// Orsundec's; the decoder is the process's one decoder, which the probe
// resets.
#include "Vosker6.h"

#include <stdio.h>

#include "Orsunenc.h"

namespace {

int32_t g_quality = VOICE_MODE_HQ;  // stored unchecked: the encoder refuses what it cannot code

// 64-bit positions, so that an offset near 4 GB is measured, not wrapped.
bool SeekTo(FILE* file, int64_t position, int whence) {
#ifdef _WIN32
  return _fseeki64(file, position, whence) == 0;
#else
  return fseeko(file, off_t(position), whence) == 0;
#endif
}

int64_t Tell(FILE* file) {
#ifdef _WIN32
  return _ftelli64(file);
#else
  return int64_t(ftello(file));
#endif
}

// Reads the block at offset; answers 0 when it was read, or the probe's error.
int32_t ReadBlock(FILE* file, uint32_t offset, uint8_t block[VOICE_BLOCK_BYTES]) {
  // An offset past the end of the file cannot be reached; one at the end
  // leaves a short read.
  if (!SeekTo(file, 0, SEEK_END)) return VOICE_SEEK_FAILED;
  const int64_t size = Tell(file);
  if (size < 0 || int64_t(offset) > size || !SeekTo(file, int64_t(offset), SEEK_SET)) return VOICE_SEEK_FAILED;
  Quenta_initDecoder();
  if (fread(block, 1, VOICE_BLOCK_BYTES, file) != VOICE_BLOCK_BYTES) return VOICE_BAD_BLOCK;
  return 0;
}

}  // namespace

extern "C" {

int32_t VOICE_CDECL InitializeAudioEncoder_A(void) {
  Quenta_initEncoder();
  return 1;
}

int32_t VOICE_CDECL AudioEncoding_A(AudioCodingBuffer* Buffer) {
  if (!Buffer) return 0;
  const int answer = Quenta_VoiceEncoder(static_cast<const int16_t*>(Buffer->InData),
                                         static_cast<uint8_t*>(Buffer->OutData), g_quality);
  if (answer != 1) return 0;
  if (Buffer->OutLength) *Buffer->OutLength = VOICE_BLOCK_BYTES;
  return 1;
}

int32_t VOICE_CDECL SetAudioEncoderQuality_A(int32_t Quality) {
  g_quality = Quality;
  return 1;
}

// Kept for callers of the interface; nothing in them is read.
int32_t VOICE_CDECL SetAudioEncoderRate_A(void) { return 1; }
int32_t VOICE_CDECL SetAudioEncoderVAD_A(void) { return 1; }
int32_t VOICE_CDECL FreeAudioEncoder_A(void) { return 1; }
int32_t VOICE_CDECL FreeAudioDecoder_A(void) { return 1; }

int32_t VOICE_CDECL InitializeAudioDecoder_A(void) {
  Quenta_initDecoder();
  return 1;
}

int32_t VOICE_CDECL AudioDecoding_A(AudioCodingBuffer* Buffer) {
  if (!Buffer || !Buffer->InData || !Buffer->OutData) return 0;
  int32_t samples = 0;
  const int mode = Quenta_VoiceDecoder(Buffer->InData, static_cast<int16_t*>(Buffer->OutData), &samples);
  if (mode != VOICE_MODE_SP && mode != VOICE_MODE_HQ && mode != VOICE_MODE_SHQ) return 0;
  if (Buffer->OutLength) *Buffer->OutLength = 2 * samples;
  return 1;
}

int32_t VOICE_CDECL GetDecodingMode(const char* FileName, uint32_t Offset) {
  if (!FileName) return VOICE_OPEN_FAILED;
  FILE* file = fopen(FileName, "rb");
  if (!file) return VOICE_OPEN_FAILED;
  uint8_t block[VOICE_BLOCK_BYTES];
  const int32_t error = ReadBlock(file, Offset, block);
  fclose(file);
  if (error != 0) return error;
  int16_t samples[VOICE_MAX_BLOCK_SAMPLES];
  int32_t count = 0;
  return Quenta_VoiceDecoder(block, samples, &count);
}

}  // extern "C"
