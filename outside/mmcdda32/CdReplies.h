// The replies of the CD-ROM class driver's table-of-contents control codes,
// read from the bytes the driver wrote: what WinCdControl hands RealDrive.
// No length or count in a reply is trusted beyond those bytes: an entry is
// taken only when the reply's own length and the bytes written both hold it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "CdControl.h"

namespace cdda {

// Byte layouts of the replies (as the class driver's structures hold them).
// Every reply begins with a 4-byte header: a big-endian length that counts
// the bytes after itself, then two numbers (sessions or tracks).
constexpr size_t kReplyHeaderBytes = 4;
// IOCTL_CDROM_READ_TOC_EX, full-table form: descriptors of 11 bytes
// (session, ADR << 4 | control, reserved, point, 3 bytes, zero, M, S, F).
constexpr size_t kFullTocDescriptorBytes = 11;
// IOCTL_CDROM_READ_TOC and IOCTL_CDROM_GET_LAST_SESSION: track entries of
// 8 bytes (reserved, ADR << 4 | control, number, reserved, 0, M, S, F).
constexpr size_t kTocTrackBytes = 8;
constexpr size_t kTocMaxEntries = 100;  // 99 tracks and the lead-out

// The points of a full table; false when the reply holds none.
bool ReadFullTocReply(const uint8_t* reply, size_t got, std::vector<CdTocPoint>& points);

// The tracks of a plain table from its first to its last track, then the
// lead-out; false unless the reply holds all of them. firstTrack: the
// reply's first track number.
bool ReadTocReply(const uint8_t* reply, size_t got, std::vector<CdTocTrack>& tracks, int& firstTrack);

// The first track of the last complete session, from the last-session
// reply; `otherwise` when the disc has one session or the reply does not
// hold that track.
int LastSessionFirstTrack(const uint8_t* reply, size_t got, int otherwise);

}  // namespace cdda
