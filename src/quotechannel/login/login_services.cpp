/*
 * Keeps an arbitrage formula and its two whole-number parameters in globals, reads them from an
 * ini file and writes them back. Constructing the settings object publishes its parser through a
 * global pointer, Load fills the globals and hands the formula to that parser, and the destructor
 * saves whatever the globals hold by then. Separate helpers find the auto-run program and derive a
 * settings file name.
 */
#include "quotechannel/login/login_services.h"

#include <charconv>

#include "formula/md_parser.h"
#include "platform/app_paths.h"
#include "platform/ini_file.h"
#include "quotechannel/protocol/site_settings.h"
#include "quotechannel/store/string_helpers.h"

namespace qerno::channel {

std::string ArbitrageExpression;
int32_t ArbitrageParm1 = 0;
int32_t ArbitrageParm2 = 0;
charts::TMDParser* ArbitrageParser = nullptr;

namespace {

// A whole 32-bit number with nothing around it but blanks; nullopt otherwise.
std::optional<int32_t> WholeNumber(std::string_view text) {
  text = TrimText(text);
  if (text.empty()) return std::nullopt;
  int32_t value = 0;
  const char* begin = text.data();
  // One '+' may lead; from_chars takes a '-' of its own, so a second sign is refused here.
  if (*begin == '+') {
    ++begin;
    if (begin != text.data() + text.size() && *begin == '-') return std::nullopt;
  }
  // Parsing stops at the first non-digit, so "12a" fails the end check; "2147483648" overflows and
  // a lone "+" has no digits, so both fail through ec.
  const auto [end, ec] = std::from_chars(begin, text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::filesystem::path ArbitrageFilePath() { return platform::AppPath(kArbitrageFile); }

}  // namespace

TArbitrageSettings::TArbitrageSettings() : parser_(std::make_unique<charts::TMDParser>()) {
  // A bad formula must not end the program: the error is kept as a message instead.
  parser_->OnParserError = [this](charts::TMDCustomParser&, const charts::EMathParserError& e) {
    messages_.push_back(std::string("tl.ini: ") + e.what());
  };
  // Other code reaches the parser through this raw pointer, so it is valid only while this object
  // lives.
  ArbitrageParser = parser_.get();
}

TArbitrageSettings::~TArbitrageSettings() {
  if (loaded_) Save();
  // Cleared only if it still points here, so a parser published by a later object stays reachable.
  if (ArbitrageParser == parser_.get()) ArbitrageParser = nullptr;
}

void TArbitrageSettings::Load() {
  messages_.clear();
  loaded_ = true;
  platform::IniFile ini(ArbitrageFilePath());
  ArbitrageExpression = ini.ReadString(kArbitrageSection, "sFunction", "");
  const auto readParameter = [&](const char* key) -> int32_t {
    const std::string text = ini.ReadString(kArbitrageSection, key, "");
    if (TrimText(text).empty()) return 0;
    if (auto value = WholeNumber(text)) return *value;
    messages_.push_back(std::string("tl.ini: ") + key + " \"" + text + "\" is not a whole number; 0 is used");
    return 0;
  };
  ArbitrageParm1 = readParameter("Parm1");
  ArbitrageParm2 = readParameter("Parm2");
  // A blank formula is not parsed and so adds no message; a refused one reports through
  // OnParserError into messages_.
  if (!TrimText(ArbitrageExpression).empty()) parser_->ParseExpression(ArbitrageExpression);
}

bool TArbitrageSettings::Save() const {
  platform::IniFile ini(ArbitrageFilePath());
  bool ok = ini.WriteString(kArbitrageSection, "sFunction", ArbitrageExpression);
  // The write stands before "&& ok" so that a failed key does not keep the later ones from being
  // written.
  ok = ini.WriteInteger(kArbitrageSection, "Parm1", ArbitrageParm1) && ok;
  ok = ini.WriteInteger(kArbitrageSection, "Parm2", ArbitrageParm2) && ok;
  return ok;
}

std::string GetAutoRunFile() {
  auto ini = SiteInfoFile();
  return ini.ReadString("system", "AutoRun", "");
}

std::optional<std::filesystem::path> AutoRunPath() {
  const std::string name(TrimText(GetAutoRunFile()));
  if (!platform::IsSafeComponent(name)) return std::nullopt;
  auto found = platform::FindNoCase(platform::ExeFolder(), name);
  std::error_code ec;
  // With ec a file system error yields false instead of throwing, and the result is then nullopt.
  if (!found || !std::filesystem::is_regular_file(*found, ec)) return std::nullopt;
  return found;
}

std::string CompanionIniName(std::string_view programName) {
  // Cut three characters, never a part of one: step back over UTF-8 continuation bytes.
  size_t end = programName.size();
  // "a.éxe" is six bytes: the cuts leave end at 5, 4 and then 2, past both bytes of é, which gives
  // "a.INI".
  for (int cut = 0; cut < 3 && end > 0; ++cut) {
    --end;
    while (end > 0 && (static_cast<unsigned char>(programName[end]) & 0xC0) == 0x80) --end;
  }
  return std::string(programName.substr(0, end)) + "INI";
}

}  // namespace qerno::channel
