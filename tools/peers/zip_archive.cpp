/*
 * Builds a zip archive wholly in memory with libzip, which writes into a growable buffer source
 * that is read back into a vector once the archive is closed.
 */
#include "zip_archive.h"

#include <zip.h>

#include <stdexcept>

namespace qerno::peers {

std::vector<uint8_t> MakeZipArchive(const std::vector<std::pair<std::string, std::string>>& members,
                                    bool stored) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (!buffer) throw std::runtime_error("zip buffer");
  // zip_close and zip_discard give up the archive's reference to the buffer; this extra one keeps
  // it readable afterwards.
  zip_source_keep(buffer);
  zip_t* zip = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  zip_error_fini(&error);
  if (!zip) {
    zip_source_free(buffer);
    throw std::runtime_error("zip open");
  }
  for (const auto& [name, bytes] : members) {
    // The bytes aren't copied, so members must stay alive until zip_close has read them. A
    // repeated name replaces the earlier entry.
    zip_source_t* member = zip_source_buffer(zip, bytes.data(), bytes.size(), 0);
    const zip_int64_t index = member ? zip_file_add(zip, name.c_str(), member, ZIP_FL_OVERWRITE) : -1;
    if (index < 0) {
      zip_source_free(member);
      zip_discard(zip);
      zip_source_free(buffer);
      throw std::runtime_error("zip add");
    }
    if (stored) zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
  }
  if (zip_close(zip) != 0) {
    zip_discard(zip);
    zip_source_free(buffer);
    throw std::runtime_error("zip close");
  }
  // A failed open or a short read below gives an empty vector, not an exception.
  std::vector<uint8_t> out;
  if (zip_source_open(buffer) == 0) {
    zip_source_seek(buffer, 0, SEEK_END);
    const zip_int64_t size = zip_source_tell(buffer);
    zip_source_seek(buffer, 0, SEEK_SET);
    out.resize(size > 0 ? static_cast<size_t>(size) : 0);
    if (!out.empty() && zip_source_read(buffer, out.data(), out.size()) != size) out.clear();
    zip_source_close(buffer);
  }
  zip_source_free(buffer);
  return out;
}

}  // namespace qerno::peers
