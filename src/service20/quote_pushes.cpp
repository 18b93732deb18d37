// What the quote servers push over their links, handled on the quote pool's receive thread:
// real-time items for the data centre's queue, code tables and their changes, trading
// sessions, settlements, kind replies and broadcasts. Every payload is read through its
// decoder, which checks its length first; whatever does not decode is dropped.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "service20/general_comm.h"
#include "service20/le_bytes.h"

namespace qerno::service {
namespace {

std::string Hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

template <typename T>
std::span<const uint8_t> AsBytes(const std::vector<T>& records) {
  return {reinterpret_cast<const uint8_t*>(records.data()), records.size() * sizeof(T)};
}

}  // namespace

std::string KindRequestKey(uint8_t kind, std::span<const std::pair<uint16_t, uint8_t>> entries) {
  std::string key = Hex(kind, 2);
  for (const auto& [market, sub] : entries) key += Hex(market, 4) + Hex(sub, 2);
  return key;
}

void TGeneralComm::HandleQuoteData(const std::string& key, std::span<const uint8_t> p) {
  const uint16_t command = U16(p, 0);
  switch (command) {
    case 101:
    case 123: {
      const auto records = DecodePricePush(p);
      if (records && !records->empty()) QueueRealItem(1, AsBytes(*records));
      break;
    }
    case 103: {
      const size_t whole = p.size() < 3 ? 0 : (p.size() - 3) / sizeof(TRealItem) * sizeof(TRealItem);
      if (whole > 0) QueueRealItem(0, p.subspan(3, whole));
      break;
    }
    case 104:
    case 131:
      QueueRealItem(command == 104 ? 6 : 12, p);
      break;
    case 121:
      // The data centre reads its market at byte 3.
      if (p.size() >= 5) QueueRealItem(7, p);
      break;
    case 112:
      if (p.size() > 4) QueueRealItem(5, p.subspan(4));
      break;
    case 106: HandleCodeTableImage(key, p); break;
    case 107:
    case 109: HandleMarketCodes(key, p); break;
    case 108: HandleMarTimes(p); break;
    case 111: {
      const auto ticks = DecodeCompactTicks(p);
      if (!ticks || ticks->items.empty()) break;
      uint32_t ip = 0;
      uint16_t port = 0;
      {
        std::lock_guard guard(lock_);
        for (const auto& [k, server] : servers_) {
          if (k != key) continue;
          ip = server.ip;
          port = server.port;
        }
      }
      QueueRealItem(0, AsBytes(ticks->items), AsBytes(ticks->times), ServerValue(ip, port));
      break;
    }
    case 120: {
      if (const auto time = DecodeServerTime(p)) SetServerClock(key, *time);
      break;
    }
    case 125: HandleKindReply(p); break;
    case 126: HandleCodeChange(p); break;
    case 130: HandleSettlement(p); break;
    case 405: {
      const auto notice = DecodeBroadcast(p);
      if (!notice) break;
      std::string user, group;
      {
        std::lock_guard guard(lock_);
        user = user_;
        group = group_;
      }
      const bool forUs = notice->audience == 0 || (notice->audience == 1 && notice->group == group) ||
                         (notice->audience == 2 && notice->group == group && notice->user == user);
      if (forUs) HandleNotice(p.subspan(6));
      break;
    }
    default: break;
  }
}

void TGeneralComm::HandleCodeTableImage(const std::string& key, std::span<const uint8_t> p) {
  if (p.size() >= 7) {
    const uint32_t version = U32(p, 3);
    const auto image = p.subspan(7);
    bool valid = false;
    // Parsed aside first: a damaged image must neither empty the table in use nor leave the
    // login waiting.
    try {
      TCodeHandler check(programDir_ / ".reference-check" / "CodeTableV2.dat");
      valid = check.LoadFromBuffer(image);
    } catch (const TCodeTableError&) {
      valid = false;
    }
    if (valid) {
      Notify(cnCodeTableUpdating, 0);
      try {
        codes_.LoadFromBuffer(image);
        codes_.SaveToFile(version);
      } catch (const TCodeTableError& error) {
        LogError(error.what());
      }
      Notify(cnCodeTableChanged, 0);
    }
  }
  bool awaited = false;
  {
    std::lock_guard guard(lock_);
    for (auto& [k, server] : servers_) {
      if (k != key || server.state != 3) continue;
      server.state = 4;
      awaited = true;
    }
  }
  // Only a server whose login waits for its code table counts its login here.
  if (awaited) {
    CountServerLogin(key, true);
    SendRegistrationTo(key);
  }
}

void TGeneralComm::HandleMarketCodes(const std::string& key, std::span<const uint8_t> p) {
  const bool delta = U16(p, 0) == 109;
  const auto decoded = DecodeMarketCodes(p);
  if (decoded && !decoded->markets.empty()) {
    Notify(cnCodeTableUpdating, 0);
    for (const TMarketCodes& market : decoded->markets) codes_.SetMarketCodes(market.market, market.codes);
    try {
      codes_.SaveToFile(decoded->version);
    } catch (const TCodeTableError& error) {
      LogError(error.what());
    }
    Notify(cnCodeTableChanged, 0);
  } else if (delta && decoded) {
    // Nothing changed: the code table in use is current. This never ends a login by itself:
    // only the quote logins decide whether the session is ready.
    Notify(cnCodeTableChanged, 0);
  }
  if (delta) return;
  bool awaited = false;
  {
    std::lock_guard guard(lock_);
    for (auto& [k, server] : servers_) {
      if (k != key || server.state != 3) continue;
      server.state = 4;
      awaited = true;
    }
  }
  if (awaited) {
    CountServerLogin(key, true);
    SendRegistrationTo(key);
  }
}

void TGeneralComm::HandleMarTimes(std::span<const uint8_t> p) {
  if (p.size() <= 3) return;
  const auto image = p.subspan(3);
  TMarTradeList check(programDir_ / ".reference-check" / "MarTimes.dat");
  if (check.LoadFromBuffer(image) != 0) return;
  if (times_.LoadFromBuffer(image) == 0) times_.SaveToFile();
}

void TGeneralComm::HandleCodeChange(std::span<const uint8_t> p) {
  const auto change = DecodeCodeChange(p);
  if (!change) return;
  switch (change->sub) {
    case ccCode: {
      const auto old = codes_.GetCode(change->code.Market, change->code.CodeIndex);
      if (!old || std::memcmp(&*old, &change->code, sizeof(TCodeRecord42)) == 0) return;
      Notify(cnCodeTableUpdating, change->code.Market);
      if (codes_.ApplyCodeRecord(change->code)) {
        try {
          codes_.SaveToFile(codes_.Version() + 1);
        } catch (const TCodeTableError& error) {
          LogError(error.what());
        }
      }
      Notify(cnCodeTableChanged, change->code.Market);
      return;
    }
    case ccMarket:
      if (!codes_.GetMarket(change->market.Market)) return;
      Notify(cnCodeTableUpdating, change->market.Market);
      codes_.ApplyMarketRecord(change->market);
      Notify(cnCodeTableChanged, change->market.Market);
      return;
    case ccMarketCodes: {
      const uint16_t market = change->market.Market;
      Notify(cnCodeTableUpdating, market);
      try {
        codes_.UpdateMarketCodes(change->market, change->codes);
      } catch (const TCodeTableError& error) {
        LogError(error.what());
      }
      // Only a market the code table holds gets a price table of its size.
      if (prices_ && codes_.GetMarket(market)) prices_->ResizeMarket(market);
      Notify(cnCodeTableChanged, market);
      return;
    }
    case ccSessionToken:
      ReplaceSessionToken(change->token);
      return;
    default: return;
  }
}

void TGeneralComm::HandleSettlement(std::span<const uint8_t> p) {
  const auto records = DecodeSettlementPush(p);
  if (!records || prices_ == nullptr) return;
  std::vector<TRealItem> items;
  for (const TSettlementRecord& record : *records) {
    const auto changed = prices_->UpdateSettlement(record);
    items.insert(items.end(), changed.begin(), changed.end());
  }
  // The items reach the subscribers through the queue, on the GUI thread like every other
  // tick, never from this receive thread.
  if (!items.empty()) QueueRealItem(0, AsBytes(items));
}

void TGeneralComm::HandleKindReply(std::span<const uint8_t> p) {
  auto reply = DecodeKindReply(p);
  if (!reply) return;
  const std::string key = KindRequestKey(reply->kind, reply->entries);
  int64_t number = 0;
  {
    std::lock_guard guard(lock_);
    const auto it = kindRequests_.find(key);
    if (it == kindRequests_.end()) return;
    it->second.reply = std::move(*reply);
    it->second.replied = true;
    number = it->second.number;
  }
  // The number names the request (never an address): the data centre takes the reply with
  // it on the GUI thread, and a request dropped meanwhile is simply not found.
  Notify(cnKindReply, number);
}

bool TGeneralComm::AddKindRequest(const std::string& key, int64_t server) {
  return AddKindRequest(key, server, kNoRequester) != 0;
}

int64_t TGeneralComm::AddKindRequest(const std::string& key, int64_t server, TRequesterId requester) {
  std::lock_guard guard(lock_);
  const int64_t number = nextKindNumber_;
  if (!kindRequests_.emplace(key, KindRequest{server, false, {}, number, requester}).second) return 0;
  ++nextKindNumber_;
  return number;
}

bool TGeneralComm::TakeKindRequest(int64_t number, TKindReply& reply, TRequesterId& requester) {
  std::lock_guard guard(lock_);
  const auto it = std::find_if(kindRequests_.begin(), kindRequests_.end(),
                               [number](const auto& entry) { return entry.second.number == number; });
  if (number == 0 || it == kindRequests_.end() || !it->second.replied) return false;
  reply = std::move(it->second.reply);
  requester = it->second.requester;
  kindRequests_.erase(it);
  return true;
}

bool TGeneralComm::TakeKindRequest(const std::string& key, TKindReply& reply) {
  std::lock_guard guard(lock_);
  const auto it = kindRequests_.find(key);
  if (it == kindRequests_.end() || !it->second.replied) return false;
  reply = std::move(it->second.reply);
  kindRequests_.erase(it);
  return true;
}

void TGeneralComm::FreeKindReply(const std::string& key) {
  std::lock_guard guard(lock_);
  kindRequests_.erase(key);
}

size_t TGeneralComm::PendingKindRequests() const {
  std::lock_guard guard(lock_);
  return kindRequests_.size();
}

}  // namespace qerno::service
