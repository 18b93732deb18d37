/*
 * Inflates one member of an in-memory archive through libzip, from a source over the caller's
 * bytes to an output sized before reading. The checks run from cheap to costly: archive, member
 * count, claimed size, then the data itself. On every failure the output is left empty.
 */
#include "service20/zip_member.h"

#include <zip.h>

#include <memory>

namespace qerno::service {
namespace {

struct ArchiveCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct FileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

}  // namespace

TZipResult ReadFirstZipMember(std::span<const uint8_t> archive, std::vector<uint8_t>& out,
                              size_t maxSize) {
  out.clear();
  if (archive.empty()) return TZipResult::zrNotArchive;
  zip_error_t error;
  zip_error_init(&error);
  // The source does not own the bytes (freep 0); the archive is only read.
  zip_source_t* source = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
  if (source == nullptr) {
    zip_error_fini(&error);
    return TZipResult::zrNotArchive;
  }
  // On success the archive owns the source; on failure the source is still ours and is freed
  // below.
  std::unique_ptr<zip_t, ArchiveCloser> zip(zip_open_from_source(source, ZIP_RDONLY, &error));
  zip_error_fini(&error);
  if (!zip) {
    zip_source_free(source);
    return TZipResult::zrNotArchive;
  }
  if (zip_get_num_entries(zip.get(), 0) <= 0) return TZipResult::zrNoMember;

  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(zip.get(), 0, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) {
    return TZipResult::zrDamaged;
  }
  // Checked before the resize, so a claimed size cannot drive the allocation past the cap.
  if (stat.size > maxSize) return TZipResult::zrTooLarge;

  // Declared after the archive, so it is closed before the archive is discarded.
  std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(zip.get(), 0, 0));
  if (!file) return TZipResult::zrDamaged;
  // One byte beyond the claimed size shows a directory that understates the member.
  out.resize(static_cast<size_t>(stat.size) + 1);
  size_t got = 0;
  while (got < out.size()) {
    const zip_int64_t n = zip_fread(file.get(), out.data() + got, out.size() - got);
    if (n < 0) {
      out.clear();
      return TZipResult::zrDamaged;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  // With 100 claimed the buffer holds 101: reading 101 or 99 is refused, only 100 passes.
  if (got != stat.size) {
    out.clear();
    return TZipResult::zrDamaged;
  }
  out.resize(got);
  return TZipResult::zrOk;
}

}  // namespace qerno::service
