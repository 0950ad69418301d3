#include "export/zip_writer.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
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
// At most this many workers, beside the calling thread once it finishes: deflating at level 6
// is many times slower than making the markup (Japanese markup deflates at some 25 MB/s on one
// thread), so the workers keep up with one caller only when nearly every core of a common
// machine deflates.
constexpr unsigned MAX_WORKERS = 7;

// A deflated entry is cut into segments of `ZipWriter::SEGMENT_BYTES`, each deflated as a
// stream of its own so that the segments of one large entry are deflated side by side. A
// segment costs a few bytes of stream at its end, and its deflater the hashing of the window
// before it; at this size that is a few tenths of a per cent of the stream and of the time.
// The last segment can start only once the entry ends, so a smaller one shortens the wait
// for the archive.
constexpr size_t SEGMENT_BYTES = ZipWriter::SEGMENT_BYTES;
// The bytes before a segment that its deflater is primed with: the whole window, so that
// matches reach back across the cut as in one stream.
constexpr size_t DICTIONARY_BYTES = size_t{1} << MAX_WBITS;
// At most this many bytes of segments wait for a worker: past it the calling thread deflates
// the oldest waiting ones itself before it goes on, so a large entry that is made faster than
// it is deflated is not held whole in memory. One segment a thread is enough to keep every
// worker busy while the calling thread deflates one: each worker still has its own segment
// and the next one to take.
constexpr size_t MOST_WAITING_BYTES = (MAX_WORKERS + 1) * (SEGMENT_BYTES + DICTIONARY_BYTES);
// What a flush to a byte boundary adds to the stream beyond what deflateBound allows for: the
// end of the current block, an empty stored block's three header bits, the padding to the
// byte and its two lengths.
constexpr size_t FLUSH_MARKER_BYTES = 8;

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

// A deflate stream, ended however its use ends. zlib's state for the largest window and hash
// is some 400 KB, which a new stream takes fresh from the system and clears: for a small
// archive that cost more than deflating it, and a large one made a stream for each segment.
// So streams are kept (see `KeptStreams`) and reset before each use; a reset stream writes
// what a new one would.
struct DeflateStream {
  z_stream z{};
  int status = deflateInit2(&z, DEFLATE_LEVEL, Z_DEFLATED, DEFLATE_WINDOW_BITS, DEFLATE_MEMORY_LEVEL,
                            Z_DEFAULT_STRATEGY);
  bool used = false;  // deflated since it was made, so it is reset before its next use
  DeflateStream() = default;
  ~DeflateStream() {
    if (status == Z_OK) deflateEnd(&z);
  }
  DeflateStream(const DeflateStream&) = delete;
  DeflateStream& operator=(const DeflateStream&) = delete;

  // Makes the stream ready for a new one: Z_OK, or why it cannot deflate. A stream whose reset
  // fails is never used again.
  int ready() {
    if (status != Z_OK || !std::exchange(used, true)) return status;
    if (const int reset = deflateReset(&z); reset != Z_OK) {
      deflateEnd(&z);
      status = reset;
    }
    return status;
  }
};

// The streams of finished archives, kept for the next ones of any thread: at most one for
// each thread that deflates an archive side by side with the others, about 3 MB in all.
class KeptStreams {
 public:
  static KeptStreams& shared() {
    static KeptStreams* kept = new KeptStreams;  // never destroyed: threads may still give back
    return *kept;
  }

  std::unique_ptr<DeflateStream> take() {
    {
      const std::lock_guard lock(mutex_);
      if (!streams_.empty()) {
        std::unique_ptr<DeflateStream> stream = std::move(streams_.back());
        streams_.pop_back();
        return stream;
      }
    }
    return std::make_unique<DeflateStream>();
  }

  void give_back(std::unique_ptr<DeflateStream> stream) noexcept {
    if (!stream || stream->status != Z_OK) return;
    const std::lock_guard lock(mutex_);
    if (streams_.size() < streams_.capacity()) streams_.push_back(std::move(stream));
  }

  // Ends the kept streams, outside the lock; the room for them stays.
  void release() noexcept {
    std::unique_ptr<DeflateStream> streams[MAX_WORKERS + 1];
    const std::lock_guard lock(mutex_);
    std::move(streams_.begin(), streams_.end(), streams);
    streams_.clear();
  }

 private:
  KeptStreams() { streams_.reserve(MAX_WORKERS + 1); }

  std::mutex mutex_;
  std::vector<std::unique_ptr<DeflateStream>> streams_;  // room made once, never grown
};

// A stream taken from the kept ones for one thread's deflating, given back when it ends.
class StreamLease {
 public:
  StreamLease() = default;
  ~StreamLease() { KeptStreams::shared().give_back(std::move(stream_)); }
  StreamLease(const StreamLease&) = delete;
  StreamLease& operator=(const StreamLease&) = delete;

  DeflateStream& get() {
    if (!stream_) stream_ = KeptStreams::shared().take();
    return *stream_;
  }

 private:
  std::unique_ptr<DeflateStream> stream_;
};

// One segment of a deflated entry: its bytes, led by the bytes of the entry before it, and once
// deflated, its part of the entry's stream. A segment other than the entry's last ends on a
// flush to a byte boundary without ending the stream, so the parts joined in order are the
// entry's one stream; the bytes before it, set as the deflater's dictionary, give it the
// matches a single stream would find across the cut. Its stream depends on its bytes alone,
// never on the thread or the moment it is deflated.
struct Segment {
  std::string input;      // the dictionary, then the segment's own bytes
  size_t dictionary = 0;  // how many bytes of `input` are the dictionary
  bool last = false;      // the entry's last segment, which ends the stream
  size_t length = 0;      // the segment's own bytes
  uLong crc = 0;          // their checksum, taken beside the deflating
  std::string stream;
  std::string failure;    // why deflating failed, when it did

  // Deflates the segment with the thread's stream in one call of zlib with room for all of it,
  // so that the stream does not depend on how the output room came, and drops the input.
  // Never throws.
  void deflate(StreamLease& deflater) noexcept {
    try {
      deflate_input(deflater.get());
    } catch (...) {
      failure = error_text(ZIP_ER_MEMORY, 0);
    }
    std::string().swap(input);
  }

 private:
  void deflate_input(DeflateStream& deflater) {
    auto* bytes = reinterpret_cast<Bytef*>(input.data());
    length = input.size() - dictionary;
    crc = crc32_z(0, bytes + dictionary, length);
    if (const int status = deflater.ready(); status != Z_OK) {
      failure = error_text(ZIP_ER_ZLIB, status);
      return;
    }
    z_stream& z = deflater.z;
    if (dictionary > 0) {
      const int status = deflateSetDictionary(&z, bytes, static_cast<uInt>(dictionary));
      if (status != Z_OK) {
        failure = error_text(ZIP_ER_ZLIB, status);
        return;
      }
    }
    stream.resize(deflateBound(&z, static_cast<uLong>(length)) + FLUSH_MARKER_BYTES);
    z.next_in = bytes + dictionary;
    z.avail_in = static_cast<uInt>(length);
    const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    size_t written = 0;
    for (;;) {
      z.next_out = reinterpret_cast<Bytef*>(stream.data() + written);
      z.avail_out = static_cast<uInt>(stream.size() - written);
      const int status = ::deflate(&z, flush);
      written = stream.size() - z.avail_out;
      if (status == Z_STREAM_END) break;
      if (status != Z_OK && status != Z_BUF_ERROR) {
        failure = error_text(ZIP_ER_ZLIB, status);
        return;
      }
      if (!last && z.avail_in == 0 && z.avail_out != 0) break;
      // zlib stops short only when the room runs out, which the room above never does; more
      // room and the same flush go on where it stopped.
      stream.resize(2 * stream.size());
    }
    stream.resize(written);
    stream.shrink_to_fit();
  }
};

}  // namespace

void ZipWriter::release_kept_streams() noexcept { KeptStreams::shared().release(); }

// One deflated entry: its bytes cut into segments as they come, the segments' streams, and
// what the archive's headers record of it. The archive reads it through `read_deflated`.
struct ZipWriter::DeflatedEntry {
  zip_uint64_t size = 0;  // the bytes given so far
  std::string filling;    // the segment being filled: the dictionary, then the bytes given
  size_t filling_dictionary = 0;
  // The segments given to the deflater; each is deflated by one thread, and read by the
  // archive only after every worker has stopped.
  std::vector<std::unique_ptr<Segment>> segments;
  bool deflated = false;  // every segment is deflated and none failed
  zip_uint64_t stream_size = 0;
  zip_uint32_t crc = 0;  // the checksum of the whole entry, joined from the segments'
  // The archive's reading of the stream.
  size_t read_segment = 0;
  size_t read_offset = 0;
  zip_error_t error;

  DeflatedEntry() { zip_error_init(&error); }
  ~DeflatedEntry() { zip_error_fini(&error); }
  DeflatedEntry(const DeflatedEntry&) = delete;
  DeflatedEntry& operator=(const DeflatedEntry&) = delete;

  // Takes the next bytes of the entry; every segment they fill that more bytes follow goes to
  // the deflater, which also takes its checksum, leaving the calling thread only the copy.
  // The cuts fall at fixed offsets of the entry, however its bytes come.
  void give(std::string_view bytes, Deflater& deflater);
  // Ends the entry: the segment being filled, even an empty one, is its last.
  void end(Deflater& deflater) { hand_over(true, deflater); }

  // The first failure among the segments, once all are deflated; or none, and the entry is
  // ready for the archive.
  std::string settle() {
    uLong joined = 0;
    for (const auto& segment : segments) {
      if (!segment->failure.empty()) return segment->failure;
      stream_size += segment->stream.size();
      joined = crc32_combine(joined, segment->crc, static_cast<z_off_t>(segment->length));
    }
    crc = static_cast<zip_uint32_t>(joined);
    deflated = true;
    return {};
  }

  // Copies the next bytes of the stream, joined from the segments, into `data`.
  zip_uint64_t read(void* data, zip_uint64_t length) {
    zip_uint64_t copied = 0;
    while (copied < length && read_segment < segments.size()) {
      const std::string& part = segments[read_segment]->stream;
      const size_t count = static_cast<size_t>(std::min<zip_uint64_t>(length - copied, part.size() - read_offset));
      if (count > 0) std::memcpy(static_cast<char*>(data) + copied, part.data() + read_offset, count);
      copied += count;
      read_offset += count;
      if (read_offset == part.size()) {
        ++read_segment;
        read_offset = 0;
      }
    }
    return copied;
  }

 private:
  void hand_over(bool last, Deflater& deflater);
};

namespace {

// The archive's source of one deflated entry: it states the stream as compressed with DEFLATE,
// with the sizes and checksum of the entry, so the archive copies it as it is. The entry
// belongs to the writer; freeing the source leaves it alone.
zip_int64_t read_deflated(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  auto& entry = *static_cast<ZipWriter::DeflatedEntry*>(state);
  switch (command) {
    case ZIP_SOURCE_OPEN:
      if (!entry.deflated) {
        zip_error_set(&entry.error, ZIP_ER_INTERNAL, 0);
        return -1;
      }
      entry.read_segment = 0;
      entry.read_offset = 0;
      return 0;
    case ZIP_SOURCE_READ:
      return static_cast<zip_int64_t>(entry.read(data, length));
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &entry.error);
      if (!stat) return -1;
      if (!entry.deflated) {
        zip_error_set(&entry.error, ZIP_ER_INTERNAL, 0);
        return -1;
      }
      zip_stat_init(stat);
      stat->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD;
      stat->size = entry.size;
      stat->comp_size = entry.stream_size;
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

// The segments waiting to be deflated, and the worker threads that take them. Workers start
// only once enough bytes wait; a segment no worker took is deflated on the calling thread when
// the archive is finished. The queue is the only state the threads share, under the mutex; a
// segment is deflated by the one thread that took it.
class ZipWriter::Deflater {
 public:
  Deflater() = default;
  ~Deflater() { stop(false); }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  void push(Segment* segment) {
    std::unique_lock lock(mutex_);
    waiting_.push_back(segment);
    waiting_bytes_ += segment->input.size();
    const bool due = waiting_bytes_ >= WORKER_START_BYTES && workers_.size() < most_workers();
    lock.unlock();
    if (due) {
      try {
        workers_.emplace_back([this] {
          StreamLease deflater;
          work(deflater);
        });
      } catch (...) {
        // Without a thread the segments wait for the calling thread.
        most_workers_ = workers_.size();
      }
    }
    if (!workers_.empty()) wake_.notify_one();
    while (Segment* waiting = take_if_over(MOST_WAITING_BYTES)) waiting->deflate(own_deflater_);
  }

  // Deflates every segment still waiting, on this thread beside the workers, and stops them.
  void finish() { stop(true); }

 private:
  void work(StreamLease& deflater) {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return !waiting_.empty() || closing_; });
      if (waiting_.empty()) return;
      Segment* segment = take_first();
      lock.unlock();
      segment->deflate(deflater);
      lock.lock();
    }
  }

  // The oldest waiting segment, under the lock.
  Segment* take_first() {
    Segment* segment = waiting_.front();
    waiting_.pop_front();
    waiting_bytes_ -= segment->input.size();
    return segment;
  }

  // The oldest waiting segment while more than `most` bytes wait, or none.
  Segment* take_if_over(size_t most) {
    const std::lock_guard lock(mutex_);
    return waiting_bytes_ > most ? take_first() : nullptr;
  }

  // Without `deflate_waiting`, as when the archive is dropped, the waiting segments are left
  // as they are and each worker stops after the segment it is deflating.
  void stop(bool deflate_waiting) {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
      if (!deflate_waiting) waiting_.clear();
    }
    wake_.notify_all();
    if (deflate_waiting) work(own_deflater_);
    for (std::thread& worker : workers_) worker.join();
    workers_.clear();
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Segment*> waiting_;
  size_t waiting_bytes_ = 0;  // the inputs of the waiting segments
  bool closing_ = false;      // no more segments come
  // Touched by the calling thread only.
  std::vector<std::thread> workers_;
  std::optional<size_t> most_workers_;  // known once a worker is first due

  // The system is asked for its cores only when bytes enough for a worker wait: a small
  // archive, made on a keystroke, never is.
  size_t most_workers() {
    if (!most_workers_) most_workers_ = std::clamp(std::thread::hardware_concurrency(), 1u, MAX_WORKERS + 1) - 1;
    return *most_workers_;
  }
  StreamLease own_deflater_;  // the calling thread's stream
};

void ZipWriter::DeflatedEntry::give(std::string_view bytes, Deflater& deflater) {
  size += bytes.size();
  while (!bytes.empty()) {
    const size_t room = SEGMENT_BYTES - (filling.size() - filling_dictionary);
    if (room == 0) {
      // A full segment with more bytes after it; the entry's last waits for its end.
      hand_over(false, deflater);
      continue;
    }
    const size_t taken = std::min(room, bytes.size());
    filling.append(bytes.substr(0, taken));
    bytes.remove_prefix(taken);
  }
}

void ZipWriter::DeflatedEntry::hand_over(bool last, Deflater& deflater) {
  auto segment = std::make_unique<Segment>();
  segment->dictionary = filling_dictionary;
  segment->last = last;
  std::string next;
  if (!last) {
    // The next segment begins with the window before it; a segment after the first is full,
    // so it gets its whole room at once.
    filling_dictionary = std::min(DICTIONARY_BYTES, filling.size());
    next.reserve(filling_dictionary + SEGMENT_BYTES);
    next.append(filling, filling.size() - filling_dictionary, filling_dictionary);
  }
  segment->input = std::exchange(filling, std::move(next));
  segments.push_back(std::move(segment));
  deflater.push(segments.back().get());
}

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
  if (open_) open_->give(piece, *deflater_);
}

void ZipWriter::end_open_entry() {
  if (open_) std::exchange(open_, nullptr)->end(*deflater_);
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
    entry->filling.reserve(std::min(bytes.size(), SEGMENT_BYTES));
    entry->give(bytes, *deflater_);
    // An entry that takes pieces ends later; one the archive refused takes none.
    if (set && in_pieces)
      open_ = entry;
    else
      entry->end(*deflater_);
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
    if (std::string failure = entry->settle(); !failure.empty()) {
      zip_discard(std::exchange(archive_, nullptr));
      return Error{std::move(failure)};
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
