// Orsunenc, the voice encoder library: 8000 Hz 16-bit mono PCM into 512-byte
// voice blocks that Orsundec decodes. C calling convention.
#ifndef BRINDLE_ORSUNENC_H
#define BRINDLE_ORSUNENC_H

#include <stdint.h>

#include "voicecodec.h"

#ifdef __cplusplus
extern "C" {
#endif

// Starts a new stream: the next block is a first block. The result means nothing.
int VOICE_CDECL Quenta_initEncoder(void);

// Encodes one chunk of 5120 (Quality 0, SP), 4080 (1, HQ) or 2240 (2, SHQ)
// samples into one scrambled 512-byte block. Answers 1 on success; any other
// quality answers 0 and leaves Output alone.
int VOICE_CDECL Quenta_VoiceEncoder(const int16_t* Input, uint8_t* Output, int Quality);

#ifdef __cplusplus
}
#endif

#endif
