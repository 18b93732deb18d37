#include "platform/http_client.h"

#include <curl/curl.h>

#include <cctype>
#include <cstdint>
#include <functional>
#include <string_view>

namespace qerno::platform {

std::string PercentEncode(std::string_view bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '~') {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

namespace {

// libcurl's one-time set-up runs while the program loads, before main() and so before any
// thread: curl_global_init is not safe beside other threads in every libcurl, and the first
// request's worker must not spend the time either, since closing a window joins that
// worker on the GUI thread.
const bool kCurlSetUp = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;

struct Transfer {
  std::string* body;
  size_t maxBytes;
  bool tooLarge = false;
  const std::atomic<bool>* cancel;
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  size_t bytes = size * count;
  if (bytes > transfer->maxBytes - transfer->body->size()) {
    transfer->tooLarge = true;
    return 0;  // makes curl end the transfer with a write error
  }
  transfer->body->append(data, bytes);
  return bytes;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<Transfer*>(user);
  return transfer->cancel != nullptr && transfer->cancel->load() ? 1 : 0;
}

const char* ProxyScheme(ProxyKind kind) {
  switch (kind) {
    case ProxyKind::kSocks4: return "socks4://";
    case ProxyKind::kSocks4a: return "socks4a://";
    case ProxyKind::kSocks5: return "socks5h://";  // names resolved by the proxy, as the TCP client does
    case ProxyKind::kHttpConnect: return "http://";
    case ProxyKind::kNone: break;
  }
  return "";
}

// How long a wait for the network lasts at most before the cancel flag is looked at again.
// A stalled transfer under curl_easy_perform looks only about once a second, and the
// owner of a closing dialog waits for the transfer on the GUI thread.
constexpr int kCancelSliceMs = 10;

// Runs the transfer on a multi handle of its own, so that waits for the network are cut
// into short slices whenever the transfer can be cancelled.
CURLcode Run(CURL* curl, const std::atomic<bool>* cancel) {
  if (cancel == nullptr) return curl_easy_perform(curl);
  CURLM* multi = curl_multi_init();
  if (multi == nullptr) return CURLE_OUT_OF_MEMORY;
  if (curl_multi_add_handle(multi, curl) != CURLM_OK) {
    curl_multi_cleanup(multi);
    return CURLE_FAILED_INIT;
  }
  CURLcode code = CURLE_OK;
  for (;;) {
    if (cancel->load()) {
      code = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      code = CURLE_RECV_ERROR;
      break;
    }
    if (running == 0) {
      int left = 0;
      code = CURLE_RECV_ERROR;
      while (const CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == curl) code = message->data.result;
      }
      break;
    }
    // libcurl shortens the wait itself for its own timers (the time-outs).
    if (curl_multi_poll(multi, nullptr, 0, kCancelSliceMs, nullptr) != CURLM_OK) {
      code = CURLE_RECV_ERROR;
      break;
    }
  }
  curl_multi_remove_handle(multi, curl);
  curl_multi_cleanup(multi);
  return code;
}

}  // namespace

bool HttpClientSetUp() { return kCurlSetUp; }

namespace {

// One transfer: the checks and limits every request shares; `prepare` adds what is its own.
HttpResult Perform(const std::string& url, int timeoutMs, size_t maxBytes, const HttpOptions& options,
                   const std::function<void(CURL*)>& prepare) {
  HttpResult result;
  // A request cancelled before it began (its window closed at once) costs nothing.
  if (options.cancel != nullptr && options.cancel->load()) {
    result.error = "cancelled";
    return result;
  }
  if (!HttpClientSetUp()) {
    result.error = "cannot start an HTTP transfer";
    return result;
  }
  // The scheme is compared in any letter case, as URLs define it; libcurl's protocol list
  // below keeps everything else out.
  const auto hasScheme = [&url](std::string_view scheme) {
    if (url.size() < scheme.size()) return false;
    for (size_t i = 0; i < scheme.size(); ++i) {
      if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
    }
    return true;
  };
  if (!hasScheme("http://") && !hasScheme("https://")) {
    result.error = "only http:// and https:// addresses are fetched";
    return result;
  }
  CURL* curl = curl_easy_init();
  if (curl == nullptr) {
    result.error = "cannot start an HTTP transfer";
    return result;
  }
  Transfer transfer{&result.body, maxBytes, false, options.cancel};
  char errorText[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // A transfer that ends (cancelled, timed out) while its name lookup still waits for a
  // name server that does not answer leaves the lookup's thread to end on its own, instead
  // of waiting for it (ten seconds and more) where the handle is removed. The thread owns
  // what it uses; libcurl's global state, which it may still need, is never cleaned up.
  curl_easy_setopt(curl, CURLOPT_QUICK_EXIT, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutMs > 0 ? timeoutMs : 0));
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectTimeoutMs > 0 ? options.connectTimeoutMs : 0));
  if (maxBytes <= static_cast<size_t>(INT64_MAX)) {
    // Refuses a declared length over the cap before any of the body is read.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBytes));
  }
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  std::string proxyUrl;
  if (options.proxy != nullptr && options.proxy->kind != ProxyKind::kNone) {
    proxyUrl = std::string(ProxyScheme(options.proxy->kind)) + options.proxy->host + ":" +
               std::to_string(options.proxy->port);
    curl_easy_setopt(curl, CURLOPT_PROXY, proxyUrl.c_str());
    if (options.proxy->kind == ProxyKind::kHttpConnect) curl_easy_setopt(curl, CURLOPT_HTTPPROXYTUNNEL, 1L);
    if (!options.proxy->user.empty()) {
      curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, options.proxy->user.c_str());
      curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, options.proxy->password.c_str());
    }
  } else {
    // Proxies from the environment are not ours to use.
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
  }

  if (prepare) prepare(curl);
  CURLcode code = Run(curl, options.cancel);
  if (code == CURLE_OK) {
    result.ok = true;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
  } else {
    if (transfer.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
      result.error = "reply longer than " + std::to_string(maxBytes) + " bytes";
    } else if (code == CURLE_ABORTED_BY_CALLBACK) {
      result.error = "cancelled";
    } else {
      result.error = errorText[0] != '\0' ? errorText : curl_easy_strerror(code);
    }
    result.body.clear();
  }
  curl_easy_cleanup(curl);
  return result;
}

}  // namespace

HttpResult HttpGet(const std::string& url, int timeoutMs, size_t maxBytes, const HttpOptions& options) {
  return Perform(url, timeoutMs, maxBytes, options, nullptr);
}

HttpResult HttpPostForm(const std::string& url, const std::vector<HttpFormPart>& parts, int timeoutMs,
                        size_t maxBytes, const HttpOptions& options) {
  curl_mime* form = nullptr;
  HttpResult result = Perform(url, timeoutMs, maxBytes, options, [&](CURL* curl) {
    form = curl_mime_init(curl);
    for (const HttpFormPart& part : parts) {
      curl_mimepart* field = curl_mime_addpart(form);
      curl_mime_name(field, part.name.c_str());
      curl_mime_data(field, part.data.data(), part.data.size());
      if (!part.fileName.empty()) curl_mime_filename(field, part.fileName.c_str());
      if (!part.contentType.empty()) curl_mime_type(field, part.contentType.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, form);
  });
  curl_mime_free(form);
  return result;
}

}  // namespace qerno::platform
