// The two voice conversions of the PC pane, without windows: WAV files to
// voice files (".dvf") in one of the three voice modes, and voice files back
// to 8000 Hz 16-bit mono WAV files. The dialogs drive them through
// ConversionView; paths are ANSI, as the wave-file library and the codec
// front take them.
#ifndef DOVREL_CONVERSION_H
#define DOVREL_CONVERSION_H

#include <cstdint>
#include <string>

#include "Vosker6.h"
#include "convert/VoiceResampler.h"

namespace dovrel {

// PCM bytes of one voice block by mode (0 SP, 1 HQ, 2 SHQ); 0 for no mode.
int32_t VoiceBlockPcmBytes(int mode);

// Unsigned 8-bit samples widened in place to signed 16-bit ones: the buffer
// holds room for 2 * count bytes. Walks from the end so nothing is overwritten
// before it is read.
void Expand8To16(void* buffer, int32_t count);
// Frames of two signed 16-bit samples mixed in place to their floor mean.
void StereoToMono(int16_t* buffer, int32_t frames);

// What a conversion shows and asks. Texts are the ones the user sees.
class ConversionView {
 public:
  virtual ~ConversionView() = default;
  // A file's conversion begins: "'a.wav'を'a.dvf'に変換中...".
  virtual void Begin(const std::wstring& text) = 0;
  // The whole percentage changed; answers false when the user cancelled.
  virtual bool Progress(int percent) = 0;
  // Yes/No under the caption "ファイルの上書きの確認".
  virtual bool AskOverwrite(const std::wstring& text) = 0;
  virtual void Warning(const std::wstring& text) = 0;
  virtual void Error(const std::wstring& text) = 0;
  // The hourglass around reading a whole file.
  virtual void Busy(bool /*on*/) {}
};

enum class ConvertResult {
  Skipped,    // not a file of this kind, refused, declined or failed: the target is as it was
  Converted,  // the target is complete
  Partial,    // cut short by a cancel or a codec failure, with no older target: the part written is kept
  Cancelled,  // the user cancelled over an older target, which is as it was
};

// Converts the WAV file `path` to a voice file beside it in `mode`. The codec
// front's encoder quality must already be set to `mode`. `name` is how the
// file is shown (without folder), in the UI's text.
ConvertResult ConvertWavToVoice(const std::string& path, int mode, ConversionView& view);
// Converts the voice file `path` to a WAV file beside it.
ConvertResult ConvertVoiceToWav(const std::string& path, ConversionView& view);

// The target of a conversion: the last three characters of the path become
// `ext` ("dvf" or "wav").
std::string TargetPath(const std::string& path, const char* ext);

}  // namespace dovrel

#endif
