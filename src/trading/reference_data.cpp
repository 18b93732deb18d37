/*
 * Works out from contract codes and server texts what an order needs: a tick, a trade code, a
 * two-digit year, a limit check. Product lookups start from ProductLetters, whose result is the
 * key into a built-in table or an INI section. ParseLimitPricesReply turns a reply into
 * instruments, Replace writes them to Prices.ini and then keeps them in memory, and Load rebuilds
 * that list from the file. The listing and limit methods read the in-memory list, so they find no
 * code until Load or Replace has filled it.
 */
#include "trading/reference_data.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <utility>

#include "platform/app_paths.h"
#include "platform/clock.h"
#include "platform/ini_file.h"
#include "platform/warnings.h"
#include "trading/request_line.h"

namespace qerno::trading {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // tolower takes unsigned char values or EOF, so a UTF-8 byte that is negative as a plain char
    // must be cast first.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// A code may become an INI key and a request field.
bool IsUsableCode(std::string_view code) {
  if (code.empty() || code.size() > 30 || !IsSafeField(code)) return false;
  for (char c : code) {
    // IsSafeField has already refused the characters that break a request; these would break an
    // INI line or section header. The cast keeps UTF-8 bytes above 127 from counting as negative
    // and being refused as blanks.
    if (c == '=' || c == '[' || c == ']' || c == ';' || static_cast<unsigned char>(c) <= ' ') return false;
  }
  return true;
}

}  // namespace

std::string ProductLetters(std::string_view code) {
  const auto it = std::find_if(code.begin(), code.end(), IsDigit);
  return std::string(code.begin(), it);
}

TPrice TickSizeOf(std::string_view code, bool loggedIn) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 22> kTicks{{
      {"au", "0.01"}, {"IF", "0.2"}, {"cu", "1"}, {"al", "1"}, {"ru", "1"}, {"a", "1"},
      {"m", "1"},     {"WT", "1"},   {"WS", "1"}, {"y", "1"},  {"SR", "1"}, {"zn", "1"},
      {"fu", "1"},    {"GN", "1"},   {"RO", "1"}, {"CF", "1"}, {"CS", "1"}, {"TA", "1"},
      {"b", "1"},     {"c", "1"},    {"p", "1"},  {"l", "1"},
  }};
  const std::string letters = ProductLetters(code);
  TPrice tick;
  for (const auto& [product, value] : kTicks) {
    // The whole prefix must match, letter case included: "IF1005" gives "IF" and 0.2, while
    // "if1005" matches no row.
    if (product == letters) tick = *TPrice::Parse(value);
  }
  if (loggedIn) {
    if (const auto server = ServerTickSizeOf(code)) tick = *server;
  }
  return tick;
}

std::optional<TPrice> ServerTickSizeOf(std::string_view code) {
  const std::string letters = ProductLetters(code);
  if (TrimControls(letters).empty()) return std::nullopt;
  platform::IniFile ini(platform::AppPath("TradeCodeTypeInfo.ini"));
  // A missing entry reads as "0", which the range test below refuses, so absent and unusable
  // values both end as nullopt and TickSizeOf keeps its table value.
  const auto server = TPrice::Parse(ini.ReadString("品种价格最小变动点", letters, "0"));
  if (server && server->units() > 0 && *server < TPrice::FromInteger(100'000)) return server;
  return std::nullopt;
}

std::string InsertDecimalPoint(std::string_view text, int decimals) {
  if (decimals <= 0) return std::string(text);
  std::string sign;
  if (!text.empty() && text.front() == '-') {
    sign = "-";
    text.remove_prefix(1);
  }
  std::string digits(text);
  // Zeros are added until one digit is left in front of the point: "5" with 2 decimals becomes
  // "005", then "0.05".
  if (digits.size() < static_cast<size_t>(decimals) + 1) digits.insert(0, decimals + 1 - digits.size(), '0');
  QERNO_FALSE_RESTRICT_BEGIN  // GCC 12's false -Wrestrict, see platform/warnings.h
  digits.insert(digits.size() - decimals, ".");
  QERNO_FALSE_RESTRICT_END
  return sign + digits;
}

std::string ToTradeCode(std::string_view code) {
  const std::string letters = ProductLetters(code);
  const std::string_view rest = code.substr(letters.size());
  // Just four characters after the letters can be a two-digit year and a month, of which the first
  // is dropped: "1005" becomes "005". A code already shortened has three and passes through, so a
  // second call changes nothing.
  if (letters.empty() || rest.size() != 4) return std::string(code);
  platform::IniFile ini(platform::AppPath("CODETOJYS.INI"));
  if (ini.ReadString("CodeTOJYS", letters, "") != "C") return std::string(code);
  return letters + std::string(rest.substr(1));
}

std::string WidenContractCodeNear(std::string_view code, int year) {
  const std::string letters = ProductLetters(code);
  const std::string_view rest = code.substr(letters.size());
  if (rest.size() != 3 || !IsDigit(rest[0])) return std::string(code);
  const int digit = rest[0] - '0';
  int best = 0;
  for (int decade = (year / 10 - 1) * 10; decade <= (year / 10 + 1) * 10; decade += 10) {
    // The candidates are the digit in the previous, current and next decade. For "SR005" in 2019
    // they are 2000, 2010 and 2020, and 2020 is nearest. The strict comparison leaves a tie with
    // the earlier year: in 2015, 2010 and 2020 are both 5 away and 2010 stays.
    const int candidate = decade + digit;
    if (best == 0 || std::abs(candidate - year) < std::abs(best - year)) best = candidate;
  }
  return letters + std::to_string((best / 10) % 10) + std::string(rest);
}

int PriceStepOfCode(std::string_view code) {
  int step = 1;
  // The tests look anywhere in the code, heed letter case, and a later match overrides an earlier
  // one. "cu1005" gives 10, "CF1005" gives 5 through its capital C, and a code that matches none
  // keeps 1.
  if (code.find("ru") != code.npos) step = 5;
  if (code.find("al") != code.npos) step = 10;
  if (code.find("cu") != code.npos) step = 10;
  if (code.find('C') != code.npos) step = 5;
  return step;
}

std::string ShortcutProduct(char key) {
  static constexpr std::array<std::string_view, 10> kDigits{"SR", "cu", "al", "ru", "a",
                                                            "m",  "WT", "WS", "au", "y"};
  const bool shortcut = IsDigit(key) || key == '+' || key == '-' || key == '.';
  if (!shortcut) return std::string(1, key);
  platform::IniFile ini(platform::AppPath("config_Entrust.ini"));
  const std::string configured = ini.ReadString("Code", std::string(1, key), "");
  if (!configured.empty()) return configured;
  // The built-in row covers digits alone, so "+", "-" and "." give an empty text unless the INI
  // file sets them.
  return IsDigit(key) ? std::string(kDigits[key - '0']) : std::string();
}

std::optional<std::vector<TInstrument>> ParseLimitPricesReply(std::string_view reply) {
  const std::vector<std::string> fields = SplitFields(reply, '|');
  if (fields.size() < 3) return std::nullopt;
  std::vector<TInstrument> instruments;
  // Fields 0 and 1 are not instruments. The first empty field ends the list, as after a trailing
  // "|", so "x|y|" yields an empty list rather than nullopt. An entry with an unusable code is
  // skipped without ending the loop. parts[0] exists even then, because SplitFields returns at
  // least one field.
  for (size_t i = 2; i < fields.size() && !fields[i].empty(); ++i) {
    const std::vector<std::string> parts = SplitFields(fields[i], ';');
    TInstrument item;
    item.code = parts[0];
    if (!IsUsableCode(item.code)) continue;
    item.name = parts.size() > 1 ? parts[1] : "";
    item.raiseStop = parts.size() > 2 ? std::string(TrimControls(parts[2])) : "";
    item.dropStop = parts.size() > 3 ? std::string(TrimControls(parts[3])) : "";
    instruments.push_back(std::move(item));
  }
  return instruments;
}

void TReferenceData::Load() {
  platform::MemIniFile ini(platform::AppPath("Prices.ini"));
  instruments_.clear();
  // The Name section decides which codes exist; a limit stored for a code without a name entry is
  // not loaded.
  for (const std::string& code : ini.ReadSection("Name")) {
    TInstrument item;
    item.code = code;
    item.name = ini.ReadString("Name", code, "");
    item.raiseStop = ini.ReadString("RaiseStop", code, "");
    item.dropStop = ini.ReadString("DropStop", code, "");
    instruments_.push_back(std::move(item));
  }
}

bool TReferenceData::Replace(const std::vector<TInstrument>& instruments) {
  platform::MemIniFile ini(platform::AppPath("Prices.ini"));
  // Clearing the three sections first drops codes that the new list no longer holds; writing alone
  // would leave them behind.
  ini.EraseSection("Name");
  ini.EraseSection("RaiseStop");
  ini.EraseSection("DropStop");
  for (const TInstrument& item : instruments) {
    ini.WriteString("Name", item.code, item.name);
    ini.WriteString("RaiseStop", item.code, item.raiseStop);
    ini.WriteString("DropStop", item.code, item.dropStop);
  }
  const platform::LocalDateTime now = platform::LocalNow();
  ini.WriteString("Code", "UpdateTime",
                  std::to_string(now.year) + "-" + std::to_string(now.month) + "-" + std::to_string(now.day));
  // Memory changes after the file does, so a failed write returns false with the old list still in
  // use.
  if (!ini.UpdateFile()) return false;
  instruments_ = instruments;
  return true;
}

// The pointer leads into instruments_ and is invalid once Load or Replace changes the list.
const TInstrument* TReferenceData::Find(std::string_view code) const {
  for (const TInstrument& item : instruments_) {
    if (item.code == code) return &item;
  }
  return nullptr;
}

bool TReferenceData::CodeListed(std::string_view code) const { return Find(code) != nullptr; }

bool TReferenceData::CodeListedNoCase(std::string_view code) const { return !ListedSpelling(code).empty(); }

std::string TReferenceData::ListedSpelling(std::string_view code) const {
  // CodeListedNoCase reads an empty result as not listed, so an empty code must not match here.
  if (code.empty()) return {};
  for (const TInstrument& item : instruments_) {
    if (EqualNoCase(item.code, code)) return item.code;
  }
  return {};
}

std::string TReferenceData::LimitValue(std::string_view code, std::string_view section) const {
  if (code.empty()) return "0";
  const TInstrument* item = Find(code);
  if (!item) return {};
  if (section == "Name") return item->name;
  if (section == "RaiseStop") return item->raiseStop;
  if (section == "DropStop") return item->dropStop;
  return {};
}

std::vector<TCodeTreeCategory> TReferenceData::BuildCodeTree() const {
  std::vector<TCodeTreeCategory> tree;
  platform::MemIniFile ini(platform::AppPath("TradeCodeTypeInfo.ini"));
  for (const std::string& section : ini.ReadSections()) {
    // This section maps products to ticks, so it would otherwise show up as a category with ticks
    // for product names.
    if (section == "品种价格最小变动点") continue;
    TCodeTreeCategory category{section, {}};
    for (const std::string& key : ini.ReadSection(section)) {
      TCodeTreeProduct product{ini.ReadString(section, key, ""), {}};
      for (const TInstrument& item : instruments_) {
        // Comparing the full prefix keeps "au1005" out of product "a". A product without listed
        // codes stays in the tree with no leaves.
        if (ProductLetters(item.code) == key) product.leaves.push_back(item.code + " " + item.name);
      }
      category.products.push_back(std::move(product));
    }
    tree.push_back(std::move(category));
  }
  return tree;
}

std::string TReferenceData::LimitsText(std::string_view code) const {
  return LimitValue(code, "Name") + "     跌停价格:" + LimitValue(code, "DropStop") + "      涨停价格:" +
         LimitValue(code, "RaiseStop");
}

bool TReferenceData::CheckPriceLimits(std::string_view code, TPrice price, std::string& message) const {
  const auto up = TPrice::Parse(LimitValue(code, "RaiseStop"));
  const auto down = TPrice::Parse(LimitValue(code, "DropStop"));
  bool ok = true;
  // A limit that doesn't parse or is zero counts as no limit, which also covers an empty code,
  // since LimitValue gives "0" for it. The limits themselves are allowed: with an upper limit of
  // 5500, a price of 5500 passes and 5501 fails. The message is left untouched when both tests
  // pass.
  if (up && up->units() != 0 && price > *up) {
    message = "委托价格超出涨停板!";
    ok = false;
  }
  if (down && down->units() != 0 && price < *down) {
    message = "委托价格低出跌停板!";
    ok = false;
  }
  return ok;
}

}  // namespace qerno::trading
