/*
 * Sorts a version record into a kind number by platform, then major, then minor version, and looks
 * the number up in a table of names. The running system skips the sorting and has the fixed kind
 * 0.
 */
#include "mainwin/windows_version.h"

#include <array>

namespace qerno::mainwin {

namespace {

// Indexed by kind: the order must match the numbers WindowsVersionKindOf returns.
constexpr std::array<const char*, kWindowsVersionKinds> kNames = {
    "Not recognized", "Windows 95", "Windows 95 OSR 2", "Windows 98",
    "Windows 98 Second Edition", "Windows Millenium", "Windows NT", "Windows NT 3.5",
    "Windows NT 4.0", "Windows 2000", "Windows XP", "Windows XP Service Pack 2",
    "Windows XP x64", "Windows Server 2003", "Windows Vista", "Windows Server Longhorn"};

// Text too short gives '\0', which matches no letter: " B" leads to kind 2, "" to 1.
char SecondChar(const std::string& text) { return text.size() >= 2 ? text[1] : '\0'; }

}  // namespace

int WindowsVersionKindOf(const TOsVersionRecord& v) {
  if (v.PlatformId == 1) {
    switch (v.MinorVersion) {
      case 0: return SecondChar(v.CSDVersion) == 'B' ? 2 : 1;
      case 10: return SecondChar(v.CSDVersion) == 'A' ? 4 : 3;
      case 90: return v.BuildNumber == 0x045A0BB8 ? 5 : 0;
      default: return 0;
    }
  }
  if (v.PlatformId != 2) return 0;
  if (v.MajorVersion == 3) return 7;
  if (v.MajorVersion == 4) return 8;
  // A missing ProductType counts as a workstation: version 5.2 without one gives 12, with 3 gives
  // 13.
  const bool server = v.ProductType.has_value() && *v.ProductType != 1;
  if (v.MajorVersion == 5) {
    switch (v.MinorVersion) {
      case 0: return 9;
      case 1: return v.CSDVersion.find("Service Pack 2") != std::string::npos ? 11 : 10;
      case 2: return server ? 13 : 12;
      default: return 6;
    }
  }
  if (v.MajorVersion == 6) return server ? 15 : 14;
  return 0;
}

int GetWindowsVersionKind() { return 0; }

std::string WindowsVersionNameOf(int kind) {
  // 142 becomes 14, "Windows Vista"; -1 stays -1 and falls back to the first name.
  const int k = kind % 128;
  return k >= 0 && k < kWindowsVersionKinds ? kNames[static_cast<size_t>(k)] : kNames[0];
}

std::string WindowsVersionName() { return WindowsVersionNameOf(GetWindowsVersionKind()); }

}  // namespace qerno::mainwin
