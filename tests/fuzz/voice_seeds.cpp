// Makes the voice seeds of the fuzz corpora from speech (8000 Hz, 16-bit
// mono raw samples): three blocks of each mode as a voice file.
//
//   voice_seeds <speech.raw> <folder>  ->  <folder>/{sp,hq,shq}.dvf
#include <stdio.h>

#include <string>
#include <vector>

#include "voice_encoder.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: voice_seeds <speech.raw> <folder>\n");
    return 2;
  }
  std::vector<int16_t> speech;
  if (FILE* in = fopen(argv[1], "rb")) {
    int16_t s;
    while (fread(&s, 2, 1, in) == 1) speech.push_back(s);
    fclose(in);
  }
  const char* names[3] = {"sp", "hq", "shq"};
  for (int mode = 0; mode < 3; ++mode) {
    const int n = orsunenc::BlockInputSamples(mode);
    if (speech.size() < size_t(3 * n)) return 1;
    orsunenc::VoiceEncoder encoder;
    orsunenc::ResetVoiceEncoder(&encoder);
    FILE* out = fopen((std::string(argv[2]) + "/" + names[mode] + ".dvf").c_str(), "wb");
    if (!out) return 1;
    for (int b = 0; b < 3; ++b) {
      uint8_t block[VOICE_BLOCK_BYTES];
      if (!orsunenc::EncodeVoiceBlock(&encoder, speech.data() + size_t(b) * n, mode, block)) return 1;
      fwrite(block, 1, sizeof block, out);
    }
    fclose(out);
  }
  return 0;
}
