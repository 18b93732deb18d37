#pragma once
// A real HTTP CONNECT proxy for tests: Debian's tinyproxy on 127.0.0.1 with an ephemeral
// port, in the foreground, with a configuration of its own in a temporary folder.
#include <cstdint>
#include <string>

#include "support/spawned_process.h"
#include "support/temp_folder.h"

namespace qerno::test {

class TinyHttpProxy {
 public:
  struct Options {
    // Empty: no authentication. Otherwise Basic with this user and password.
    std::string user;
    std::string password;
  };

  TinyHttpProxy() = default;
  ~TinyHttpProxy() { Stop(); }
  TinyHttpProxy(const TinyHttpProxy&) = delete;
  TinyHttpProxy& operator=(const TinyHttpProxy&) = delete;

  // Why tinyproxy cannot be run here, or empty when it can.
  static std::string Unavailable();

  // false with the reason (its output included) in *error when it does not come up.
  bool Start(const Options& options, std::string* error);
  void Stop() { process_.Stop(); }
  uint16_t Port() const { return port_; }
  std::string Log() const { return folder_.Read("tinyproxy.out"); }

 private:
  TempFolder folder_;
  SpawnedProcess process_;
  uint16_t port_ = 0;
};

}  // namespace qerno::test
