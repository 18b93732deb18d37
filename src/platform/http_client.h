#pragma once
// A small blocking HTTP GET.
#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net_common.h"

namespace qerno::platform {

struct HttpResult {
  bool ok = false;   // the exchange completed (any status code); false: see error
  long status = 0;   // the HTTP status code when ok
  std::string body;  // at most maxBytes
  std::string error;
};

struct HttpOptions {
  int connectTimeoutMs = 10000;
  const ProxySettings* proxy = nullptr;       // none when null or kNone
  const std::atomic<bool>* cancel = nullptr;  // ends the transfer soon after it turns true
};

// Fetches an http:// or https:// URL (other schemes are refused, redirects are not
// followed). timeoutMs bounds the whole transfer; a body over maxBytes fails the request.
// The percent-encoded form of bytes (GBK text) for a URL: letters, digits, '-', '_' and '~'
// stay, every other byte becomes %XX (so '/', '?', '&', '#', '.', blanks and line breaks
// can not change the request).
std::string PercentEncode(std::string_view bytes);

// True once libcurl's one-time set-up has run (the program does it while it loads); a
// transfer never does it.
bool HttpClientSetUp();

HttpResult HttpGet(const std::string& url, int timeoutMs, size_t maxBytes,
                   const HttpOptions& options = {});

// One part of a multipart form: a plain field, or a file when fileName is set.
struct HttpFormPart {
  std::string name;
  std::string data;
  std::string fileName;     // empty: a plain field
  std::string contentType;  // of a file part; empty: libcurl's choice
};

// POSTs a multipart form to an http:// or https:// URL, with the same limits as HttpGet.
HttpResult HttpPostForm(const std::string& url, const std::vector<HttpFormPart>& parts, int timeoutMs,
                        size_t maxBytes, const HttpOptions& options = {});

}  // namespace qerno::platform
