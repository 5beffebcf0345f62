// DeviceLink over the Ostrel library linked through its import table.
#pragma once

#include "device/DeviceLink.h"

namespace dovrel {

class OstrelLink : public DeviceLink {
 public:
  bool OpenPort() override;
  void ClosePort() override;
  void Activate(bool on) override;
  bool ChangeCard(int folder) override;
  bool CheckCard(int32_t& id) override;
  bool Initialize() override;
  void MarkStale() override;
  bool FileInfo(int index, std::wstring& name, int64_t& size) override;
  uint64_t TotalSize() override;
  uint64_t FreeSize() override;
  uint32_t ClusterSize() override;
  bool Format() override;
  std::wstring ProductName() override;
  std::wstring ErrorText() override;
  int32_t FatLastError() override;
  int32_t IoLastError() override;
  void SetFont(const std::wstring& name, int pointSize, bool italic, bool bold) override;
  bool WriteFile(void* window, const std::wstring& pcPath, const std::wstring& deviceName) override;
  bool ReadFile(void* window, const std::wstring& deviceName, const std::wstring& pcPath) override;
  void CancelFile() override;
  bool DeleteByName(const std::string& names) override;
  bool ChangeFileOrder(int a, int b) override;
  bool ScanCard(void* window) override;
  void ScanCardCancel() override;
  bool DeviceBytes(const std::wstring& name, std::string& out) override;
};

}  // namespace dovrel

// The device layer the explorer works through: Ostrel.
dovrel::DeviceLink& DeviceLayer();
