#pragma once
// Names of the operating-system versions the program knows. This system runs on Linux, so
// the running version is never one of them: the start-up steps that key on a version name
// (the network-tuning batch file of one version) never run. The decision table is kept
// for the version records it is given.
#include <cstdint>
#include <optional>
#include <string>

namespace qerno::mainwin {

inline constexpr int kWindowsVersionKinds = 16;
inline constexpr int kVistaKind = 14;

// The fields of the basic and extended version records the table reads.
struct TOsVersionRecord {
  uint32_t MajorVersion = 0;
  uint32_t MinorVersion = 0;
  uint32_t BuildNumber = 0;
  uint32_t PlatformId = 0;  // 1 = 9x line, 2 = NT line
  std::string CSDVersion;   // service-pack text
  // Extended record; nullopt when it could not be had.
  std::optional<uint8_t> ProductType;  // 1 = workstation
};

// The kind 0..15 of a version record.
int WindowsVersionKindOf(const TOsVersionRecord& version);
// The kind of the running system: always 0 ("Not recognized") here.
int GetWindowsVersionKind();
// The name of a kind (taken modulo 128; kinds past the table are "Not recognized").
std::string WindowsVersionNameOf(int kind);
std::string WindowsVersionName();

}  // namespace qerno::mainwin
