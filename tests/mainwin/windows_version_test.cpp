/*
 * Checks how a Windows version record is sorted into a numbered kind, how a kind gets its name,
 * and what the running system reports.
 */
#include "mainwin/windows_version.h"

#include <gtest/gtest.h>

namespace qerno::mainwin {
namespace {

TEST(WindowsVersion, KindsOfVersionRecords) {
  // Build numbers are compared whole: 0x045A0BB8 ends in 0x0BB8, which is 3000, yet a plain 3000
  // gives kind 0. For 5.2 a missing last field counts like 1, while 3 gives another kind.
  const struct {
    TOsVersionRecord record;
    int kind;
  } cases[] = {
      {{4, 0, 950, 1, " A", {}}, 1},
      {{4, 0, 950, 1, " B", {}}, 2},
      {{4, 10, 1998, 1, "", {}}, 3},
      {{4, 10, 2222, 1, " A", {}}, 4},
      {{4, 90, 0x045A0BB8, 1, "", {}}, 5},
      {{4, 90, 3000, 1, "", {}}, 0},
      {{4, 20, 0, 1, "", {}}, 0},
      {{3, 51, 0, 2, "", {}}, 7},
      {{4, 0, 0, 2, "", {}}, 8},
      {{5, 0, 0, 2, "", 1}, 9},
      {{5, 1, 0, 2, "Service Pack 1", 1}, 10},
      {{5, 1, 0, 2, "Service Pack 2", 1}, 11},
      {{5, 2, 0, 2, "", 1}, 12},
      {{5, 2, 0, 2, "", std::nullopt}, 12},
      {{5, 2, 0, 2, "", 3}, 13},
      {{5, 3, 0, 2, "", 1}, 6},
      {{6, 1, 0, 2, "", 1}, 14},  // every later workstation reports 6.x
      {{6, 0, 0, 2, "", 2}, 15},
      {{10, 0, 0, 2, "", 1}, 0},
      {{6, 0, 0, 3, "", 1}, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WindowsVersionKindOf(c.record), c.kind)
        << c.record.PlatformId << " " << c.record.MajorVersion << "." << c.record.MinorVersion;
  }
  EXPECT_EQ(WindowsVersionNameOf(14), "Windows Vista");
  // Adding 128 to a kind does not change its name.
  EXPECT_EQ(WindowsVersionNameOf(128 + 3), "Windows 98");
  EXPECT_EQ(WindowsVersionNameOf(99), "Not recognized");
}

TEST(WindowsVersion, TheRunningSystemIsNeverTheOneThatWritesTheBatchFile) {
  // Kind 0 is the one for unmatched records, so the name can't be that of kind 14.
  EXPECT_EQ(GetWindowsVersionKind(), 0);
  EXPECT_NE(WindowsVersionName(), "Windows Vista");
}

}  // namespace
}  // namespace qerno::mainwin
