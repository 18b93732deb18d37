#pragma once
// A file that arrives over a 2.0 link: opened at the owner's resume offset, written as the
// bytes come, and cut to offset + length when complete, so an older, longer file of the
// same name keeps no tail.

#include <cstdint>
#include <span>
#include <string>

#include "service20/result_codes.h"

namespace qerno::service {

class ReceivedFile {
public:
  ReceivedFile() = default;
  ~ReceivedFile() { Close(); }
  ReceivedFile(const ReceivedFile&) = delete;
  ReceivedFile& operator=(const ReceivedFile&) = delete;

  // Creates missing folders (kErrInvalidFolder) and opens the file (kErrOpenFile). A resume
  // offset needs the file to exist with at least that many bytes (kErrFileOffset).
  TResultCode Open(const std::string& name, uint32_t offset);
  // kOk or kErrWriteFile (the file is closed then).
  TResultCode Write(std::span<const uint8_t> bytes);
  // Cuts the file to offset + bytes written and closes it.
  TResultCode Finish();
  void Close();

  bool IsOpen() const { return fd_ >= 0; }
  const std::string& Name() const { return name_; }
  uint32_t Offset() const { return offset_; }
  uint32_t Written() const { return written_; }

private:
  int fd_ = -1;
  std::string name_;
  uint32_t offset_ = 0;
  uint32_t written_ = 0;
};

}  // namespace qerno::service
