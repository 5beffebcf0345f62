// Reading a voice file into the working file: the probe of its mode and the
// copy of its blocks.
#pragma once

#include <filesystem>

#include "Document.h"

namespace pellori {

// The mode of a voice file's first block (0 to 2), or a code of 3 or more
// when the file cannot be read or its first block is not a voice block.
int VoiceFileMode(const fs::path& path);

// A plain voice file (no player in front): true with its mode in `mode`; an
// empty file is an empty recording in HQ.
bool ProbeVoiceFile(const fs::path& path, uint8_t& mode);

// Copies the voice blocks of `source` into `target` (created anew; empty
// when source does not exist). False when the copy is not whole.
bool LoadVoiceFile(const fs::path& source, const fs::path& target, const BusyScope& busy = {});

}  // namespace pellori
