// The sound effects of the chain: a ten-band equalizer, a reverb with
// presets from an INI file, and the connector that hands played buffers to
// the displays. They work in place on 16-bit PCM with one or two channels
// and pass anything else through unchanged; disabled, they do nothing.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "mmtools/mmobject.h"

// One filter of the equalizer: a band from Lower to Upper Hz, Gain in dB.
struct TMMEQFilter {
  double Lower = 0, Upper = 0, Gain = 0;
};

class TMMEqualizer : public TMMDSPComponent {
 public:
  static constexpr int kBands = 10;
  explicit TMMEqualizer(TComponent* owner);

  // The band edges and gains; a change takes effect with the next buffer.
  const TMMEQFilter& Filter(int i) const { return filters_.at(size_t(i)); }
  void SetFilter(int i, double lower, double upper, double gainDb);
  void SetGain(int i, double gainDb);
  int32_t SampleRate = 44100;  // used until the chain says otherwise

  void SetPWaveFormat(const TMMWaveFormat* format) override;
  void BufferLoad(TMMBuffer& buffer, bool& more) override;
  // The filtering itself, for interleaved 16-bit samples at `rate`.
  void Process(int16_t* samples, int32_t frames, int channels, int32_t rate);
  // The gain in dB that the bands as designed at `rate` give a tone of `hz`.
  double Response(double hz, int32_t rate);

 private:
  struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double x1[2] = {0, 0}, x2[2] = {0, 0}, y1[2] = {0, 0}, y2[2] = {0, 0};
  };
  void Design(int32_t rate);
  std::array<TMMEQFilter, kBands> filters_;
  std::array<Biquad, kBands> biquads_;
  int32_t designedRate_ = 0;
  bool dirty_ = true;
};

// The reverb: eight echoes read from a delay line, with feedback.
struct TMMEcho {
  int32_t Delay = 0;  // ms
  int32_t Gain = 0;   // percent
};

class TMMReverb : public TMMDSPComponent {
 public:
  static constexpr int kEchoes = 8;
  explicit TMMReverb(TComponent* owner) : TMMDSPComponent(owner) { Enabled = false; }

  int32_t MaxDelay = 1000;  // ms
  int32_t InputGain = 100, InputPan = 0, OutputGain = 50, FeedBack = 0;  // percent; pan -100 .. 100
  bool Filter = true;
  std::array<TMMEcho, kEchoes> Echoes{};
  std::wstring Description;

  // Applies the preset section of that name ("Reverb." put in front unless
  // the name holds it); false, keeping the parameters, when the section has
  // no positive MaxDelay or the file cannot be read.
  bool LoadFromIniFile(const std::wstring& file, const std::wstring& name);
  // The names of the presets in the file, in file order.
  static std::vector<std::wstring> PresetNames(const std::wstring& file);

  void Opened() override;
  void BufferLoad(TMMBuffer& buffer, bool& more) override;
  void Process(int16_t* samples, int32_t frames, int channels, int32_t rate);

 private:
  std::vector<float> line_;  // interleaved history, a ring
  size_t write_ = 0;
  int channels_ = 0;
  int32_t rate_ = 0;
  float lowpass_[2] = {0, 0};
};

// Hands every played buffer to the displays attached to it.
class TMMConnector : public TMMDSPComponent {
 public:
  explicit TMMConnector(TComponent* owner) : TMMDSPComponent(owner) {}
  using TConsumer = std::function<void(const TMMBuffer& buffer, const TMMWaveFormat* format)>;
  void Attach(TConsumer consumer) { consumers_.push_back(std::move(consumer)); }
  void BufferReady(TMMBuffer& buffer) override;

 private:
  std::vector<TConsumer> consumers_;
};

// ANSI INI text as the pack reads its preset files: sections in file order,
// keys without regard to letter case.
struct TMMIniSection {
  std::string Name;
  std::vector<std::pair<std::string, std::string>> Keys;
  const std::string* Find(const std::string& key) const;
};
std::vector<TMMIniSection> ReadIniSections(const std::wstring& file);
