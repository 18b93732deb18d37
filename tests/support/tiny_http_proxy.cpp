#include "support/tiny_http_proxy.h"

#include <unistd.h>

#include <sstream>

namespace qerno::test {

namespace {
constexpr const char* kTinyproxy = "/usr/bin/tinyproxy";
}  // namespace

std::string TinyHttpProxy::Unavailable() {
  if (::access(kTinyproxy, X_OK) != 0) return std::string(kTinyproxy) + " is not installed (package tinyproxy)";
  return {};
}

bool TinyHttpProxy::Start(const Options& options, std::string* error) {
  Stop();
  if (std::string why = Unavailable(); !why.empty()) {
    if (error) *error = why;
    return false;
  }
  // The port may be taken between picking and binding: a failed start is tried again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    port_ = PickFreePort();
    std::ostringstream config;
    config << "Port " << port_ << "\n"
           << "Listen 127.0.0.1\n"
           << "Timeout 30\n"
           << "MaxClients 100\n"
           << "LogLevel Info\n"
           << "Allow 127.0.0.1\n";
    if (!options.user.empty()) config << "BasicAuth " << options.user << " " << options.password << "\n";
    // Run as root, it must be told whom to become.
    if (::geteuid() == 0) config << "User nobody\nGroup nogroup\n";
    const auto configPath = folder_.Write("tinyproxy.conf", config.str());
    if (process_.StartListening({kTinyproxy, "-d", "-c", configPath.string()}, port_,
                                folder_.Path() / "tinyproxy.out")) {
      return true;
    }
  }
  if (error) *error = "tinyproxy did not come up; its output:\n" + Log();
  return false;
}

}  // namespace qerno::test
