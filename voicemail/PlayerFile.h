// The two file types a recording is stored in, and the checked writes of
// both: the voice file (".dvf", the blocks alone) and the self-playing voice
// file (".exe": the player Tessio, the 12-byte header, then the blocks).
//
// Every file the user keeps is written to a temporary file in its own folder
// first and only then put in place of the old one, so that a full disk or a
// failing copy leaves the old file as it was.
#pragma once

#include <cstdint>
#include <filesystem>

#include "Document.h"

namespace pellori {

constexpr int64_t kPlayerBytes = 98304;   // the player program; the header starts here
constexpr int kPlayerHeaderBytes = 12;
constexpr int64_t kPlayerDataOffset = kPlayerBytes + kPlayerHeaderBytes;
constexpr uint8_t kPlayerReserved = 30;   // written, never read
constexpr int kLastEffect = 16;
constexpr int kLastSlider = 127;

#pragma pack(push, 1)
struct PlayerExeHeader {
  char Magic[8];  // "VELTODF" and a zero
  uint8_t Mode;   // 0 SP, 1 HQ, 2 SHQ
  uint8_t Reserved;
  uint8_t EffectIndex;   // 0 to 16
  uint8_t EffectSlider;  // 0 to 127; the level played is 127 minus it
};
#pragma pack(pop)
static_assert(sizeof(PlayerExeHeader) == kPlayerHeaderBytes, "the header is 12 bytes");

// The effect a self-playing file carries: the effect dialog's two controls.
struct EffectSettings {
  int index = 0;
  int slider = 80;
};

// The header for blocks of `mode` played with `effect` (limited to 0..16 and
// 0..127).
PlayerExeHeader MakePlayerHeader(uint8_t mode, const EffectSettings& effect);

// Probes a file as a voice file (withHeader false: the mode of its first
// block; empty is HQ) or as a self-playing file (withHeader true: the magic
// at 98304 and a mode below 3). True with the mode in `mode`; false leaves
// it alone. The source is opened read-only, shared.
bool ProbeVoiceFile(const fs::path& path, bool withHeader, uint8_t& mode);

// Copies the voice data of `source` (from 98316 with header, from 0
// without) into `target`, made anew; with header, `effect` receives the
// stored effect limited to its ranges. A missing source gives an empty
// target. False when the copy is not whole.
bool LoadVoiceFile(const fs::path& source, const fs::path& target, bool withHeader, EffectSettings& effect,
                   const BusyScope& busy = {});
// The same into the document's working file, which is replaced only by a
// whole copy: false leaves the document as it was.
bool LoadVoiceFile(const fs::path& source, Document& doc, bool withHeader, EffectSettings& effect,
                   const BusyScope& busy = {});

// The player beside the program: "tessio.exe" of exactly 98304 bytes. A
// file of any other size cannot head a self-playing file (readers look for
// the header at 98304) and counts as missing.
bool PlayerFileUsable(const fs::path& player);

// True when the file can be opened for reading and writing (it is closed at
// once): nothing holds it, it is not read-only.
bool IsFileOpenable(const fs::path& path);

// The outgoing name in `dataDir` for the extension ".dvf" or ".exe":
// "Voice" + ext when that does not exist or is openable, else "Voice" N + ext
// for the first N from 1 that does not exist or is openable; N = 999 is
// taken regardless.
fs::path FindOutgoingName(const fs::path& dataDir, const wchar_t* ext);

// `dataDir`\tempN.tmp for the first N from 1 that does not exist (999
// regardless).
fs::path ChooseTempName(const fs::path& dataDir);

// ---- checked writes: a temporary file in the target's folder, then the
// replace. False (the old target untouched, the temporary file gone) when
// any byte did not reach the disk or the target could not be replaced.

// target := a copy of source, the working file of a document that holds
// `bytes` bytes. A source of any other length (a missing one counts as
// empty) is refused: the target never gets less than the recording.
bool SaveVoiceCopy(const fs::path& source, const fs::path& target, int64_t bytes, const BusyScope& busy = {});

// target := player + header + data; a missing player or data file is
// refused.
bool BuildPlayerExe(const fs::path& player, const fs::path& data, const fs::path& target,
                    const PlayerExeHeader& header, const BusyScope& busy = {});

// Puts `temp` in place of `target` in one step (replacing an existing file).
bool ReplaceWithTemp(const fs::path& temp, const fs::path& target);

}  // namespace pellori
