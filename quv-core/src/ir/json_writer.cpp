#include "ir/json_writer.h"

#include "ir/invariant.h"
#include "ir/number_text.h"

#include <charconv>
#include <cmath>

namespace quv {

namespace {

void write_unsigned(std::string& out, uint64_t value) {
  char buffer[24];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  out.append(buffer, end);
}

void write_signed(std::string& out, int64_t value) {
  char buffer[24];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  out.append(buffer, end);
}

void write_bool(std::string& out, bool value) { out += value ? "true" : "false"; }

void write_record_span(std::string& out, const SourceSpan& span) {
  out += "{\"startByte\":";
  write_unsigned(out, span.startByte);
  out += ",\"endByte\":";
  write_unsigned(out, span.endByte);
  out += '}';
}

void write_document(std::string& out, const Document& document) {
  out += "{\"span\":";
  write_record_span(out, document.span);
  if (document.frontmatter) {
    const Frontmatter& frontmatter = *document.frontmatter;
    out += ",\"frontmatter\":{\"span\":";
    write_record_span(out, frontmatter.span);
    out += ",\"raw\":";
    write_json_string(out, frontmatter.raw);
    out += ",\"entries\":[";
    for (size_t i = 0; i < frontmatter.entries.size(); ++i) {
      if (i) out += ',';
      out += "{\"key\":";
      write_json_string(out, frontmatter.entries[i].key);
      out += ",\"value\":";
      write_json(out, frontmatter.entries[i].value);
      out += '}';
    }
    out += "]}";
  }
  out += ",\"children\":[";
  for (size_t i = 0; i < document.children.size(); ++i) {
    if (i) out += ',';
    write_json(out, document.children[i]);
  }
  out += "]}";
}

void write_diagnostic(std::string& out, const Diagnostic& diagnostic) {
  out += "{\"severity\":";
  out += diagnostic.severity == DiagnosticSeverity::Warning ? "\"warning\"" : "\"error\"";
  out += ",\"code\":";
  write_json_string(out, diagnostic.code);
  out += ",\"message\":";
  write_json_string(out, diagnostic.message);
  if (diagnostic.span) {
    out += ",\"span\":";
    write_record_span(out, *diagnostic.span);
  }
  out += '}';
}

}  // namespace

void write_json_string(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  size_t run = 0;  // start of the pending run of bytes that need no escape
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + run, i - run);
    run = i + 1;
    out += '\\';
    switch (c) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '\b': out += 'b'; break;
      case '\t': out += 't'; break;
      case '\n': out += 'n'; break;
      case '\f': out += 'f'; break;
      case '\r': out += 'r'; break;
      default:
        out += "u00";
        out += hex[c >> 4];
        out += hex[c & 0xF];
    }
  }
  out.append(text.data() + run, text.size() - run);
  out += '"';
}

void write_json_float(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  const double magnitude = std::fabs(value);
  if (magnitude == 0 || (magnitude >= 1e-5 && magnitude < 1e16)) {
    // Decimal notation with the shortest digits, keeping one fractional zero on whole values.
    const size_t start = out.size();
    append_number_text(out, value);
    if (out.find('.', start) == std::string::npos) out += ".0";
    return;
  }
  // Exponent form with the shortest digits: "1.5e300", "1e-7", without "+" or leading zeros.
  char buffer[64];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
  std::string_view text(buffer, end - buffer);
  size_t e = text.find('e');
  out.append(text.substr(0, e + 1));
  int exponent = 0;
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+'), text.data() + text.size(), exponent);
  write_signed(out, exponent);
}

void write_json(std::string& out, const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: out += "null"; break;
    case Json::value_t::boolean: write_bool(out, value.get<bool>()); break;
    case Json::value_t::number_integer: write_signed(out, value.get<int64_t>()); break;
    case Json::value_t::number_unsigned: write_unsigned(out, value.get<uint64_t>()); break;
    case Json::value_t::number_float: write_json_float(out, value.get<double>()); break;
    case Json::value_t::string: write_json_string(out, json_string(value)); break;
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const Json& element : value.get_ref<const Json::array_t&>()) {
        if (!first) out += ',';
        first = false;
        write_json(out, element);
      }
      out += ']';
      break;
    }
    case Json::value_t::object: {
      // Objects keep their members in byte order of keys, the order the text gives them.
      out += '{';
      bool first = true;
      for (const auto& [key, member] : value.get_ref<const Json::object_t&>()) {
        if (!first) out += ',';
        first = false;
        write_json_string(out, key);
        out += ':';
        write_json(out, member);
      }
      out += '}';
      break;
    }
    case Json::value_t::binary:
    case Json::value_t::discarded:
      invariant_failed("serializing the QUV parse output cannot fail");
  }
}

std::string to_json_text(const Json& value) {
  std::string out;
  write_json(out, value);
  return out;
}

std::string to_json_text(const ParseOutput& output) {
  std::string out;
  out.reserve(256);
  out += "{\"irVersion\":";
  write_json_string(out, output.irVersion);
  out += ",\"syntaxVersion\":";
  write_json_string(out, output.syntaxVersion);
  const ParserCapabilities& c = output.capabilities;
  out += ",\"capabilities\":{\"quv\":";
  write_bool(out, c.quv);
  out += ",\"commonMark\":";
  write_bool(out, c.commonMark);
  out += ",\"gfm\":";
  write_bool(out, c.gfm);
  out += ",\"frontMatter\":";
  write_bool(out, c.frontMatter);
  out += ",\"sourceSpans\":";
  write_bool(out, c.sourceSpans);
  out += "},\"document\":";
  write_document(out, output.document);
  out += ",\"diagnostics\":[";
  for (size_t i = 0; i < output.diagnostics.size(); ++i) {
    if (i) out += ',';
    write_diagnostic(out, output.diagnostics[i]);
  }
  out += "]}";
  return out;
}

}  // namespace quv
