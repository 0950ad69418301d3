// Reads a ZIP archive held in memory back with the archive library, for tests of the writers
// that build one: every entry's name, compression method, DOS time fields, bytes and compressed
// size, in order.
#pragma once

#include <zip.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quv::testing_zip {

struct Entry {
  std::string name;
  uint16_t method = 0;
  std::string bytes;
  uint64_t compressed_size = 0;
};

// The entries of `archive`; an archive the library cannot open gives one entry named "!error".
inline std::vector<Entry> read_entries(std::string_view archive) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
  zip_t* zip = source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
  if (!zip) {
    std::vector<Entry> failed{{"!error", 0, zip_error_strerror(&error)}};
    if (source) zip_source_free(source);
    zip_error_fini(&error);
    return failed;
  }
  zip_error_fini(&error);
  std::vector<Entry> entries;
  const zip_int64_t count = zip_get_num_entries(zip, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t stat;
    zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &stat);
    Entry entry{stat.name, stat.comp_method, std::string(static_cast<size_t>(stat.size), '\0'), stat.comp_size};
    zip_file_t* file = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0);
    if (file) {
      // Reading on to the end has the library check the entry's checksum.
      char after;
      if (zip_fread(file, entry.bytes.data(), entry.bytes.size()) != static_cast<zip_int64_t>(entry.bytes.size()) ||
          zip_fread(file, &after, 1) != 0)
        entry.bytes = std::string("!read: ") + zip_file_strerror(file);
      zip_fclose(file);
    }
    entries.push_back(std::move(entry));
  }
  zip_discard(zip);
  return entries;
}

inline uint16_t u16(std::string_view bytes, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(bytes[at]) |
                               static_cast<unsigned char>(bytes[at + 1]) << 8);
}

inline uint32_t u32(std::string_view bytes, size_t at) {
  return u16(bytes, at) | static_cast<uint32_t>(u16(bytes, at + 2)) << 16;
}

// The raw header fields that the writer fixes for every entry.
struct HeaderFields {
  uint16_t time = 0;
  uint16_t date = 0;
  uint16_t extra_length = 0;
  uint32_t external_attributes = 0;  // central directory only
  uint8_t made_by_system = 0;        // central directory only: the high byte of version made by
  uint16_t flags = 0;
};

// The local headers, then the central directory headers, found by their signatures in order.
inline std::vector<HeaderFields> header_fields(std::string_view archive, bool central) {
  const std::string_view signature = central ? std::string_view("PK\x01\x02", 4)
                                             : std::string_view("PK\x03\x04", 4);
  std::vector<HeaderFields> found;
  for (size_t at = archive.find(signature); at != std::string_view::npos;
       at = archive.find(signature, at + 4)) {
    const size_t base = central ? at + 2 : at;  // the central header has version-made-by first
    HeaderFields fields;
    fields.flags = u16(archive, base + 6);
    fields.time = u16(archive, base + 10);
    fields.date = u16(archive, base + 12);
    fields.extra_length = u16(archive, base + 28);
    if (central) {
      fields.external_attributes = u32(archive, at + 38);
      fields.made_by_system = static_cast<uint8_t>(archive[at + 5]);
    }
    found.push_back(fields);
  }
  return found;
}

}  // namespace quv::testing_zip
