#include "export/zip_writer.h"

#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <utility>

namespace quv {

namespace {

// 1980-01-01 00:00:00 in the MS-DOS date and time fields of an entry header.
constexpr zip_uint16_t DOS_TIME = 0;
constexpr zip_uint16_t DOS_DATE = (0 << 9) | (1 << 5) | 1;

constexpr int DEFLATE_LEVEL = 6;

// What an entry without explicit permissions records: a regular file with mode 644, made on
// Unix (the file type and mode sit in the high 16 bits of the external attributes).
constexpr zip_uint32_t REGULAR_FILE_ATTRIBUTES = 0100644u << 16;

// The end-of-central-directory record of an archive without entries. The archive library
// removes an archive that ends up empty instead of writing it, so this one is written here.
constexpr std::string_view EMPTY_ARCHIVE{"PK\x05\x06\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 22};

std::string error_text(zip_error_t& error) {
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

}  // namespace

ZipWriter::ZipWriter() {
  zip_error_t error;
  zip_error_init(&error);
  buffer_ = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (!buffer_) {
    open_error_ = error_text(error);
    return;
  }
  archive_ = zip_open_from_source(buffer_, ZIP_TRUNCATE, &error);
  if (!archive_) {
    open_error_ = error_text(error);
    return;
  }
  zip_error_fini(&error);
  // The archive takes one reference to the buffer and drops it when it closes; this one keeps
  // the written bytes readable after that.
  zip_source_keep(buffer_);
}

ZipWriter::~ZipWriter() {
  if (archive_) zip_discard(archive_);
  if (buffer_) zip_source_free(buffer_);
}

ZipWriter::ZipWriter(ZipWriter&& other) noexcept
    : buffer_(std::exchange(other.buffer_, nullptr)),
      archive_(std::exchange(other.archive_, nullptr)),
      open_error_(std::move(other.open_error_)),
      empty_(other.empty_) {}

Result<std::monostate> ZipWriter::add(std::string_view name, std::string_view bytes,
                                      ZipEntryOptions options) {
  if (!archive_) return Error{open_error_.empty() ? "ZIP archive is already finished" : open_error_};
  void* copy = nullptr;
  if (!bytes.empty()) {
    copy = std::malloc(bytes.size());
    std::memcpy(copy, bytes.data(), bytes.size());
  }
  // The archive frees the copy when it is done with the entry.
  zip_source_t* source = zip_source_buffer(archive_, copy, bytes.size(), 1);
  if (!source) {
    std::free(copy);
    return Error{zip_strerror(archive_)};
  }
  const zip_int64_t index =
      zip_file_add(archive_, std::string(name).c_str(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    zip_source_free(source);
    return Error{zip_strerror(archive_)};
  }
  const auto entry = static_cast<zip_uint64_t>(index);
  const bool deflate = options.compression == ZipCompression::Deflate;
  if (zip_set_file_compression(archive_, entry, deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE,
                               deflate ? DEFLATE_LEVEL : 0) < 0 ||
      zip_file_set_dostime(archive_, entry, DOS_TIME, DOS_DATE, 0) < 0 ||
      zip_file_set_external_attributes(archive_, entry, 0, ZIP_OPSYS_UNIX,
                                       REGULAR_FILE_ATTRIBUTES) < 0)
    return Error{zip_strerror(archive_)};
  empty_ = false;
  return std::monostate{};
}

Result<std::string> ZipWriter::finish() {
  if (!archive_) return Error{open_error_.empty() ? "ZIP archive is already finished" : open_error_};
  if (empty_) {
    zip_discard(std::exchange(archive_, nullptr));
    return std::string(EMPTY_ARCHIVE);
  }
  if (zip_close(archive_) < 0) {
    std::string text = zip_strerror(archive_);
    zip_discard(std::exchange(archive_, nullptr));
    return Error{std::move(text)};
  }
  archive_ = nullptr;
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_source_stat(buffer_, &stat) < 0 || zip_source_open(buffer_) < 0)
    return Error{zip_error_strerror(zip_source_error(buffer_))};
  std::string bytes(static_cast<size_t>(stat.size), '\0');
  const zip_int64_t read = zip_source_read(buffer_, bytes.data(), bytes.size());
  zip_source_close(buffer_);
  if (read < 0 || static_cast<zip_uint64_t>(read) != stat.size)
    return Error{zip_error_strerror(zip_source_error(buffer_))};
  return bytes;
}

}  // namespace quv
