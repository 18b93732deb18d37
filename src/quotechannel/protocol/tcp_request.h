#pragma once
// The TCP data channel of protocol 1.9 on the wire: the 32-byte request header with the
// values stamped into it at send time, the length prefix of NewMode replies, and the
// 12-byte trailer of a zlib-packed reply with the inflate step.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qerno::channel {

static_assert(std::endian::native == std::endian::little, "the wire formats are little-endian");

// Request types of the data channel. 52 (ccQuoteList) and 998 (ccServerInfo) share their
// numbers with the datagram commands and are declared with them in udp_protocol.h.
inline constexpr int16_t ccTickFile = 14;
inline constexpr int16_t ccTradeData = 15;
inline constexpr int16_t ccMinuteTradeData = 16;
inline constexpr int16_t ccTickIndex = 17;
inline constexpr int16_t ccPeriodBars = 18;
inline constexpr int16_t ccMinuteBars = 19;
inline constexpr int16_t ccComparisonData = 20;
inline constexpr int16_t ccDayBars = 21;
inline constexpr int16_t ccMinuteKLines = 22;
inline constexpr int16_t ccQuoteListRequest = 52;
inline constexpr int16_t ccPrevSettlements = 53;
inline constexpr int16_t ccRankingList = 55;
inline constexpr int16_t ccPriceStats = 60;
inline constexpr int16_t ccNewsMenu = 100;
inline constexpr int16_t ccNewsText = 101;
inline constexpr int16_t ccDownload = 150;
inline constexpr int16_t ccLoginNotice = 151;
inline constexpr int16_t ccCodeTable = 1000;
inline constexpr int16_t ccServerTime = 14000;
inline constexpr int16_t ccPollingPort = 20202;

// Account markers the sender keeps as the builder set them.
inline constexpr int32_t kTradeDataMarker = 8888;     // trade data for the tick and 1-minute charts
inline constexpr int32_t kTickKindMarker = 909090;    // tick request of kind 1
inline constexpr int32_t kComparisonMarker = 1;       // comparison series (request threads only)
inline constexpr int32_t kComparisonTradeMarker = 3;  // trade series of the comparison view
inline constexpr int32_t kRunningBarMarker = 505050;  // the day's trades for a chart's running bar

#pragma pack(push, 1)
struct TTcpRequest {
  int16_t Type;
  int16_t Session;   // low 16 bits of SessionId when sent
  int32_t Account;   // LoginUserNumber, or a marker the builder set
  char Tag[8];       // password bytes then "ZLIB", or a composite-leg tag
  int32_t Code;      // code index, news number, or 0
  int32_t SubArg;
  int32_t RangeStart;
  int32_t RangeEnd;
};

struct TZlibTrailer {
  char Magic[4];  // "ZLIB"
  uint32_t Reserved;
  uint32_t RawSize;  // length after inflating
};
#pragma pack(pop)
static_assert(sizeof(TTcpRequest) == 32);
static_assert(offsetof(TTcpRequest, Session) == 2);
static_assert(offsetof(TTcpRequest, Account) == 4);
static_assert(offsetof(TTcpRequest, Tag) == 8);
static_assert(offsetof(TTcpRequest, Code) == 16);
static_assert(offsetof(TTcpRequest, SubArg) == 20);
static_assert(offsetof(TTcpRequest, RangeStart) == 24);
static_assert(offsetof(TTcpRequest, RangeEnd) == 28);
static_assert(sizeof(TZlibTrailer) == 12);
static_assert(offsetof(TZlibTrailer, Reserved) == 4);
static_assert(offsetof(TZlibTrailer, RawSize) == 8);

inline constexpr size_t kTcpRequestBytes = sizeof(TTcpRequest);
inline constexpr size_t kZlibTrailerBytes = sizeof(TZlibTrailer);
inline constexpr size_t kLengthPrefixBytes = 4;
// The largest reply the client accepts, on the wire (a NewMode length, a close-delimited
// reply) and after inflating (RawSize). The program download is the largest reply; a
// value above this is a fault of the server, not a file.
inline constexpr size_t kMaxReplyBytes = 48u * 1024 * 1024;

// Every field zero.
TTcpRequest EmptyTcpRequest();
// A request with the type and code set, every other field zero.
TTcpRequest MakeTcpRequest(int16_t type, int32_t code = 0);

bool operator==(const TTcpRequest& a, const TTcpRequest& b);

// Composite-leg tag "TL" + leg ('A' or 'B') + the composite's code index as four digits +
// a space. nullopt for another leg letter or an index outside 0..9999.
std::optional<std::array<char, 8>> CompositeLegTag(char leg, int compositeIndex);
void SetCompositeLegTag(TTcpRequest& request, char leg, int compositeIndex);
// Whether the tag as the builder made it marks a composite leg (begins with "TL").
bool IsCompositeLegRequest(const TTcpRequest& built);
// The leg letter and composite code index of a leg tag; nullopt for any other tag.
struct TCompositeLeg {
  char Leg;
  int CompositeIndex;
};
std::optional<TCompositeLeg> ParseCompositeLegTag(const TTcpRequest& request);

// The two send paths keep different Account markers.
enum class TSendPath { kSynchronous, kThread };
bool KeepsAccount(const TTcpRequest& built, TSendPath path);

// The header as it goes on the wire: Session from the session, Account replaced unless
// kept, and for a request that is not a composite leg the password bytes followed by
// "ZLIB". Whether it is a composite leg is decided from the builder's tag, so a password
// beginning with "TL" changes nothing.
TTcpRequest StampTcpRequest(const TTcpRequest& built, TSendPath path, int32_t sessionId,
                            int32_t loginUserNumber, const std::array<char, 8>& password);

std::array<uint8_t, kTcpRequestBytes> EncodeTcpRequest(const TTcpRequest& request);
std::optional<TTcpRequest> DecodeTcpRequest(std::span<const uint8_t> bytes);

// The code list of request 52 in NewMode: one 32-bit big-endian integer per code.
std::string EncodeCodeList(std::span<const int32_t> codes);
// The 4-byte big-endian length prefix of a NewMode reply.
uint32_t DecodeLengthPrefix(std::span<const uint8_t, kLengthPrefixBytes> bytes);

enum class TUnpackStatus {
  kCopied,    // no trailer: the output is a copy of the reply
  kInflated,  // the output is the inflated reply
  kCorrupt,   // a trailer, but the stream ends or breaks before RawSize bytes
  kTooLarge,  // a trailer whose RawSize exceeds the cap
};

// Empties `out`, then fills it with the inflated reply (exactly RawSize bytes, even when
// the stream holds more) or a copy of the reply. On kCorrupt and kTooLarge `out` is empty.
TUnpackStatus UnpackZlibReply(std::string_view reply, std::string& out,
                              size_t maxRawBytes = kMaxReplyBytes);

// What the sender does with a reply that arrived whole: a reply longer than 12 bytes is
// unpacked, and replaced by the output when that is not empty. false when the unpacking
// failed (the request then fails); `reply` is left as it came in that case.
bool DecodeTcpReply(std::string& reply, size_t maxRawBytes = kMaxReplyBytes);

}  // namespace qerno::channel
