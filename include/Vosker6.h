// Vosker6, the codec front: the one entry point through which the suite
// encodes and decodes voice, behind one caller-owned record. All ten exports
// use the C calling convention and answer a 32-bit integer.
#ifndef BRINDLE_VOSKER6_H
#define BRINDLE_VOSKER6_H

#include <stdint.h>

#include "voicecodec.h"

// The record of one coding call, owned and filled by the caller: five 32-bit
// words in the i686 build. Declared with pointer types so that the same
// callers build for x86_64, where the record is five 64-bit words.
#pragma pack(push, 4)
struct AudioCodingBuffer {
  const void* InData;   // one PCM chunk to encode, or one 512-byte voice block to decode
  intptr_t InLength;    // filled by the callers (10240, 8160, 4480 or 512); never read here
  intptr_t Reserved;    // neither read nor written
  void* OutData;        // 512 bytes when encoding; room for 10240 bytes when decoding
  int32_t* OutLength;   // receives the bytes produced, only when the call succeeds
};
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(AudioCodingBuffer) == 5 * sizeof(void*), "five machine words");
#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(AudioCodingBuffer) == 20, "five 32-bit words on i686");
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Encoding: SetAudioEncoderQuality_A (0 SP, 1 HQ, 2 SHQ), then
// InitializeAudioEncoder_A, then AudioEncoding_A once per chunk of 5120,
// 4080 or 2240 samples. A successful call answers 1 with *OutLength = 512.
int32_t VOICE_CDECL InitializeAudioEncoder_A(void);
int32_t VOICE_CDECL AudioEncoding_A(AudioCodingBuffer* Buffer);
int32_t VOICE_CDECL SetAudioEncoderQuality_A(int32_t Quality);
int32_t VOICE_CDECL SetAudioEncoderRate_A(void);
int32_t VOICE_CDECL SetAudioEncoderVAD_A(void);
int32_t VOICE_CDECL FreeAudioEncoder_A(void);

// Decoding: InitializeAudioDecoder_A, then AudioDecoding_A once per block in
// stream order. A good block answers 1 with *OutLength = twice the sample
// count; a refused block answers 0 and leaves OutData and *OutLength alone.
int32_t VOICE_CDECL InitializeAudioDecoder_A(void);
int32_t VOICE_CDECL AudioDecoding_A(AudioCodingBuffer* Buffer);
int32_t VOICE_CDECL FreeAudioDecoder_A(void);

// Probes the 512-byte block at Offset of a file: its mode (below 3 means a
// voice file), VOICE_BAD_BLOCK, VOICE_OPEN_FAILED or VOICE_SEEK_FAILED.
// Resets the process's one decoder.
int32_t VOICE_CDECL GetDecodingMode(const char* FileName, uint32_t Offset);

#ifdef __cplusplus
}
#endif

#endif
