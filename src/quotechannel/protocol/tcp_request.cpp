#include "quotechannel/protocol/tcp_request.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace qerno::channel {

TTcpRequest EmptyTcpRequest() {
  TTcpRequest request;
  std::memset(&request, 0, sizeof request);
  return request;
}

TTcpRequest MakeTcpRequest(int16_t type, int32_t code) {
  TTcpRequest request = EmptyTcpRequest();
  request.Type = type;
  request.Code = code;
  return request;
}

bool operator==(const TTcpRequest& a, const TTcpRequest& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

std::optional<std::array<char, 8>> CompositeLegTag(char leg, int compositeIndex) {
  if ((leg != 'A' && leg != 'B') || compositeIndex < 0 || compositeIndex > 9999) return std::nullopt;
  std::array<char, 8> tag{};
  tag[0] = 'T';
  tag[1] = 'L';
  tag[2] = leg;
  int value = compositeIndex;
  for (int i = 6; i >= 3; --i) {
    tag[static_cast<size_t>(i)] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  tag[7] = ' ';
  return tag;
}

void SetCompositeLegTag(TTcpRequest& request, char leg, int compositeIndex) {
  if (auto tag = CompositeLegTag(leg, compositeIndex)) std::memcpy(request.Tag, tag->data(), 8);
}

bool IsCompositeLegRequest(const TTcpRequest& built) {
  return built.Tag[0] == 'T' && built.Tag[1] == 'L';
}

std::optional<TCompositeLeg> ParseCompositeLegTag(const TTcpRequest& request) {
  if (!IsCompositeLegRequest(request)) return std::nullopt;
  char leg = request.Tag[2];
  if (leg != 'A' && leg != 'B') return std::nullopt;
  int index = 0;
  for (int i = 3; i <= 6; ++i) {
    char c = request.Tag[i];
    if (c < '0' || c > '9') return std::nullopt;
    index = index * 10 + (c - '0');
  }
  return TCompositeLeg{leg, index};
}

bool KeepsAccount(const TTcpRequest& built, TSendPath path) {
  if (built.Account == kTradeDataMarker || built.Account == kTickKindMarker) return true;
  if (path == TSendPath::kSynchronous) return false;
  return built.Account == kComparisonMarker || built.Account == kComparisonTradeMarker ||
         built.Type == ccPriceStats;
}

TTcpRequest StampTcpRequest(const TTcpRequest& built, TSendPath path, int32_t sessionId,
                            int32_t loginUserNumber, const std::array<char, 8>& password) {
  TTcpRequest wire = built;
  wire.Session = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(sessionId) & 0xFFFFu));
  if (!KeepsAccount(built, path)) wire.Account = loginUserNumber;
  if (!IsCompositeLegRequest(built)) {
    std::memcpy(wire.Tag, password.data(), 8);
    std::memcpy(wire.Tag + 4, "ZLIB", 4);
  }
  return wire;
}

std::array<uint8_t, kTcpRequestBytes> EncodeTcpRequest(const TTcpRequest& request) {
  std::array<uint8_t, kTcpRequestBytes> bytes{};
  std::memcpy(bytes.data(), &request, kTcpRequestBytes);
  return bytes;
}

std::optional<TTcpRequest> DecodeTcpRequest(std::span<const uint8_t> bytes) {
  if (bytes.size() < kTcpRequestBytes) return std::nullopt;
  TTcpRequest request;
  std::memcpy(&request, bytes.data(), kTcpRequestBytes);
  return request;
}

std::string EncodeCodeList(std::span<const int32_t> codes) {
  std::string out;
  out.reserve(codes.size() * 4);
  for (int32_t code : codes) {
    uint32_t v = static_cast<uint32_t>(code);
    out.push_back(static_cast<char>(v >> 24));
    out.push_back(static_cast<char>(v >> 16));
    out.push_back(static_cast<char>(v >> 8));
    out.push_back(static_cast<char>(v));
  }
  return out;
}

uint32_t DecodeLengthPrefix(std::span<const uint8_t, kLengthPrefixBytes> bytes) {
  return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
         uint32_t{bytes[3]};
}

namespace {

bool IsTrimmed(char c) { return static_cast<unsigned char>(c) <= ' '; }

// The trailer's magic as text: up to its first zero byte, blanks and control characters
// removed from both ends.
bool HasZlibMagic(const TZlibTrailer& trailer) {
  std::string_view magic(trailer.Magic, sizeof trailer.Magic);
  magic = magic.substr(0, magic.find('\0'));
  while (!magic.empty() && IsTrimmed(magic.front())) magic.remove_prefix(1);
  while (!magic.empty() && IsTrimmed(magic.back())) magic.remove_suffix(1);
  return magic == "ZLIB";
}

// The output's first size; it doubles from there as the stream fills it.
constexpr size_t kFirstOutputBytes = 64 * 1024;

// Inflates exactly `rawSize` bytes of the zlib stream in `packed` into `out`. RawSize is
// the peer's claim: the output grows only as the stream fills it, so a few bytes claiming
// the cap cost a few bytes before they fail.
bool InflateExactly(std::string_view packed, size_t rawSize, std::string& out) {
  out.clear();
  if (rawSize == 0) return true;
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return false;
  out.resize(std::min(rawSize, std::max(kFirstOutputBytes, 2 * packed.size())));
  size_t consumed = 0;
  size_t produced = 0;
  bool ok = false;
  while (true) {
    if (produced == out.size()) out.resize(std::min(rawSize, 2 * out.size()));
    // zlib counts in uInt; feed and drain in pieces that fit.
    size_t inChunk = std::min<size_t>(packed.size() - consumed, UINT_MAX);
    size_t outChunk = std::min<size_t>(out.size() - produced, UINT_MAX);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data() + consumed));
    stream.avail_in = static_cast<uInt>(inChunk);
    stream.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
    stream.avail_out = static_cast<uInt>(outChunk);
    int rc = inflate(&stream, Z_NO_FLUSH);
    consumed += inChunk - stream.avail_in;
    produced += outChunk - stream.avail_out;
    if (produced == rawSize) {
      ok = true;  // anything the stream holds beyond RawSize is not read
      break;
    }
    if (rc == Z_STREAM_END || (rc != Z_OK && rc != Z_BUF_ERROR)) break;
    // Input ran out while the output still had room: nothing more will come.
    if (rc == Z_BUF_ERROR && consumed == packed.size() && produced < out.size()) break;
  }
  inflateEnd(&stream);
  if (!ok) {
    out.clear();
    out.shrink_to_fit();
  }
  return ok;
}

}  // namespace

TUnpackStatus UnpackZlibReply(std::string_view reply, std::string& out, size_t maxRawBytes) {
  out.clear();
  if (reply.size() < kZlibTrailerBytes) {
    out.assign(reply);
    return TUnpackStatus::kCopied;
  }
  TZlibTrailer trailer;
  std::memcpy(&trailer, reply.data() + reply.size() - kZlibTrailerBytes, kZlibTrailerBytes);
  if (!HasZlibMagic(trailer)) {
    out.assign(reply);
    return TUnpackStatus::kCopied;
  }
  if (trailer.RawSize > maxRawBytes) return TUnpackStatus::kTooLarge;
  std::string_view packed = reply.substr(0, reply.size() - kZlibTrailerBytes);
  if (!InflateExactly(packed, trailer.RawSize, out)) return TUnpackStatus::kCorrupt;
  return TUnpackStatus::kInflated;
}

bool DecodeTcpReply(std::string& reply, size_t maxRawBytes) {
  if (reply.size() <= kZlibTrailerBytes) return true;
  std::string out;
  TUnpackStatus status = UnpackZlibReply(reply, out, maxRawBytes);
  if (status == TUnpackStatus::kCorrupt || status == TUnpackStatus::kTooLarge) return false;
  // An inflated reply replaces the packed bytes even when it is empty: a trailer whose
  // RawSize is 0 is an empty reply, not data.
  if (status == TUnpackStatus::kInflated) reply.swap(out);
  return true;
}

}  // namespace qerno::channel
