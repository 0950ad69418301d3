#include "operations.h"

#include "export/docx/docx_package.h"
#include "export/epub_writer.h"
#include "export/publication_profile/publication_profile.h"
#include "ir/json_writer.h"
#include "parse/parse_driver.h"
#include "parse/parse_output.h"
#include "render/html_renderer.h"
#include "render/quv_serializer.h"
#include "render/text_format_renderer.h"
#include "render/text_renderer.h"
#include "render/warichu/warichu_json.h"

namespace quv {

namespace {

// The document that every renderer and writer but the serializer reads: comment nodes
// removed, the text nodes they separated merged.
Document filtered_document(std::string_view source) {
  return parse_document_without_provenance(source, nullptr, false);
}

// Runs `render` on `document`, then hands the document's tree to the operation's arena
// instead of destroying it node by node.
template <class Render>
auto rendered(Document document, Render&& render) {
  auto out = render(std::as_const(document));
  release(document.children);
  return out;
}

Result<std::string> with_default_profile(const Document& document, auto&& write) {
  Result<ResolvedExportProfile> profile = default_profile_for_document(document);
  if (!profile) return Error{profile.error()};
  return write(document, *profile);
}

}  // namespace

// Every operation keeps its JSON values in an arena of its own (ir/json_arena.h).

std::string parse_json(std::string_view source) { return parse_json_with_options(source, false); }

std::string parse_json_with_options(std::string_view source, bool include_comments) {
  TextBlocks text;
  {
    const JsonArenaScope arena;
    ParseOutput output = parse_output_with_options(source, include_comments);
    text = to_json_blocks(output);
    release(output.document.children);
  }
  // Joined once the arena has taken the tree back: the text's blocks and its joined copy
  // stand side by side, but not beside the tree as well.
  return std::move(text).joined();
}

std::string render_html(std::string_view source) {
  const JsonArenaScope arena;
  return rendered(filtered_document(source), [](const Document& document) { return render_html_document(document); });
}

std::string render_text(std::string_view source) {
  const JsonArenaScope arena;
  return rendered(filtered_document(source), [](const Document& document) { return render_text_document(document); });
}

std::string serialize_quv(std::string_view source) {
  const JsonArenaScope arena;
  return rendered(parse_document_without_provenance(source),
                  [](const Document& document) { return serialize_quv_document(document); });
}

std::string render_text_format(std::string_view source, TextFormat format, std::string_view indent_prefix) {
  const JsonArenaScope arena;
  return rendered(filtered_document(source), [&](const Document& document) {
    return render_text_format_document(document, format, indent_prefix);
  });
}

Result<std::string> render_epub(std::string_view source) {
  const JsonArenaScope arena;
  return rendered(filtered_document(source), [](const Document& document) {
    return with_default_profile(document, [](const Document& d, const ResolvedExportProfile& profile) {
      return render_epub_document_with_profile(d, profile, nullptr);
    });
  });
}

Result<std::string> render_docx(std::string_view source) {
  const JsonArenaScope arena;
  return rendered(filtered_document(source), [](const Document& document) {
    return with_default_profile(document, [](const Document& d, const ResolvedExportProfile& profile) {
      return render_docx_document_with_profile(d, profile);
    });
  });
}

Result<std::string> layout_warichu_json(std::string_view nodes, std::string_view options) {
  const JsonArenaScope arena;
  return layout_warichu_options_json(nodes, options);
}

}  // namespace quv
