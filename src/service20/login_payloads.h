#pragma once
// The payloads of the login link and of the base-information side request, read and
// written. Every reader checks the payload's length before it reads a field and bounds
// every count by the bytes actually present: the transport hands up frames of any length,
// down to one byte, and a hostile server chooses every number in them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qerno::service {

// Command bytes of the login link.
enum TLoginCmd : uint8_t {
  lcNotice = 105,
  lcDataFile = 128,
  lcLogin = 200,
  lcServerList = 201,
  lcMarketView = 203,
};

// Field widths of the login request, in bytes (texts are GBK, NUL-terminated inside).
inline constexpr size_t kLoginUserField = 21;
inline constexpr size_t kLoginPasswordField = 21;
inline constexpr size_t kLoginGroupField = 16;
inline constexpr size_t kLoginRequestFixed = 69;
inline constexpr size_t kFileVersionSize = 12;

// Reference-file kinds with a fixed entry in the login request.
enum TRefFileKind : uint16_t {
  rfMarTimes = 0,
  rfCodeKind = 1,
  rfCodeTable = 2,
  rfOldCodeMap = 5,
  rfCodeTableEx = 29,
};

struct TFileVersion {
  uint16_t kind = 0;
  uint32_t version = 0;
};

struct TLoginRequestFields {
  std::string user;      // GBK bytes
  std::string password;  // GBK bytes
  std::string group;     // GBK bytes
  uint32_t clientId = 0;
  std::vector<uint16_t> markets;
  std::vector<TFileVersion> versions;
};

// nullopt when a text does not fit its field with its NUL (user and password at most 20
// bytes, group at most 15) or the counts do not fit 16 bits.
std::optional<std::vector<uint8_t>> EncodeLoginRequest(const TLoginRequestFields& fields);
// The server side of the same layout (the test peer reads requests with it). Texts are cut
// at their first NUL; nullopt when the payload is shorter than its counts say or is not a
// login request.
std::optional<TLoginRequestFields> DecodeLoginRequest(std::span<const uint8_t> payload);

struct TLoginReply {
  uint8_t result = 0;   // 0 accepted, otherwise the refusal code
  uint32_t token = 0;   // only when accepted
};
// A refusal needs 2 bytes, an acceptance 6 (it carries the token).
std::optional<TLoginReply> DecodeLoginReply(std::span<const uint8_t> payload);
std::vector<uint8_t> EncodeLoginReply(const TLoginReply& reply);

inline constexpr size_t kServerEntrySize = 47;
inline constexpr size_t kServerNameField = 39;

struct TServerListEntry {
  std::string name;  // GBK, at most 38 bytes: the record keeps room for its NUL
  uint8_t newsFlag = 0;
  uint32_t ip = 0;   // as carried: the first octet in the low byte
  uint16_t port = 0;
};
// nullopt when the payload holds fewer entries than its count. A count of 0 is a valid,
// empty list.
std::optional<std::vector<TServerListEntry>> DecodeServerList(std::span<const uint8_t> payload);
std::vector<uint8_t> EncodeServerList(std::span<const TServerListEntry> entries);

// nullopt for an empty list as well as a short one: an empty list would disable every
// market now and every login after the next start.
std::optional<std::vector<uint16_t>> DecodeMarketView(std::span<const uint8_t> payload);
std::vector<uint8_t> EncodeMarketView(std::span<const uint16_t> markets);

inline constexpr size_t kDataFileHeader = 11;

struct TDataFileHeader {
  uint16_t kind = 0;
  uint32_t version = 0;
  std::span<const uint8_t> archive;  // from offset 11 to the end
};
// nullopt when no archive byte follows the header.
std::optional<TDataFileHeader> DecodeDataFile(std::span<const uint8_t> payload);
std::vector<uint8_t> EncodeDataFile(uint16_t kind, uint32_t version,
                                    std::span<const uint8_t> archive);

inline constexpr size_t kNoticeFixed = 41;

struct TNotice {
  uint8_t audience = 0;   // 0 all users, 1 a group, 2 a user
  std::string group;      // GBK, cut at its NUL
  std::string user;       // GBK, cut at its NUL
  bool zipped = false;
  uint8_t noticeId = 0;
  std::span<const uint8_t> archive;  // empty unless zipped
};
// The body follows the command byte. nullopt when the body is shorter than its fixed part
// or the audience is not 0, 1 or 2.
std::optional<TNotice> DecodeNotice(std::span<const uint8_t> body);
std::vector<uint8_t> EncodeNotice(uint8_t audience, std::string_view group,
                                  std::string_view user, bool zipped, uint8_t noticeId,
                                  std::span<const uint8_t> archive);

// The base-information side request to a quote server, and its reply.
inline constexpr uint16_t kDataRequestCmd = 110;
inline constexpr size_t kSideUserField = 17;
inline constexpr std::array<uint16_t, 3> kSideMarkets = {5, 6, 50};

// nullopt when the user does not fit 16 bytes.
std::optional<std::vector<uint8_t>> EncodeSideRequest(uint32_t ticket, std::string_view user,
                                                      std::span<const int32_t, 3> versions);

inline constexpr size_t kSideReplyFixed = 13;

struct TSideReply {
  uint16_t market = 0;
  uint32_t version = 0;
  std::span<const uint8_t> archive;  // from offset 13; may be empty
};
std::optional<TSideReply> DecodeSideReply(std::span<const uint8_t> payload);

// Texts of fixed fields: the bytes up to the first NUL or the field's end.
std::string FieldText(std::span<const uint8_t> field);

}  // namespace qerno::service
