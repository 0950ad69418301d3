#include "export/zip_writer.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>

namespace quv {

namespace {

// 1980-01-01 00:00:00 in the MS-DOS date and time fields of an entry header.
constexpr zip_uint16_t DOS_TIME = 0;
constexpr zip_uint16_t DOS_DATE = (0 << 9) | (1 << 5) | 1;

constexpr int DEFLATE_LEVEL = 6;
// The archive library's own deflate settings beside the level: a raw stream (no zlib header)
// with the largest window and the most memory for the hash and the symbol buffer. Both change
// the bytes of the stream, so they must be the library's.
constexpr int DEFLATE_WINDOW_BITS = -MAX_WBITS;
constexpr int DEFLATE_MEMORY_LEVEL = MAX_MEM_LEVEL;

// What an entry without explicit permissions records: a regular file with mode 644, made on
// Unix (the file type and mode sit in the high 16 bits of the external attributes).
constexpr zip_uint32_t REGULAR_FILE_ATTRIBUTES = 0100644u << 16;

// The end-of-central-directory record of an archive without entries. The archive library
// removes an archive that ends up empty instead of writing it, so this one is written here.
constexpr std::string_view EMPTY_ARCHIVE{"PK\x05\x06\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 22};

// Bytes waiting to be deflated from which one more worker thread pays for its start: deflating
// this much takes a millisecond or more, against some tens of microseconds to start a thread.
// A document rendered on a keystroke stays below it and is deflated on the calling thread.
constexpr size_t WORKER_START_BYTES = 64 * 1024;
// More workers than this rarely find work: the entries come from one caller, one at a time.
constexpr unsigned MAX_WORKERS = 4;

// zlib counts a call's input and output in `uInt`; larger entries go through in pieces.
constexpr size_t ZLIB_PIECE = std::numeric_limits<uInt>::max();
// The first room for the stream of an entry given in pieces; it doubles as it fills.
constexpr size_t STREAM_START_BYTES = 64 * 1024;

std::string error_text(zip_error_t& error) {
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

std::string error_text(int zip_code, int system_code) {
  zip_error_t error;
  zip_error_init(&error);
  zip_error_set(&error, zip_code, system_code);
  return error_text(error);
}

// A deflate stream, ended however its use ends.
struct DeflateStream {
  z_stream z{};
  const int status = deflateInit2(&z, DEFLATE_LEVEL, Z_DEFLATED, DEFLATE_WINDOW_BITS,
                                  DEFLATE_MEMORY_LEVEL, Z_DEFAULT_STRATEGY);
  DeflateStream() = default;
  ~DeflateStream() {
    if (status == Z_OK) deflateEnd(&z);
  }
  DeflateStream(const DeflateStream&) = delete;
  DeflateStream& operator=(const DeflateStream&) = delete;
};

}  // namespace

// One deflated entry: the pieces of its bytes until they are deflated, then the stream and
// what the archive's headers record of it. The archive reads it through `read_deflated`.
struct ZipWriter::DeflatedEntry {
  // Shared with the workers, under the deflater's mutex.
  std::deque<std::string> pieces;  // given and not yet taken by the thread deflating the entry
  size_t piece_bytes = 0;
  bool complete = false;  // no more pieces come
  bool taken = false;     // a thread deflates it
  // The checksum of the bytes given so far, kept by the calling thread as it gives them, so
  // that the thread deflating the entry, which the archive waits for, does only the deflating.
  zip_uint32_t crc = 0;
  // Written by the one thread that deflates the entry; read by the archive only after every
  // worker has stopped.
  zip_uint64_t size = 0;
  std::string stream;
  size_t stream_length = 0;
  std::unique_ptr<DeflateStream> deflater;
  bool deflated = false;
  std::string failure;  // why deflating failed, when it did
  // The archive's reading of the stream.
  zip_uint64_t offset = 0;
  zip_error_t error;

  DeflatedEntry() { zip_error_init(&error); }
  ~DeflatedEntry() { zip_error_fini(&error); }
  DeflatedEntry(const DeflatedEntry&) = delete;
  DeflatedEntry& operator=(const DeflatedEntry&) = delete;

  // Adds bytes given to the checksum; on the calling thread only.
  void checksum(std::string_view bytes) {
    // Given no bytes, zlib gives the checksum's initial value, not the one passed in.
    if (!bytes.empty())
      crc = static_cast<zip_uint32_t>(crc32_z(crc, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
  }

  // Deflates the pieces taken, the last of them ending the stream when `last`. Never throws:
  // a failure is kept for `finish`, and the pieces after it are dropped.
  void deflate(std::deque<std::string>& taken, bool last) noexcept {
    try {
      for (std::string& piece : taken) {
        if (failure.empty()) deflate_piece(piece, last && &piece == &taken.back());
        std::string().swap(piece);
      }
      // An entry without bytes is a stream of one empty final block.
      if (last && taken.empty() && failure.empty()) deflate_piece({}, true);
    } catch (...) {
      failure = error_text(ZIP_ER_MEMORY, 0);
    }
    if (!last) return;
    deflater.reset();
    stream.resize(stream_length);
    stream.shrink_to_fit();
    deflated = true;
  }

 private:
  void deflate_piece(std::string_view piece, bool last) {
    if (!deflater) {
      deflater = std::make_unique<DeflateStream>();
      if (deflater->status != Z_OK) {
        failure = error_text(ZIP_ER_ZLIB, deflater->status);
        return;
      }
      // An entry given whole gets room for its whole stream at once.
      if (last) stream.resize(deflateBound(&deflater->z, static_cast<uLong>(piece.size())));
    }
    z_stream& z = deflater->z;
    size += piece.size();
    auto* in = reinterpret_cast<const Bytef*>(piece.data());
    size_t in_left = piece.size();
    for (;;) {
      if (stream_length == stream.size()) stream.resize(std::max(2 * stream.size(), STREAM_START_BYTES));
      z.next_in = const_cast<Bytef*>(in);
      z.avail_in = static_cast<uInt>(std::min(in_left, ZLIB_PIECE));
      z.next_out = reinterpret_cast<Bytef*>(stream.data() + stream_length);
      z.avail_out = static_cast<uInt>(std::min(stream.size() - stream_length, ZLIB_PIECE));
      const uInt in_given = z.avail_in, out_given = z.avail_out;
      const int status = ::deflate(&z, last && in_given == in_left ? Z_FINISH : Z_NO_FLUSH);
      in += in_given - z.avail_in;
      in_left -= in_given - z.avail_in;
      stream_length += out_given - z.avail_out;
      if (status == Z_STREAM_END) return;
      // No progress is possible only when no output room is left, which the next turn makes.
      if (status != Z_OK && status != Z_BUF_ERROR) {
        failure = error_text(ZIP_ER_ZLIB, status);
        return;
      }
      // Without more input to give, the piece is taken in once zlib stops for want of it.
      if (!last && in_left == 0 && z.avail_out != 0) return;
    }
  }
};

namespace {

// The archive's source of one deflated entry: it states the stream as compressed with DEFLATE,
// with the sizes and checksum of the entry, so the archive copies it as it is. The entry
// belongs to the writer; freeing the source leaves it alone.
zip_int64_t read_deflated(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  auto& entry = *static_cast<ZipWriter::DeflatedEntry*>(state);
  switch (command) {
    case ZIP_SOURCE_OPEN:
      if (!entry.deflated || !entry.failure.empty()) {
        zip_error_set(&entry.error, ZIP_ER_INTERNAL, 0);
        return -1;
      }
      entry.offset = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      const zip_uint64_t count = std::min<zip_uint64_t>(length, entry.stream.size() - entry.offset);
      if (count > 0) std::memcpy(data, entry.stream.data() + entry.offset, count);
      entry.offset += count;
      return static_cast<zip_int64_t>(count);
    }
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &entry.error);
      if (!stat) return -1;
      if (!entry.deflated || !entry.failure.empty()) {
        zip_error_set(&entry.error, ZIP_ER_INTERNAL, 0);
        return -1;
      }
      zip_stat_init(stat);
      stat->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD;
      stat->size = entry.size;
      stat->comp_size = entry.stream.size();
      stat->crc = entry.crc;
      stat->comp_method = ZIP_CM_DEFLATE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&entry.error, data, length);
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                            ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                            ZIP_SOURCE_SUPPORTS, -1);
    default:
      zip_error_set(&entry.error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

}  // namespace

// The entries waiting to be deflated, and the worker threads that take them. Workers start
// only once enough bytes wait; an entry no worker took is deflated on the calling thread when
// the archive is finished. The queue and the pieces of the entries are the only state the
// threads share, under the mutex; an entry is deflated by one thread only.
class ZipWriter::Deflater {
 public:
  Deflater() : most_workers_(std::clamp(std::thread::hardware_concurrency(), 1u, MAX_WORKERS + 1) - 1) {}
  ~Deflater() { stop(false); }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  // Queues an entry; its pieces may follow with `give`.
  void push(DeflatedEntry* entry) {
    std::unique_lock lock(mutex_);
    waiting_.push_back(entry);
    waiting_bytes_ += entry->piece_bytes;
    start_worker_if_due(lock);
  }

  // The next piece of a queued entry, or its end when `piece` is null.
  void give(DeflatedEntry* entry, std::string* piece) {
    std::unique_lock lock(mutex_);
    if (piece) {
      entry->piece_bytes += piece->size();
      if (!entry->taken) waiting_bytes_ += piece->size();
      entry->pieces.push_back(std::move(*piece));
    } else {
      entry->complete = true;
    }
    if (entry->taken) {
      lock.unlock();
      // The thread deflating the entry may be waiting for this piece.
      wake_.notify_all();
      return;
    }
    start_worker_if_due(lock);
  }

  // Deflates every entry still waiting, on this thread beside the workers, and stops them.
  // Every entry must be complete.
  void finish() { stop(true); }

 private:
  void start_worker_if_due(std::unique_lock<std::mutex>& lock) {
    const bool due = waiting_bytes_ >= WORKER_START_BYTES && workers_.size() < most_workers_;
    lock.unlock();
    if (due) {
      try {
        workers_.emplace_back([this] { work(); });
      } catch (...) {
        // Without a thread the entries wait for the calling thread.
        most_workers_ = workers_.size();
      }
    }
    if (!workers_.empty()) wake_.notify_one();
  }

  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return !waiting_.empty() || closing_; });
      if (waiting_.empty()) return;
      DeflatedEntry* entry = waiting_.front();
      waiting_.pop_front();
      entry->taken = true;
      waiting_bytes_ -= entry->piece_bytes;
      // The entry's pieces as they come, until its last. The newest piece waits for the next
      // or for the end, so that the stream always ends on a piece and the calls into zlib do
      // not depend on how the threads meet.
      for (;;) {
        wake_.wait(lock, [&] { return entry->pieces.size() > 1 || entry->complete || abandoned_; });
        if (abandoned_) return;
        const bool last = entry->complete;
        std::deque<std::string> taken;
        taken.swap(entry->pieces);
        if (!last) {
          entry->pieces.push_back(std::move(taken.back()));
          taken.pop_back();
        }
        entry->piece_bytes = last ? 0 : entry->pieces.front().size();
        lock.unlock();
        entry->deflate(taken, last);
        lock.lock();
        if (last) break;
      }
    }
  }

  void stop(bool deflate_waiting) {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
      if (!deflate_waiting) {
        abandoned_ = true;
        waiting_.clear();
      }
    }
    wake_.notify_all();
    if (deflate_waiting) work();
    for (std::thread& worker : workers_) worker.join();
    workers_.clear();
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<DeflatedEntry*> waiting_;
  size_t waiting_bytes_ = 0;  // the pieces of the waiting entries
  bool closing_ = false;      // no more entries come
  bool abandoned_ = false;    // the archive is dropped: entries still open are left as they are
  // Touched by the calling thread only.
  std::vector<std::thread> workers_;
  size_t most_workers_;
};

ZipWriter::ZipWriter() : deflater_(std::make_unique<Deflater>()) {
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
  // The workers stop before the archive and the entries they deflate go.
  deflater_.reset();
  if (archive_) zip_discard(archive_);
  if (buffer_) zip_source_free(buffer_);
}

ZipWriter::ZipWriter(ZipWriter&& other) noexcept
    : buffer_(std::exchange(other.buffer_, nullptr)),
      archive_(std::exchange(other.archive_, nullptr)),
      open_error_(std::move(other.open_error_)),
      empty_(other.empty_),
      deflated_(std::move(other.deflated_)),
      open_(std::exchange(other.open_, nullptr)),
      deflater_(std::move(other.deflater_)) {}

Result<std::monostate> ZipWriter::add(std::string_view name, std::string_view bytes,
                                      ZipEntryOptions options) {
  return add_entry(name, bytes, options.compression == ZipCompression::Deflate, false);
}

Result<std::monostate> ZipWriter::begin(std::string_view name) {
  return add_entry(name, {}, true, true);
}

void ZipWriter::append(std::string piece) {
  if (!open_ || piece.empty()) return;
  open_->checksum(piece);
  deflater_->give(open_, &piece);
}

void ZipWriter::end_open_entry() {
  if (open_) deflater_->give(std::exchange(open_, nullptr), nullptr);
}

Result<std::monostate> ZipWriter::add_entry(std::string_view name, std::string_view bytes, bool deflate,
                                            bool in_pieces) {
  end_open_entry();
  if (!archive_) return Error{open_error_.empty() ? "ZIP archive is already finished" : open_error_};
  zip_source_t* source = nullptr;
  DeflatedEntry* entry = nullptr;
  if (deflate) {
    entry = deflated_.emplace_back(std::make_unique<DeflatedEntry>()).get();
    source = zip_source_function(archive_, read_deflated, entry);
  } else {
    void* copy = nullptr;
    if (!bytes.empty()) {
      copy = std::malloc(bytes.size());
      if (!copy) return Error{error_text(ZIP_ER_MEMORY, 0)};
      std::memcpy(copy, bytes.data(), bytes.size());
    }
    // The archive frees the copy when it is done with the entry.
    source = zip_source_buffer(archive_, copy, bytes.size(), 1);
    if (!source) std::free(copy);
  }
  // An entry the archive does not take is dropped again; it was never queued.
  auto drop = [&] {
    if (entry) deflated_.pop_back();
    return Error{zip_strerror(archive_)};
  };
  if (!source) return drop();
  const zip_int64_t index =
      zip_file_add(archive_, std::string(name).c_str(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    zip_source_free(source);
    return drop();
  }
  const auto at = static_cast<zip_uint64_t>(index);
  // The method and level set here are those of the stream handed over, so the archive copies
  // it rather than compressing again.
  const bool set =
      zip_set_file_compression(archive_, at, deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE,
                               deflate ? DEFLATE_LEVEL : 0) == 0 &&
      zip_file_set_dostime(archive_, at, DOS_TIME, DOS_DATE, 0) == 0 &&
      zip_file_set_external_attributes(archive_, at, 0, ZIP_OPSYS_UNIX, REGULAR_FILE_ATTRIBUTES) == 0;
  if (entry) {
    if (!bytes.empty()) {
      entry->checksum(bytes);
      entry->pieces.emplace_back(bytes);
      entry->piece_bytes = bytes.size();
    }
    // An entry that takes pieces is complete when it ends; one the archive refused takes none.
    entry->complete = !in_pieces || !set;
    deflater_->push(entry);
    if (set && in_pieces) open_ = entry;
  }
  if (!set) return Error{zip_strerror(archive_)};
  empty_ = false;
  return std::monostate{};
}

Result<std::string> ZipWriter::finish() {
  if (!archive_) return Error{open_error_.empty() ? "ZIP archive is already finished" : open_error_};
  end_open_entry();
  if (empty_) {
    zip_discard(std::exchange(archive_, nullptr));
    return std::string(EMPTY_ARCHIVE);
  }
  deflater_->finish();
  for (const auto& entry : deflated_) {
    if (!entry->failure.empty()) {
      zip_discard(std::exchange(archive_, nullptr));
      return Error{entry->failure};
    }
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
