// The wave data object and the wave file source of the processing chain.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "mmtools/mmobject.h"

#ifdef _WIN32
// The Windows headers name a function CreateFile; the wave object has its own.
#include <windows.h>
#undef CreateFile
#endif

enum TMMTimeFormats { tfMillisecond = 0, tfByte = 1, tfSample = 2 };
enum TMMMode { mMono, mStereo };

// The texts of EMMWaveError.
extern const wchar_t* const kWaveErrInvalidFile;    // "Invalid wave file..."
extern const wchar_t* const kWaveErrReading;        // "Error reading wave file"
extern const wchar_t* const kWaveErrOpen;           // "Unable to open wave file"
extern const wchar_t* const kWaveErrBuffer;         // "Unable to setup file IO buffer"
extern const wchar_t* const kWaveErrSeek;           // "Error seeking file position"
extern const wchar_t* const kWaveErrMemoryWave;     // "Can't write to MemoryWave"
extern const wchar_t* const kWaveErrCreate;         // "Unable to create wave file"

// One WAV file: its control block, its name and format, and a play position
// counted in TimeFormat units.
class TMMWave : public TMMObject {
 public:
  TMMWave();
  ~TMMWave() override;

  void Assign(TObject* source) override;

  TMMTimeFormats TimeFormat() const { return timeFormat_; }
  void SetTimeFormat(TMMTimeFormats format);
  bool FileMustExist = true;
  const std::wstring& FileName() const { return fileName_; }
  void SetFileName(const std::wstring& name);

  uint16_t BitLength() const;
  TMMMode Mode() const;
  uint16_t FormatTag() const;
  std::wstring FormatString() const;
  int32_t SampleRate() const;
  int32_t FileSize() const { return block_ ? block_->fileSize : 0; }
  int32_t DataSize() const { return block_ ? SamplesToTime(block_->totalSamples) : 0; }
  int32_t IOBufferSize() const { return ioBufferSize_; }
  void SetIOBufferSize(int32_t bytes);

  int32_t Position() const { return block_ ? SamplesToTime(position_) : -1; }
  virtual void SetPosition(int32_t value);
  bool Empty() const { return DataSize() == 0; }
  // Why a player cannot play this wave, in the words of its box: a format
  // other than PCM, or a sampling rate no sound card plays (however short
  // the file). Empty when it can, or when there is no wave.
  std::wstring Unplayable() const;
  int32_t BytesLeft() const { return bytesLeft_; }
  bool IsOpen() const { return open_; }

  virtual void OpenFile();
  virtual void CloseFile();
  // Delivers up to count bytes of the play data; -1 when there is none left.
  int32_t ReadBlock(void* buffer, int32_t count);
  void Clear();

  virtual const TMMWaveFormat* GetPWaveFormat() const;
  virtual int32_t SamplesToBytes(int32_t samples) const;
  virtual int32_t BytesToSamples(int32_t bytes) const;
  virtual int32_t FileToPlaySample(int32_t sample) const { return sample; }
  virtual int32_t PlayToFileSample(int32_t sample) const { return sample; }
  virtual int32_t SamplesToTime(int32_t samples) const;
  virtual int32_t TimeToSamples(int32_t value) const;

  void AddObserver(TMMObserver* o) { observers_.AddObserver(o); }
  void RemoveObserver(TMMObserver* o) { observers_.RemoveObserver(o); }

  // The recording half.
  void CreateFile(const std::wstring& name, const TMMWaveFormat* format);
  int32_t WriteData(const void* buffer, int32_t count);

 protected:
  void Changed() override;
  virtual int32_t ReadData(void* buffer, int32_t count) { return WaveReadData(block_, buffer, count); }
  virtual void SeekHook(bool /*before*/) {}
  virtual void RestartHook() {}
  friend class TMMCustomWaveFile;

 private:
  struct Segment {
    int32_t startSample, startByte, samples, bytes;
  };
  void FreeEverything();
  void RebuildSegments();
  int32_t TotalPlaySamples() const;

  WaveIOBlock* block_ = nullptr;
  std::wstring fileName_;
  int32_t ioBufferSize_ = 32768;
  TMMTimeFormats timeFormat_ = tfSample;
  int32_t startSample_ = 0, endSample_ = 0, position_ = 0;
  int32_t bytesLeft_ = 0, totalBytes_ = 0;
  std::vector<Segment> segments_;
  size_t segmentIndex_ = 0;
  int32_t segmentBytesLeft_ = 0;
  bool open_ = false;
  bool updating_ = false, changePending_ = false;
  TMMObservable observers_;
};

// The WAV source of the chain; it owns a TMMWave.
class TMMCustomWaveFile : public TMMDSPComponent {
 public:
  explicit TMMCustomWaveFile(TComponent* owner);
  ~TMMCustomWaveFile() override;

  TMMWave* Wave() const { return wave_.get(); }
  void SetWave(TMMWave* wave);
  bool OverwriteExisting = true;
  TNotifyEvent OnOpen, OnClose, OnChange, OnChanged, OnLooping;

  void SetPWaveFormat(const TMMWaveFormat* format) override;
  void Opened() override;
  void Closed() override;
  void Started() override;
  void Stopped() override;
  void Refilled() override;
  void BufferLoad(TMMBuffer& buffer, bool& more) override;
  void BufferReady(TMMBuffer& buffer) override;

  uint8_t SilenceByte() const { return silenceByte_; }

 protected:
  void InputFormatChanged(const TMMWaveFormat* format) override;

 private:
  void WaveChanged(TObject* sender);
  void DoChange();
  void WriteBuffer(const TMMBuffer& buffer);

  std::unique_ptr<TMMWave> wave_;
  std::unique_ptr<TMMObserver> observer_;
  int32_t savedPosition_ = 0;
  uint8_t silenceByte_ = 128;
  bool open_ = false, started_ = false, wroteData_ = false;
};

class TMMWaveFile : public TMMCustomWaveFile {
 public:
  using TMMCustomWaveFile::TMMCustomWaveFile;
};
