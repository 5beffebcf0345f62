// Shared facts of the voice block format: the scrambling mask, the voice
// modes with their sizes, and the result codes of the voice libraries.
#pragma once

#include <stdint.h>

// Every byte of a stored voice block is exclusive-ored with this mask.
#define VOICE_BLOCK_MASK 0x5A

// Size of one voice block in bytes.
#define VOICE_BLOCK_BYTES 512

// Voice modes; a decode or probe answers with one of them for a good block.
#define VOICE_MODE_SP 0   /* 6.4 kbit/s, "20:1 Compression, SP Mode" */
#define VOICE_MODE_HQ 1   /* 8 kbit/s, "16:1 Compression, HQ Mode" */
#define VOICE_MODE_SHQ 2  /* 11.8 kbit/s, "9:1 Compression, SHQ Mode" */

// Result codes besides the modes.
#define VOICE_BAD_BLOCK 15
#define VOICE_OPEN_FAILED 44
#define VOICE_SEEK_FAILED 45

// Samples per 10 ms frame (8000 Hz).
#define VOICE_FRAME_SAMPLES 80

// Bytes of one coded frame per mode.
#define VOICE_SP_FRAME_BYTES 8
#define VOICE_HQ_FRAME_BYTES 10
#define VOICE_SHQ_FRAME_BYTES 18

// Frames per block and where they start.
#define VOICE_SP_FRAMES 64
#define VOICE_SP_FIRST_FRAMES 63   /* first block of a stream: bytes 0-7 skipped */
#define VOICE_HQ_FRAMES 51         /* after the 2-byte tag */
#define VOICE_SHQ_FRAMES 28        /* after the 8-byte tag */
#define VOICE_SP_FIRST_OFFSET 8
#define VOICE_HQ_OFFSET 2
#define VOICE_SHQ_OFFSET 8

// Samples per decoded block; the largest is what an output buffer must hold.
#define VOICE_SP_SAMPLES 5120
#define VOICE_SP_FIRST_SAMPLES 5040
#define VOICE_HQ_SAMPLES 4080
#define VOICE_SHQ_SAMPLES 2240
#define VOICE_MAX_BLOCK_SAMPLES 5120

// Tags in the first bytes of an unscrambled block.
#define VOICE_HQ_TAG 0x10
#define VOICE_SHQ_TAG 0x20

// Orsundec.dll: one decoder per process (cdecl exports).
#if defined(_WIN32) && !defined(VOICE_CDECL)
#define VOICE_CDECL __cdecl
#elif !defined(VOICE_CDECL)
#define VOICE_CDECL
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Starts a new stream: the next block is a first block. The result means nothing.
int VOICE_CDECL Quenta_initDecoder(void);

// Decodes one scrambled 512-byte block into Samples (room for
// VOICE_MAX_BLOCK_SAMPLES). Answers the mode with *Count set to the samples
// written, or VOICE_BAD_BLOCK with Samples and *Count untouched.
int VOICE_CDECL Quenta_VoiceDecoder(const void* Block, int16_t* Samples, int32_t* Count);

// Resets the frame decoder without starting a new stream; answers 0.
int VOICE_CDECL test9(void);

#ifdef __cplusplus
}
#endif
