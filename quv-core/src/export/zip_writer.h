// A ZIP archive written into memory: entries are added in order, each with its name, bytes and
// compression, and finishing gives the archive's bytes. Every entry carries the same fixed
// modification time (1980-01-01 00:00:00, the earliest the format holds), the attributes of a
// regular file with mode 644 and no extra fields, so the same entries always give the same
// bytes. Failures carry the archive library's own error text.
//
// Deflated entries are compressed here rather than by the archive library and handed to it
// already compressed, at the library's level and with its very settings. An entry of up to
// `SEGMENT_BYTES` is one stream, byte for byte the one the library would write. A larger one
// is cut at every `SEGMENT_BYTES` of its bytes into segments deflated side by side, each
// primed with the window of bytes before it and all but the last ending on a flush to a byte
// boundary, so that joined in order they are one valid stream, a little larger than the
// single one. The cuts depend on the entry's bytes alone, never on how its pieces came or on
// the threads, so the same entries still give the same bytes. Since the segments are
// independent, an archive with enough bytes to deflate has them deflated on worker threads
// while the caller goes on adding entries, or making the pieces of a large one; a small
// archive never starts a thread.
#pragma once

#include "ir/result.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

typedef struct zip zip_t;
typedef struct zip_source zip_source_t;

namespace quv {

enum class ZipCompression { Stored, Deflate };

struct ZipEntryOptions {
  ZipCompression compression = ZipCompression::Deflate;  // DEFLATE at level 6
};

// Owns the archive under construction and its in-memory buffer. Move-only.
class ZipWriter {
 public:
  // The bytes of a deflated entry that are deflated as one stream.
  static constexpr size_t SEGMENT_BYTES = 64 * 1024;

  ZipWriter();
  ~ZipWriter();
  ZipWriter(ZipWriter&& other) noexcept;
  ZipWriter& operator=(ZipWriter&&) = delete;
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // Adds one entry after the ones added so far; the bytes are copied.
  Result<std::monostate> add(std::string_view name, std::string_view bytes,
                             ZipEntryOptions options = {});
  // Begins a deflated entry after the ones added so far, whose bytes follow piece by piece
  // through `append`: a large part is deflated while the caller is still making it. The entry
  // ends at the next `add`, `begin` or `finish`.
  Result<std::monostate> begin(std::string_view name);
  // The next piece of the entry begun last; ignored when there is none.
  void append(std::string piece);
  // Writes the central directory and returns the archive. The writer is spent afterwards:
  // a second call, or an add after it, fails.
  Result<std::string> finish();

  // Frees the deflate streams that finished archives left for later ones (a few MB at most).
  static void release_kept_streams() noexcept;

  struct DeflatedEntry;
  class Deflater;

 private:
  zip_source_t* buffer_ = nullptr;
  zip_t* archive_ = nullptr;
  std::string open_error_;  // why the writer could not be created, when it could not
  bool empty_ = true;
  // The deflated entries, which the archive's sources read from; they outlive the archive.
  std::vector<std::unique_ptr<DeflatedEntry>> deflated_;
  DeflatedEntry* open_ = nullptr;  // the entry begun last, while it takes pieces
  std::unique_ptr<Deflater> deflater_;  // declared last: stopped before the entries go

  Result<std::monostate> add_entry(std::string_view name, std::string_view bytes, bool deflate,
                                   bool in_pieces);
  void end_open_entry();
};

}  // namespace quv
