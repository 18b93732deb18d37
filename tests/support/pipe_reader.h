#pragma once
// A named pipe put where the program reads a file must not hold the reader until someone
// writes to it. Runs a read of such a pipe; when it has not returned within a bound that
// follows the machine's load, opens the pipe's other end so that the read returns and the
// test can end, and says so.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>

#include "support/deadline_scale.h"

namespace qerno::test {

inline bool ReturnsWithoutAWriter(const std::filesystem::path& pipe, const std::function<void()>& read) {
  auto result = std::async(std::launch::async, read);
  if (WaitReady(result, std::chrono::seconds(5))) {
    result.get();
    return true;
  }
  const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
  if (fd >= 0) ::close(fd);
  result.get();
  return false;
}

}  // namespace qerno::test
