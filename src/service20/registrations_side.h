#pragma once
// The data centre's view of the real-time registrations: the registered instruments and
// their intraday records (TRegistrations) behind IIntradaySide, and today's records read
// from them for history replies.
//
// Requesters are the data centre's numbers; the registrations know subscribers only by
// identity, so a number stands for itself there and is never dereferenced.

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "service20/data_center.h"
#include "service20/intraday_records.h"

namespace qerno::service {

class TRegistrationsSide final : public IIntradaySide {
 public:
  // Composite instruments' reads are logged below programDir ("debug/acm.log"); none
  // when it is empty.
  TRegistrationsSide(TRegistrations& registrations, TCodeHandler& codes, TMarTradeList& times,
                     TQuotePrices& prices, std::filesystem::path programDir = {});

  size_t UpdateIntraday(std::vector<TRealItem>& items, std::span<const uint32_t> times) override;
  void RefreshFromPrice(const TPriceRecord& record) override;
  bool RegisterForHistory(TRequesterId requester, uint32_t codeId) override;
  bool SendRegistration(TRequesterId requester) override;
  uint8_t PeriodState(uint32_t codeId, uint8_t period) const override;
  void SetPeriodState(uint32_t codeId, uint8_t period, uint8_t state) override;
  uint32_t PeriodStateTime(uint32_t codeId, uint8_t period) const override;
  bool CountCatchUp(uint32_t codeId, uint8_t period) override;
  uint32_t PartlyHeardSpanEnd(uint32_t codeId, uint8_t period) const override;
  uint32_t IntradayCount(uint32_t codeId, uint8_t period) const override;
  void ReadIntraday(const THistoryRequest& request, std::vector<uint8_t>& stream, uint32_t fromTime) override;

  static TSubscriberRef Ref(TRequesterId requester);

 private:
  bool TodayTrades(uint32_t codeId) const;
  std::optional<TKBar> DayBarFromPrice(uint32_t codeId) const;
  // The end of the latest span a total came late in (TIntradayRecord::lateBar1End), or 0.
  uint32_t LateSpanEnd(const TIntradayRecord& record, uint8_t period) const;
  // The end of a span of the running trading day, or 0.
  uint32_t OfToday(uint32_t codeId, uint32_t spanEnd) const;

  TRegistrations& registrations_;
  TMarTradeList& times_;
  TQuotePrices& prices_;
  std::filesystem::path programDir_;
};

}  // namespace qerno::service
