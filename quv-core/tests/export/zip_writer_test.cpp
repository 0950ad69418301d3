#include "export/zip_writer.h"

#include "zip_test_reader.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace quv
