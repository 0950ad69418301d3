#include "export/zip_writer.h"

#include "zip_test_reader.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace quv {
namespace {

using testing_zip::header_fields;
using testing_zip::read_entries;

std::string archive_of_three() {
  ZipWriter writer;
  EXPECT_TRUE(writer.add("mimetype", "application/epub+zip", {ZipCompression::Stored}).ok());
  EXPECT_TRUE(writer.add("b/one.xml", std::string(200, 'x')).ok());
  EXPECT_TRUE(writer.add("a/empty.txt", "").ok());
  auto bytes = writer.finish();
  EXPECT_TRUE(bytes.ok()) << bytes.error();
  return bytes.ok() ? *bytes : std::string();
}

TEST(ZipWriter, EntriesReadBackInOrderWithTheirCompression) {
  const auto entries = read_entries(archive_of_three());
  ASSERT_EQ(entries.size(), 3u) << entries[0].bytes;
  EXPECT_EQ(entries[0].name, "mimetype");
  EXPECT_EQ(entries[0].method, ZIP_CM_STORE);
  EXPECT_EQ(entries[0].bytes, "application/epub+zip");
  EXPECT_EQ(entries[1].name, "b/one.xml");
  EXPECT_EQ(entries[1].method, ZIP_CM_DEFLATE);
  EXPECT_EQ(entries[1].bytes, std::string(200, 'x'));
  EXPECT_EQ(entries[2].name, "a/empty.txt");
  EXPECT_EQ(entries[2].bytes, "");
}

TEST(ZipWriter, HeadersHoldTheFixedTimeARegularFileModeAndNoExtraFields) {
  const std::string archive = archive_of_three();
  // A stored entry's bytes follow its local header directly; the first header is at 0.
  EXPECT_EQ(archive.substr(30, 8), "mimetype");
  for (bool central : {false, true}) {
    const auto headers = header_fields(archive, central);
    ASSERT_EQ(headers.size(), 3u);
    for (const auto& header : headers) {
      EXPECT_EQ(header.time, 0);
      EXPECT_EQ(header.date, 0x21);  // 1980-01-01
      EXPECT_EQ(header.extra_length, 0);
      if (central) {
        // Without explicit permissions an entry is a regular file with mode 644, made on Unix.
        EXPECT_EQ(header.made_by_system, 3);
        EXPECT_EQ(header.external_attributes, 0100644u << 16);
      }
      EXPECT_EQ(header.flags & 0x0009, 0);  // neither encrypted nor with a data descriptor
    }
  }
}

TEST(ZipWriter, TheSameEntriesGiveTheSameBytes) {
  EXPECT_EQ(archive_of_three(), archive_of_three());
}

TEST(ZipWriter, AnArchiveWithoutEntriesIsTheEndRecordAlone) {
  ZipWriter writer;
  auto bytes = writer.finish();
  ASSERT_TRUE(bytes.ok()) << bytes.error();
  EXPECT_EQ(*bytes, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  EXPECT_TRUE(read_entries(*bytes).empty());
}

TEST(ZipWriter, FailuresCarryTheLibraryText) {
  ZipWriter writer;
  ASSERT_TRUE(writer.add("a", "1").ok());
  auto duplicate = writer.add("a", "2");
  ASSERT_FALSE(duplicate.ok());
  EXPECT_EQ(duplicate.error(), "File already exists");
  ASSERT_TRUE(writer.finish().ok());
  auto again = writer.finish();
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "ZIP archive is already finished");
  EXPECT_FALSE(writer.add("b", "").ok());
}

TEST(ZipWriter, ADroppedWriterReleasesItsEntries) {
  ZipWriter writer;
  ASSERT_TRUE(writer.add("a", std::string(1000, 'a')).ok());
  ZipWriter moved(std::move(writer));
  EXPECT_TRUE(moved.add("b", "b").ok());
}

struct Entry {
  std::string name;
  std::string bytes;
  ZipCompression compression = ZipCompression::Deflate;
};

// The archive as the archive library writes it when it compresses the entries itself: its
// own buffer sources, with the same method, level, time and attributes as the writer sets.
std::string library_archive(const std::vector<Entry>& entries) {
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, nullptr);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, nullptr);
  if (!archive) return "!open";
  zip_source_keep(buffer);
  for (const Entry& entry : entries) {
    zip_source_t* source = zip_source_buffer(archive, entry.bytes.data(), entry.bytes.size(), 0);
    const zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    const auto at = static_cast<zip_uint64_t>(index);
    const bool deflate = entry.compression == ZipCompression::Deflate;
    if (index < 0 ||
        zip_set_file_compression(archive, at, deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, deflate ? 6 : 0) < 0 ||
        zip_file_set_dostime(archive, at, 0, 0x21, 0) < 0 ||
        zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX, 0100644u << 16) < 0) {
      zip_discard(archive);
      zip_source_free(buffer);
      return "!add";
    }
  }
  std::string bytes = "!close";
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_close(archive) == 0 && zip_source_stat(buffer, &stat) == 0 && zip_source_open(buffer) == 0) {
    bytes.assign(static_cast<size_t>(stat.size), '\0');
    zip_source_read(buffer, bytes.data(), bytes.size());
    zip_source_close(buffer);
  } else {
    zip_discard(archive);
  }
  zip_source_free(buffer);
  return bytes;
}

// How the writer is given a deflated entry's bytes.
enum class Given {
  Whole,       // by `add`
  AtRandom,    // in pieces of sizes drawn at random, empty ones among them
  BySegments,  // in pieces of one segment each, so that every piece ends at a cut
};

const char* const GIVEN_NAMES[] = {"whole", "in random pieces", "in pieces of a segment"};

// The archive of the writer, given the deflated entries as `given` says.
std::string writer_archive(const std::vector<Entry>& entries, Given given = Given::Whole, unsigned seed = 17) {
  ZipWriter writer;
  std::mt19937 random(seed);
  for (const Entry& entry : entries) {
    if (given != Given::Whole && entry.compression == ZipCompression::Deflate) {
      auto begun = writer.begin(entry.name);
      if (!begun) return "!begin " + begun.error();
      for (size_t at = 0; at < entry.bytes.size();) {
        const size_t drawn = given == Given::BySegments ? ZipWriter::SEGMENT_BYTES
                             : random() % 4               ? random() % 300000
                                                          : random() % 3;
        const size_t length = std::min(entry.bytes.size() - at, drawn);
        writer.append(entry.bytes.substr(at, length));
        at += length;
      }
      continue;
    }
    auto added = writer.add(entry.name, entry.bytes, {entry.compression});
    if (!added) return "!add " + added.error();
  }
  auto bytes = writer.finish();
  return bytes ? *bytes : "!finish " + bytes.error();
}

// Reads the archive back and expects exactly the entries written, with their methods.
void expect_entries(const std::string& archive, const std::vector<Entry>& written) {
  const auto entries = read_entries(archive);
  ASSERT_EQ(entries.size(), written.size()) << entries[0].bytes;
  for (size_t n = 0; n < entries.size(); ++n) {
    const Entry& entry = written[n];
    EXPECT_EQ(entries[n].name, entry.name);
    EXPECT_EQ(entries[n].method, entry.compression == ZipCompression::Deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE);
    EXPECT_TRUE(entries[n].bytes == entry.bytes) << entry.name;
  }
}

// Random bytes, which deflate cannot shrink.
std::string noise(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// Markup of words drawn at random from a small vocabulary: repetitive enough to deflate well,
// varied enough that every match length and distance occurs, and long enough that the hash and
// the symbol buffer fill many times over.
std::string markup(size_t size, unsigned seed) {
  static const char* const words[] = {"<p>", "</p>", "<ruby>", "<rt>", "</rt></ruby>", "\xE6\x9C\xAC",
                                      "\xE3\x81\xAE", "text ", "class=\"x\" ", "\n", "w:r", "<w:t>"};
  std::mt19937 random(seed);
  std::string text;
  while (text.size() < size) {
    text += words[random() % std::size(words)];
    if (random() % 7 == 0) text += std::to_string(random() % 1000);
  }
  text.resize(size);
  return text;
}

struct EntrySet {
  const char* name;
  std::vector<Entry> entries;
};

constexpr size_t SEGMENT = ZipWriter::SEGMENT_BYTES;

// Sets whose deflated entries are each at most one segment, deflated as one stream.
std::vector<EntrySet> one_stream_entry_sets() {
  std::vector<Entry> many;
  for (unsigned n = 0; n < 300; ++n)
    many.push_back({"part-" + std::to_string(n) + ".xml", markup(n * 997 % 40000, n),
                    n % 10 == 3 ? ZipCompression::Stored : ZipCompression::Deflate});
  return {
      {"one empty entry", {{"empty", ""}}},
      {"one empty stored entry", {{"empty", "", ZipCompression::Stored}}},
      {"one byte", {{"a", "a"}}},
      {"tiny and incompressible",
       {{"1", noise(1, 1)}, {"7", noise(7, 2)}, {"100", noise(100, 3)}, {"5000", noise(5000, 4)}}},
      {"stored and deflated mixed",
       {{"mimetype", "application/epub+zip", ZipCompression::Stored},
        {"META-INF/container.xml", markup(300, 5)},
        {"image.png", noise(20000, 6), ZipCompression::Stored},
        {"OEBPS/chapter-1.xhtml", markup(SEGMENT - 1, 7)},
        {"OEBPS/empty.xhtml", ""}}},
      {"many entries", many},
      {"one segment exactly",
       {{"word/document.xml", markup(SEGMENT, 8)}, {"random.bin", noise(SEGMENT, 9)},
        {"large stored", noise(3 * SEGMENT, 10), ZipCompression::Stored}}},
      {"non-ASCII names",
       {{"OEBPS/\xE7\xAC\xAC\xE4\xB8\x80\xE7\xAB\xA0.xhtml", markup(SEGMENT - 3000, 11)},
        {"caf\xC3\xA9/r\xC3\xA9sum\xC3\xA9.txt", "r\xC3\xA9sum\xC3\xA9", ZipCompression::Stored},
        {"\xF0\x9F\x93\x96", markup(SEGMENT, 12)}}},
  };
}

TEST(ZipWriter, ArchivesEqualTheLibrarysOwnByteForByteAndReadBack) {
  for (const EntrySet& set : one_stream_entry_sets()) {
    for (Given given : {Given::Whole, Given::AtRandom}) {
      SCOPED_TRACE(std::string(set.name) + ", " + GIVEN_NAMES[static_cast<int>(given)]);
      const std::string ours = writer_archive(set.entries, given);
      const std::string library = library_archive(set.entries);
      if (ours != library) {
        const size_t common = std::min(ours.size(), library.size());
        const auto at = std::mismatch(ours.begin(), ours.begin() + common, library.begin()).first - ours.begin();
        ADD_FAILURE() << "sizes " << ours.size() << " and " << library.size() << ", first difference at byte "
                      << at << ": " << ours.substr(0, 80) << " / " << library.substr(0, 80);
        continue;
      }
      expect_entries(ours, set.entries);
    }
  }
}

// Sets with entries of several segments, cut at the segment edges and away from them.
std::vector<EntrySet> segmented_entry_sets() {
  return {
      {"large compressible",
       {{"word/document.xml", markup(6 * 1024 * 1024, 8)}, {"word/styles.xml", markup(4000, 9)},
        {"second.xml", std::string(3 * 1024 * 1024, 'x')}}},
      {"large incompressible", {{"random.bin", noise(3 * 1024 * 1024 + 17, 10)}, {"after", "after"}}},
      {"beside the cuts",
       {{"one past", markup(SEGMENT + 1, 11)}, {"two", markup(2 * SEGMENT, 12)},
        {"two and one", markup(2 * SEGMENT + 1, 13)}, {"three less one", markup(3 * SEGMENT - 1, 14)},
        {"runs", std::string(SEGMENT - 5, 'a') + std::string(SEGMENT + 10, 'b')}}},
  };
}

TEST(ZipWriter, LargeEntriesReadBackAndGiveTheSameBytesHoweverTheyCome) {
  for (const EntrySet& set : segmented_entry_sets()) {
    SCOPED_TRACE(set.name);
    const std::string whole = writer_archive(set.entries);
    expect_entries(whole, set.entries);
    // Every way of giving the bytes, and every run, whatever the threads did, gives the same
    // archive.
    EXPECT_TRUE(writer_archive(set.entries) == whole);
    for (auto [given, seed] : {std::pair{Given::AtRandom, 17u}, {Given::AtRandom, 18u}, {Given::BySegments, 0u}})
      EXPECT_TRUE(writer_archive(set.entries, given, seed) == whole) << GIVEN_NAMES[static_cast<int>(given)];
  }
}

TEST(ZipWriter, SegmentsCostLittleOverOneStream) {
  // The repeated block has matches only a block back, across every cut: the window before a
  // segment must prime its deflater.
  std::string repeated;
  for (const std::string block = noise(20000, 16); repeated.size() < 4 * SEGMENT;) repeated += block;
  const std::vector<Entry> entries{{"document.xml", markup(6 * 1024 * 1024, 8)},
                                   {"chapter.xhtml", markup(3 * SEGMENT / 2, 15)},
                                   {"repeated.bin", repeated}};
  const auto segmented = read_entries(writer_archive(entries));
  const auto single = read_entries(library_archive(entries));
  ASSERT_EQ(segmented.size(), entries.size()) << segmented[0].bytes;
  ASSERT_EQ(single.size(), entries.size()) << single[0].bytes;
  for (size_t n = 0; n < entries.size(); ++n) {
    SCOPED_TRACE(entries[n].name);
    EXPECT_LT(segmented[n].compressed_size, single[n].compressed_size * 101 / 100);
  }
}

TEST(ZipWriter, AWriterDroppedWhileDeflatingStopsCleanly) {
  // Enough bytes to start workers; the writer goes before it is finished, as when an export
  // fails halfway.
  ZipWriter writer;
  for (unsigned n = 0; n < 8; ++n)
    ASSERT_TRUE(writer.add("part-" + std::to_string(n), markup(200000, n)).ok());
  ZipWriter moved(std::move(writer));
  EXPECT_TRUE(moved.add("last", "last").ok());
  // One left open, waiting for pieces that never come.
  ASSERT_TRUE(moved.begin("open").ok());
  moved.append(markup(300000, 9));
}

TEST(ZipWriter, StreamsKeptFromEarlierArchivesWriteWhatNewOnesWould) {
  // Deflate streams outlive their archives and are reset for the next: left after a flush in
  // the middle of an entry, after the end of one, or by a writer dropped halfway, each must
  // write a later archive as a new stream does.
  const std::vector<Entry> entries = one_stream_entry_sets()[4].entries;
  const std::string library = library_archive(entries);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    if (round == 1) {
      writer_archive(segmented_entry_sets()[0].entries);
    } else if (round == 2) {
      ZipWriter dropped;
      for (unsigned n = 0; n < 8; ++n) ASSERT_TRUE(dropped.add("part-" + std::to_string(n), markup(200000, n)).ok());
    }
    EXPECT_TRUE(writer_archive(entries) == library);
  }
  ZipWriter::release_kept_streams();
  EXPECT_TRUE(writer_archive(entries) == library);
}

TEST(ZipWriter, AnEntryInPiecesEndsAtTheNextEntryOrTheFinish) {
  ZipWriter writer;
  ASSERT_TRUE(writer.begin("a").ok());
  writer.append("first ");
  writer.append("");
  writer.append("second");
  ASSERT_TRUE(writer.begin("b").ok());
  writer.append("b");
  ASSERT_TRUE(writer.add("c", "c", {ZipCompression::Stored}).ok());
  writer.append("lost");  // no entry takes pieces now
  ASSERT_TRUE(writer.begin("d").ok());
  auto bytes = writer.finish();
  ASSERT_TRUE(bytes.ok()) << bytes.error();
  const auto entries = read_entries(*bytes);
  ASSERT_EQ(entries.size(), 4u) << entries[0].bytes;
  EXPECT_EQ(entries[0].bytes, "first second");
  EXPECT_EQ(entries[1].bytes, "b");
  EXPECT_EQ(entries[2].bytes, "c");
  EXPECT_EQ(entries[3].bytes, "");
  EXPECT_EQ(entries[3].method, ZIP_CM_DEFLATE);
  ASSERT_FALSE(writer.begin("e").ok());
}

}  // namespace
}  // namespace quv
