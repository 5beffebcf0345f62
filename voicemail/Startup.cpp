/*
 * Extracts the zero-terminated path from a second copy's hand-over payload, builds that payload,
 * and keeps a saved window position on the screen.
 */
#include "Startup.h"

#include <cstring>

namespace pellori {

std::optional<std::string> HandOverPath(const void* data, size_t cbData) {
  if (!data || cbData == 0) return std::nullopt;
  const char* text = static_cast<const char*>(data);
  // The search stays within cbData, so a payload with no zero yields nothing.
  const void* end = std::memchr(text, 0, cbData);
  if (!end) return std::nullopt;
  std::string path(text, static_cast<const char*>(end));
  if (path.empty()) return std::nullopt;
  return path;
}

std::string HandOverPayload(const std::string& ansiPath) { return ansiPath + '\0'; }

WindowPos ClampWindowPos(WindowPos p, int screenWidth, int screenHeight) {
  if (p.top < 0) p.top = 0;
  // With screenHeight 768, a top of 900 becomes 708.
  if (p.top > screenHeight - 60) p.top = screenHeight - 60;
  if (p.left < 0) p.left = 0;
  if (p.left > screenWidth - 60) p.left = screenWidth - 60;
  return p;
}

}  // namespace pellori
