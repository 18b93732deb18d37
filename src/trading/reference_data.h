#pragma once
// The order reference data: the server's code list with names and limit prices
// ("Prices.ini"), tick sizes, and the small functions on codes and price texts.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "trading/price.h"

namespace qerno::trading {

// The characters of the code in front of its first digit.
std::string ProductLetters(std::string_view code);

// The price tick of the code's product: the built-in table, replaced by the server's
// "TradeCodeTypeInfo.ini" value when logged in and that value is a plain decimal above 0
// and below 100,000 (an "inf" or "1e308" would make the spin produce nonsense). 0 when
// the product is unknown.
TPrice TickSizeOf(std::string_view code, bool loggedIn);
// The trading server's own tick of the code's product ("TradeCodeTypeInfo.ini", kept from
// the last load, whether or not logged in now): none when it sent none usable.
std::optional<TPrice> ServerTickSizeOf(std::string_view code);

// An integer price text with the decimal point put in; the sign stays in front ("-5"
// with 2 decimals is "-0.05").
std::string InsertDecimalPoint(std::string_view text, int decimals);

// SR1005 -> SR005 when "CODETOJYS.INI" marks SR with C; other codes unchanged.
std::string ToTradeCode(std::string_view code);

// A code with a one-digit year ("SR005") with its year widened to two digits, choosing the
// decade that puts the year nearest to the given one (in 2019, "SR005" is SR2005, not
// SR1005). Other codes come back unchanged.
std::string WidenContractCodeNear(std::string_view code, int year);

// The step of Ctrl+arrows and of lowering a price.
int PriceStepOfCode(std::string_view code);

// The product letters a key of the code box stands for ("config_Entrust.ini" [Code] or
// the built-in keys); any other character comes back as itself.
std::string ShortcutProduct(char key);

struct TInstrument {
  std::string code;
  std::string name;
  std::string raiseStop;  // limit texts as the server sent them
  std::string dropStop;
};

// The instruments of a request-16 reply; nullopt when the reply is no such table (a
// failure text, a reply that never came), so the stored file is never replaced by it.
std::optional<std::vector<TInstrument>> ParseLimitPricesReply(std::string_view reply);

// The code tree of the code-table page: categories of "TradeCodeTypeInfo.ini", their
// products, and under each product the listed codes whose product letters are its key.
struct TCodeTreeProduct {
  std::string name;
  std::vector<std::string> leaves;  // "code name"
};
struct TCodeTreeCategory {
  std::string name;
  std::vector<TCodeTreeProduct> products;
};

// The code list and limits as "Prices.ini" keeps them.
class TReferenceData {
 public:
  // Reads "Prices.ini" of the program folder (what an earlier run or load wrote).
  void Load();
  // Replaces "Prices.ini" whole with the instruments (one atomic write) and keeps them.
  bool Replace(const std::vector<TInstrument>& instruments);

  const std::vector<TInstrument>& Instruments() const { return instruments_; }
  bool CodeListed(std::string_view code) const;        // exact
  bool CodeListedNoCase(std::string_view code) const;  // letter case ignored
  // The listed spelling of a code typed in another letter case; empty when not listed.
  std::string ListedSpelling(std::string_view code) const;
  // "0" for an empty code; the value of the section ("Name", "RaiseStop", "DropStop").
  std::string LimitValue(std::string_view code, std::string_view section) const;

  std::vector<TCodeTreeCategory> BuildCodeTree() const;
  // What the status bar shows for a code: its name and both limits.
  std::string LimitsText(std::string_view code) const;

  // The limit check on the decimal limits; the message is set when it fails.
  bool CheckPriceLimits(std::string_view code, TPrice price, std::string& message) const;

 private:
  const TInstrument* Find(std::string_view code) const;
  std::vector<TInstrument> instruments_;
};

}  // namespace qerno::trading
