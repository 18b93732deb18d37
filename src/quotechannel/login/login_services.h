#pragma once
// Services of the login window that live for the whole run: the arbitrage expression of
// "tl.ini" with its parser, and the auto-run program named in "SiteInfo.ini".
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qerno::charts {
class TMDParser;
}

namespace qerno::channel {

inline constexpr char kArbitrageFile[] = "tl.ini";
inline constexpr char kArbitrageSection[] = "sys";

// The arbitrage expression and its two parameters; the arbitrage dialogs and the main
// window read and change them while the login window exists.
extern std::string ArbitrageExpression;
extern int32_t ArbitrageParm1;
extern int32_t ArbitrageParm2;
// The parser of ArbitrageExpression, owned by TArbitrageSettings; null when none exists.
extern charts::TMDParser* ArbitrageParser;

// Load reads "tl.ini" (the parser's expression set from it) when the window is created;
// the three keys are written back when the object is destroyed after a Load. One exists while the login window does.
class TArbitrageSettings {
 public:
  TArbitrageSettings();
  ~TArbitrageSettings();
  TArbitrageSettings(const TArbitrageSettings&) = delete;
  TArbitrageSettings& operator=(const TArbitrageSettings&) = delete;

  // Loads the file; a parameter that is not a 32-bit whole number takes 0 and adds a
  // message, and so does an expression the parser refuses (the text is kept).
  void Load();
  // Writes the three values; false when the file could not be written.
  bool Save() const;

  // What Load found wrong, one text per fault.
  const std::vector<std::string>& Messages() const { return messages_; }
  charts::TMDParser& Parser() { return *parser_; }

 private:
  std::unique_ptr<charts::TMDParser> parser_;
  std::vector<std::string> messages_;
  bool loaded_ = false;  // only what was loaded is written back
};

// [system] AutoRun of "SiteInfo.ini" as written; empty when missing.
std::string GetAutoRunFile();

// The auto-run program in the program folder: only a bare file name (no folder, nothing
// IsSafeComponent refuses) that exists there (found without regard to case).
std::optional<std::filesystem::path> AutoRunPath();

// The name of the settings file beside a program: its last three characters (characters,
// not bytes) replaced by "INI" ("xyz.exe" gives "xyz.INI"; a name of three characters or
// fewer gives "INI").
std::string CompanionIniName(std::string_view programName);

}  // namespace qerno::channel
