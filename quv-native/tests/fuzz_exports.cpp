// libFuzzer target over every C export. The first byte of an input picks the export; the
// rest are its arguments (split at 0xFF bytes where it takes several). What must always hold:
// no internal failure (the exports end the process on one, which the fuzzer reports); parse
// output that the strict reader reads back, with every span inside the source; HTML and
// text outputs that are valid UTF-8; EPUB and DOCX outputs that are readable archives; and
// for sources built from the generated pieces, the whole soundness check of the generated
// test. Built under ThreadSanitizer, every input runs on several threads at once.
//
//   CC=clang CXX=clang++ cmake -S . -B build-fuzz -DQUV_FUZZ=ON -DQUV_SANITIZE=ON -DQUV_PYTHON=OFF -DQUV_BENCH=OFF
//   cmake --build build-fuzz --target fuzz_exports
//   node markdown/tests/oracle/mdast-oracle.mjs --seeds seeds --conformance ../shared/conformance
//   cp examples/sample.quv seeds/
//   mkdir -p corpus && build-fuzz/quv-native/fuzz_exports -max_total_time=600 -max_len=4096 corpus seeds
#include "quv.h"

#include "generated_sources.h"
#include "ir/json_reader.h"
#include "zip_test_reader.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

void fail() { __builtin_trap(); }

bool valid_utf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    uint32_t code = length == 1 ? c : c & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = code << 6 | (next & 0x3F);
    }
    const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

// The bytes of a result, or nothing when it failed; the buffers are released.
struct Outcome {
  bool ok = false;
  std::string data;
  std::string error;
};

Outcome take(QuvResult result) {
  Outcome outcome;
  outcome.ok = result.error == nullptr;
  if (result.data) outcome.data.assign(reinterpret_cast<const char*>(result.data), result.data_len);
  if (result.error) outcome.error.assign(reinterpret_cast<const char*>(result.error), result.error_len);
  quv_free_buffer(result.data, result.data_len);
  quv_free_buffer(result.error, result.error_len);
  if (!valid_utf8(outcome.error)) fail();
  return outcome;
}

const uint8_t* bytes(std::string_view text) { return reinterpret_cast<const uint8_t*>(text.data()); }

// The parse output reads back with the strict reader (deep documents may pass its nesting
// limit), and every span lies inside the source.
void check_parse_output(const Outcome& outcome, size_t source_size) {
  if (!outcome.ok) return;  // a source that is not UTF-8
  auto read = quv::json::read_text<quv::Json>(
      outcome.data, [](quv::json::Reader& reader, quv::Json& value) { return reader.read_value(value); });
  if (!read && read.error().find("recursion limit exceeded") == std::string::npos) fail();
  const quv::Json output = quv::Json::parse(outcome.data);
  std::vector<const quv::Json*> pending{&output["document"]};
  while (!pending.empty()) {
    const quv::Json& node = *pending.back();
    pending.pop_back();
    if (!node.is_object()) continue;
    if (auto span = node.find("span"); span != node.end() && span->is_object()) {
      const uint64_t start = span->value("startByte", uint64_t{0});
      const uint64_t end = span->value("endByte", uint64_t{0});
      if (start > end || end > source_size) fail();
    }
    if (auto kids = node.find("children"); kids != node.end() && kids->is_array())
      for (const quv::Json& kid : *kids) pending.push_back(&kid);
  }
}

void check_text(const Outcome& outcome) {
  if (outcome.ok && !valid_utf8(outcome.data)) fail();
}

void check_archive(const Outcome& outcome) {
  if (!outcome.ok) return;
  const auto entries = quv::testing_zip::read_entries(outcome.data);
  if (entries.empty() || entries.front().name == "!error") fail();
}

std::vector<std::string_view> split(std::string_view rest, size_t parts) {
  std::vector<std::string_view> out;
  while (out.size() + 1 < parts) {
    const size_t at = rest.find('\xFF');
    if (at == std::string_view::npos) break;
    out.push_back(rest.substr(0, at));
    rest.remove_prefix(at + 1);
  }
  out.push_back(rest);
  while (out.size() < parts) out.emplace_back();
  return out;
}

constexpr std::string_view FORMATS[] = {"txt", "txt-ruby", "narou", "kakuyomu", "aozora", "note"};

void run(std::string_view input) {
  if (input.empty()) return;
  const unsigned char mode = static_cast<unsigned char>(input[0]);
  const std::string_view rest = input.substr(1);
  switch (mode % 11) {
    case 0:
      check_parse_output(take(quv_parse_json(bytes(rest), rest.size())), rest.size());
      break;
    case 1: {
      const auto args = split(rest, 2);
      check_parse_output(
          take(quv_parse_json_with_options(bytes(args[0]), args[0].size(), bytes(args[1]), args[1].size())),
          args[0].size());
      break;
    }
    case 2:
      check_text(take(quv_render_html(bytes(rest), rest.size())));
      break;
    case 3:
      check_text(take(quv_render_text(bytes(rest), rest.size())));
      break;
    case 4:
      check_text(take(quv_serialize_quv(bytes(rest), rest.size())));
      break;
    case 5: {
      // The second byte picks a format name, or gives the name as the second argument.
      const auto args = split(rest.substr(rest.empty() ? 0 : 1), 3);
      const unsigned char pick = rest.empty() ? 0 : static_cast<unsigned char>(rest[0]);
      const std::string_view format = pick < 0xF0 ? FORMATS[pick % 6] : args[1];
      check_text(take(quv_render_text_format(bytes(args[0]), args[0].size(), bytes(format), format.size(),
                                             bytes(args[2]), args[2].size())));
      break;
    }
    case 6:
      check_archive(take(quv_render_epub(bytes(rest), rest.size())));
      break;
    case 7:
      check_archive(take(quv_render_docx(bytes(rest), rest.size())));
      break;
    case 8: {
      const auto args = split(rest, 2);
      const Outcome outcome =
          take(quv_layout_warichu_json(bytes(args[0]), args[0].size(), bytes(args[1]), args[1].size()));
      check_text(outcome);
      if (outcome.ok && !quv::Json::accept(outcome.data)) fail();
      break;
    }
    case 9: {
      // A source of the generated pieces, each input byte picking one.
      size_t at = 0;
      auto next = [&](size_t n) { return at < rest.size() ? static_cast<unsigned char>(rest[at++]) % n : 0; };
      const std::string source = quv::generated::build_source(next, 64);
      for (bool include_comments : {false, true})
        if (quv::generated::parse_fault(source, include_comments)) fail();
      check_text(take(quv_render_html(bytes(source), source.size())));
      check_text(take(quv_serialize_quv(bytes(source), source.size())));
      break;
    }
    default:
      // Every text output of one source.
      check_parse_output(take(quv_parse_json(bytes(rest), rest.size())), rest.size());
      check_text(take(quv_render_text(bytes(rest), rest.size())));
      for (std::string_view format : FORMATS)
        check_text(take(quv_render_text_format(bytes(rest), rest.size(), bytes(format), format.size(),
                                               bytes(">"), 1)));
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
  // Calls keep no state and may run on any thread: under ThreadSanitizer every input runs
  // on four threads at once.
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back([input] { run(input); });
  for (std::thread& thread : threads) thread.join();
  return 0;
#endif
#endif
  run(input);
  return 0;
}
