/*
 * Turns the login link's messages into bytes and back, each at fixed offsets that a message's
 * encoder and decoder must share. Encoders start from zero-filled space, so short texts are
 * already ended by a NUL and unset bytes are 0. Decoders test the length first and return nullopt
 * when it does not suffice. The functions share no state, but a decoded archive is only a view
 * into the caller's payload, which must outlive it.
 */
#include "service20/login_payloads.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "service20/le_bytes.h"

namespace qerno::service {
namespace {

// False when the text and its NUL do not fit.
bool PutText(std::vector<uint8_t>& out, size_t at, size_t width, std::string_view text) {
  // The test is >= to leave one byte for the NUL, which the zero-filled buffer already holds: a
  // 21-byte field takes 20 bytes of text. The caller must make sure that the field lies inside
  // out.
  if (text.size() >= width) return false;
  std::memcpy(out.data() + at, text.data(), text.size());
  return true;
}

}  // namespace

std::string FieldText(std::span<const uint8_t> field) {
  // The size is tested before the byte is read, so a field without a NUL ends at its last byte.
  size_t n = 0;
  while (n < field.size() && field[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(field.data()), n);
}

std::optional<std::vector<uint8_t>> EncodeLoginRequest(const TLoginRequestFields& f) {
  // Checked before the cast below, where 65536 markets would wrap to a count of 0.
  if (f.markets.size() > 0xFFFF) return std::nullopt;
  std::vector<uint8_t> out(kLoginRequestFixed, 0);
  out[0] = lcLogin;
  Put16(out, 5, static_cast<uint16_t>(f.markets.size()));
  // The fields adjoin: user from 7, password from 28, client id from 49, group from 53 up to 69,
  // where the markets begin. Changing one width moves all that follows, here and in
  // DecodeLoginRequest.
  if (!PutText(out, 7, kLoginUserField, f.user) ||
      !PutText(out, 28, kLoginPasswordField, f.password) ||
      !PutText(out, 53, kLoginGroupField, f.group)) {
    return std::nullopt;
  }
  Put32(out, 49, f.clientId);
  for (uint16_t m : f.markets) Append16(out, m);
  // No count is sent for the versions; the reader derives it from the bytes left over. Each entry
  // must therefore be exactly kFileVersionSize long: 2 + 2 + 2 + 1 + 1 + 4 = 12.
  for (const TFileVersion& v : f.versions) {
    Append16(out, 0xFFFF);
    Append16(out, 0xFFFF);
    Append16(out, v.kind);
    out.push_back(1);
    out.push_back(0);
    Append32(out, v.version);
  }
  return out;
}

std::optional<TLoginRequestFields> DecodeLoginRequest(std::span<const uint8_t> p) {
  if (p.size() < kLoginRequestFixed || p[0] != lcLogin) return std::nullopt;
  const size_t n = U16(p, 5);
  // Must come before the subtraction below, which is unsigned and would wrap to a huge value for a
  // short payload.
  if (p.size() < kLoginRequestFixed + 2 * n) return std::nullopt;
  const size_t rest = p.size() - kLoginRequestFixed - 2 * n;
  // Only whole version entries may follow the markets. An 85-byte payload with 2 markets leaves 85
  // - 69 - 4 = 12 bytes, one entry; 86 bytes are refused.
  if (rest % kFileVersionSize != 0) return std::nullopt;
  TLoginRequestFields f;
  f.user = FieldText(p.subspan(7, kLoginUserField));
  f.password = FieldText(p.subspan(28, kLoginPasswordField));
  f.clientId = U32(p, 49);
  f.group = FieldText(p.subspan(53, kLoginGroupField));
  for (size_t i = 0; i < n; ++i) f.markets.push_back(U16(p, kLoginRequestFixed + 2 * i));
  for (size_t at = kLoginRequestFixed + 2 * n; at < p.size(); at += kFileVersionSize) {
    f.versions.push_back({U16(p, at + 4), U32(p, at + 8)});
  }
  return f;
}

std::optional<TLoginReply> DecodeLoginReply(std::span<const uint8_t> p) {
  if (p.size() < 2 || p[0] != lcLogin) return std::nullopt;
  TLoginReply reply;
  reply.result = p[1];
  // The token is read only on acceptance. After a refusal it stays 0, even if bytes follow.
  if (reply.result == 0) {
    if (p.size() < 6) return std::nullopt;
    reply.token = U32(p, 2);
  }
  return reply;
}

// Writes the token for refusals too, so a reply has 6 bytes either way; DecodeLoginReply accepts
// both forms.
std::vector<uint8_t> EncodeLoginReply(const TLoginReply& reply) {
  std::vector<uint8_t> out{lcLogin, reply.result};
  Append32(out, reply.token);
  return out;
}

std::optional<std::vector<TServerListEntry>> DecodeServerList(std::span<const uint8_t> p) {
  if (p.size() < 3 || p[0] != lcServerList) return std::nullopt;
  const size_t n = U16(p, 1);
  // Counts the whole entries present: 97 bytes give 94 / 47 = 2, so a count of 3 is refused.
  // Passing this also bounds the reserve below by the payload's real size. Surplus bytes are
  // ignored.
  if ((p.size() - 3) / kServerEntrySize < n) return std::nullopt;
  std::vector<TServerListEntry> entries;
  entries.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const auto e = p.subspan(3 + i * kServerEntrySize, kServerEntrySize);
    TServerListEntry entry;
    // Takes 38 of the 39 name bytes, so the place of the NUL never becomes part of the name.
    entry.name = FieldText(e.first(kServerNameField - 1));
    entry.newsFlag = e[40];
    entry.ip = U32(e, 41);
    entry.port = U16(e, 45);
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<uint8_t> EncodeServerList(std::span<const TServerListEntry> entries) {
  std::vector<uint8_t> out{lcServerList};
  Append16(out, static_cast<uint16_t>(entries.size()));
  for (const TServerListEntry& e : entries) {
    // An offset rather than a pointer, since the resize may move the buffer. The new bytes are
    // zero, which pads the name.
    const size_t at = out.size();
    out.resize(at + kServerEntrySize, 0);
    std::memcpy(out.data() + at, e.name.data(), std::min(e.name.size(), kServerNameField));
    out[at + 40] = e.newsFlag;
    Put32(out, at + 41, e.ip);
    Put16(out, at + 45, e.port);
  }
  return out;
}

std::optional<std::vector<uint16_t>> DecodeMarketView(std::span<const uint8_t> p) {
  if (p.size() < 3 || p[0] != lcMarketView) return std::nullopt;
  const size_t n = U16(p, 1);
  // Seven bytes hold (7 - 3) / 2 = 2 markets, so a count of 3 is refused. A count of 0 is refused
  // as well, so what EncodeMarketView makes of an empty list does not read back.
  if (n == 0 || (p.size() - 3) / 2 < n) return std::nullopt;
  std::vector<uint16_t> markets(n);
  for (size_t i = 0; i < n; ++i) markets[i] = U16(p, 3 + 2 * i);
  return markets;
}

std::vector<uint8_t> EncodeMarketView(std::span<const uint16_t> markets) {
  std::vector<uint8_t> out{lcMarketView};
  Append16(out, static_cast<uint16_t>(markets.size()));
  for (uint16_t m : markets) Append16(out, m);
  return out;
}

std::optional<TDataFileHeader> DecodeDataFile(std::span<const uint8_t> p) {
  // With <= a bare 11-byte header is refused; at least 12 bytes are needed.
  if (p.size() <= kDataFileHeader || p[0] != lcDataFile) return std::nullopt;
  return TDataFileHeader{U16(p, 5), U32(p, 7), p.subspan(kDataFileHeader)};
}

std::vector<uint8_t> EncodeDataFile(uint16_t kind, uint32_t version,
                                    std::span<const uint8_t> archive) {
  // Sized once for the header and the archive: the archive is copied in, not appended.
  std::vector<uint8_t> out(kDataFileHeader + archive.size(), 0);
  out[0] = lcDataFile;
  Put16(out, 5, kind);
  Put32(out, 7, version);
  std::copy(archive.begin(), archive.end(), out.begin() + kDataFileHeader);
  return out;
}

std::optional<TNotice> DecodeNotice(std::span<const uint8_t> body) {
  if (body.size() < kNoticeFixed || body[0] > 2) return std::nullopt;
  TNotice notice;
  notice.audience = body[0];
  // Offsets here count from after the command byte: group 1 to 16, user 17 to 37, then the zipped
  // flag and the notice id.
  notice.group = FieldText(body.subspan(1, 16));
  notice.user = FieldText(body.subspan(17, 21));
  notice.zipped = body[38] != 0;
  notice.noticeId = body[39];
  // Bytes after the fixed part are handed on only when the flag is set; otherwise they are
  // dropped.
  if (notice.zipped) notice.archive = body.subspan(kNoticeFixed);
  return notice;
}

std::vector<uint8_t> EncodeNotice(uint8_t audience, std::string_view group, std::string_view user,
                                  bool zipped, uint8_t noticeId,
                                  std::span<const uint8_t> archive) {
  // The extra 1 is the command byte, so each offset below is one higher than in DecodeNotice,
  // which must be given the payload without its first byte.
  std::vector<uint8_t> out(1 + kNoticeFixed + archive.size(), 0);
  out[0] = lcNotice;
  out[1] = audience;
  // Longer texts are cut, not refused: 15 bytes of a 16-byte field and 20 of a 21-byte one, which
  // leaves the last byte as NUL.
  std::memcpy(out.data() + 2, group.data(), std::min<size_t>(group.size(), 15));
  std::memcpy(out.data() + 18, user.data(), std::min<size_t>(user.size(), 20));
  out[39] = zipped ? 1 : 0;
  out[40] = noticeId;
  std::copy(archive.begin(), archive.end(), out.begin() + 1 + kNoticeFixed);
  return out;
}

std::optional<std::vector<uint8_t>> EncodeSideRequest(uint32_t ticket, std::string_view user,
                                                      std::span<const int32_t, 3> versions) {
  if (user.size() >= kSideUserField) return std::nullopt;
  // 12 bytes of header plus the 17-byte user field make 29; the text list is appended right
  // behind.
  std::vector<uint8_t> out(29, 0);
  Put16(out, 0, kDataRequestCmd);
  out[3] = 11;
  Put16(out, 4, 0xFFFF);
  Put16(out, 6, 0xFFFF);
  Put32(out, 8, ticket);
  std::memcpy(out.data() + 12, user.data(), user.size());
  std::string text;
  for (size_t i = 0; i < kSideMarkets.size(); ++i) {
    char entry[32];
    // Each entry is 20 hex digits, with a comma before all but the first: market 50 at version 1
    // gives "0032FFFF000000000001". A negative version prints as its unsigned form, -1 as
    // FFFFFFFF. At most 21 characters and a NUL go into the 32-byte buffer.
    std::snprintf(entry, sizeof entry, "%s%04XFFFF0000%08X", i ? "," : "",
                  static_cast<unsigned>(kSideMarkets[i]), static_cast<uint32_t>(versions[i]));
    text += entry;
  }
  // The text is appended without a NUL, so its end is the end of the payload: 29 + 62 = 91 bytes
  // for the three markets.
  out.insert(out.end(), text.begin(), text.end());
  return out;
}

std::optional<TSideReply> DecodeSideReply(std::span<const uint8_t> p) {
  // Unlike DecodeDataFile, exactly the fixed part is enough, and the archive is then empty.
  if (p.size() < kSideReplyFixed) return std::nullopt;
  return TSideReply{U16(p, 5), U32(p, 9), p.subspan(kSideReplyFixed)};
}

}  // namespace qerno::service
