// The title cache files of the disc database: one per disc, named after its
// id, in a folder of the caller's. Writing keeps the titles of the disc the
// client's lookup asked for, and skips them when another disc is in the
// drive by now.
#pragma once

#include <cstdint>
#include <string>

#include "cd/CddbClient.h"

bool WriteCDDBCacheFile(TMMCDDB* Client, const std::wstring& Dir);
// True when the disc's file has titles; DiscID is then the disc's id, else 0.
bool ReadCDDBCacheFile(TMMCDDB* Client, const std::wstring& Dir, uint32_t& DiscID);
