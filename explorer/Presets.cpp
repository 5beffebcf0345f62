#include "Presets.h"

namespace dovrel {

const wchar_t* const kEqPresetNames[6] = {L"Normal", L"Rock", L"Pop", L"Jazz", L"Classic", L"Vocal"};

std::vector<std::wstring> ReverbPresetNames(const std::vector<std::wstring>& sections) {
  std::vector<std::wstring> names;
  for (const auto& section : sections) {
    const size_t dot = section.find(L'.');
    if (dot != std::wstring::npos) names.push_back(section.substr(dot + 1));
  }
  return names;
}

}  // namespace dovrel
