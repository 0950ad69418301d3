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
  int status = deflateInit2(&z, DEFLATE_LEVEL, Z_DEFLATED, DEFLATE_WINDOW_BITS,
                            DEFLATE_MEMORY_LEVEL, Z_DEFAULT_STRATEGY);
  const bool started = status == Z_OK;
  DeflateStream() = default;
  ~DeflateStream() {
    if (started) deflateEnd(&z);
  }
  DeflateStream(const DeflateStream&) = delete;
  DeflateStream& operator=(const DeflateStream&) = delete;
};

}  // namespace

// One deflated entry: its bytes until they are deflated, then the stream and what the
// archive's headers record of it. The archive reads it through `read_deflated`. Written by
// the thread that deflates it, read by the archive only after every worker has stopped.
struct ZipWriter::DeflatedEntry {
  std::string bytes;
  zip_uint64_t size = 0;
  std::string stream;
  zip_uint32_t crc = 0;
  bool deflated = false;
  std::string failure;  // why deflating failed, when it did
  // The archive's reading of the stream.
  zip_uint64_t offset = 0;
  zip_error_t error;

  explicit DeflatedEntry(std::string_view data) : bytes(data), size(data.size()) {
    zip_error_init(&error);
  }
  ~DeflatedEntry() { zip_error_fini(&error); }
  DeflatedEntry(const DeflatedEntry&) = delete;
  DeflatedEntry& operator=(const DeflatedEntry&) = delete;

  // Deflates the bytes and lets them go. Never throws: a failure is kept for `finish`.
  void deflate() noexcept {
    try {
      deflate_bytes();
    } catch (...) {
      failure = error_text(ZIP_ER_MEMORY, 0);
    }
    std::string().swap(bytes);
    deflated = true;
  }

 private:
  void deflate_bytes() {
    DeflateStream deflater;
    if (deflater.status != Z_OK) {
      failure = error_text(ZIP_ER_ZLIB, deflater.status);
      return;
    }
    z_stream& z = deflater.z;
    int& status = deflater.status;
    // The bound holds the whole stream, so it is made in one pass over the input.
    stream.resize(deflateBound(&z, static_cast<uLong>(size)));
    auto* in = reinterpret_cast<Bytef*>(bytes.data());
    auto* out = reinterpret_cast<Bytef*>(stream.data());
    size_t in_left = bytes.size(), out_left = stream.size();
    do {
      z.next_in = in;
      z.avail_in = static_cast<uInt>(std::min(in_left, ZLIB_PIECE));
      z.next_out = out;
      z.avail_out = static_cast<uInt>(std::min(out_left, ZLIB_PIECE));
      const uInt in_given = z.avail_in, out_given = z.avail_out;
      status = ::deflate(&z, in_given == in_left ? Z_FINISH : Z_NO_FLUSH);
      in += in_given - z.avail_in;
      in_left -= in_given - z.avail_in;
      out += out_given - z.avail_out;
      out_left -= out_given - z.avail_out;
    } while (status == Z_OK);
    if (status != Z_STREAM_END) {
      failure = error_text(ZIP_ER_ZLIB, status);
      return;
    }
    stream.resize(stream.size() - out_left);
    stream.shrink_to_fit();
    crc = static_cast<zip_uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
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
// only once enough bytes wait; an entry never taken by one is deflated on the calling thread
// when the archive is finished. The queue is the only state the threads share, under the
// mutex; each entry is touched by one thread at a time.
class ZipWriter::Deflater {
 public:
  Deflater() : most_workers_(std::clamp(std::thread::hardware_concurrency(), 1u, MAX_WORKERS + 1) - 1) {}
  ~Deflater() { stop(false); }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  void push(DeflatedEntry* entry) {
    bool start_worker;
    {
      std::lock_guard lock(mutex_);
      waiting_.push_back(entry);
      waiting_bytes_ += entry->size;
      start_worker = waiting_bytes_ >= WORKER_START_BYTES && workers_.size() < most_workers_;
    }
    if (start_worker) {
      try {
        workers_.emplace_back([this] { work(); });
      } catch (...) {
        // Without a thread the entries wait for the calling thread.
        most_workers_ = workers_.size();
      }
    }
    if (!workers_.empty()) wake_.notify_one();
  }

  // Deflates every entry still waiting, on this thread beside the workers, and stops them.
  void finish() { stop(true); }

 private:
  // The next waiting entry, or null once there is none and no more will come.
  DeflatedEntry* next(std::unique_lock<std::mutex>& lock) {
    wake_.wait(lock, [this] { return !waiting_.empty() || closing_; });
    if (waiting_.empty()) return nullptr;
    DeflatedEntry* entry = waiting_.front();
    waiting_.pop_front();
    waiting_bytes_ -= entry->size;
    return entry;
  }

  void work() {
    std::unique_lock lock(mutex_);
    while (DeflatedEntry* entry = next(lock)) {
      lock.unlock();
      entry->deflate();
      lock.lock();
    }
  }

  void stop(bool deflate_waiting) {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
      if (!deflate_waiting) waiting_.clear();
    }
    wake_.notify_all();
    if (deflate_waiting) work();
    for (std::thread& worker : workers_) worker.join();
    workers_.clear();
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<DeflatedEntry*> waiting_;
  size_t waiting_bytes_ = 0;
  bool closing_ = false;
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
      deflater_(std::move(other.deflater_)) {}

Result<std::monostate> ZipWriter::add(std::string_view name, std::string_view bytes,
                                      ZipEntryOptions options) {
  if (!archive_) return Error{open_error_.empty() ? "ZIP archive is already finished" : open_error_};
  const bool deflate = options.compression == ZipCompression::Deflate;
  zip_source_t* source = nullptr;
  if (deflate) {
    deflated_.push_back(std::make_unique<DeflatedEntry>(bytes));
    source = zip_source_function(archive_, read_deflated, deflated_.back().get());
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
    if (deflate) deflated_.pop_back();
    return Error{zip_strerror(archive_)};
  };
  if (!source) return drop();
  const zip_int64_t index =
      zip_file_add(archive_, std::string(name).c_str(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    zip_source_free(source);
    return drop();
  }
  if (deflate) deflater_->push(deflated_.back().get());
  const auto entry = static_cast<zip_uint64_t>(index);
  // The method and level set here are those of the stream handed over, so the archive copies
  // it rather than compressing again.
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
