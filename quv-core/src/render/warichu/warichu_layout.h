// The warichu layout engine: the content of one warichu (a list of inline IR nodes) cut into
// fragments, each a two-line block that sits inline in the text.
//
// Widths count half-width units: a grapheme cluster is narrow (1) or wide (2). A fragment
// holds at most twice its line capacity before kinsoku moves its end; its two lines are split
// at an allowed boundary as evenly as possible. Hard breaks end a fragment early. The engine
// never fails, keeps no state and works on copies of the nodes it is given.
#pragma once

#include "ir/ir.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quv {

// Line capacities in half-width units; 0 is used as 1.
struct WarichuOptions {
  uint64_t firstCapacity = 0;         // the first fragment of the layout
  uint64_t continuationCapacity = 0;  // every later fragment
};

// Where one character or node of a line came from.
struct WarichuSource {
  // Child indexes from the given list down to the node: the index in the list, then the
  // index within each enclosing wrapper's "children".
  std::vector<uint64_t> path;
  // Byte range within the node's visible text (a character's range in a text "value").
  uint64_t startUtf8 = 0;
  uint64_t endUtf8 = 0;
  // Index of the unit holding this source in the layout's unit list (hard breaks counted).
  uint64_t group = 0;
};

struct WarichuFragment {
  std::array<Json::array_t, 2> lines;                  // first and second line
  std::array<std::vector<WarichuSource>, 2> sources;
  std::array<std::string, 2> html;
  std::array<uint64_t, 2> widths{};
  bool overflow = false;        // the wider line exceeds the fragment's capacity
  bool hardBreakAfter = false;  // a hard break follows the fragment
};

// Lays out `nodes` (normally the "children" of a warichu node).
std::vector<WarichuFragment> layout_warichu_with_options(std::span<const Json> nodes,
                                                         const WarichuOptions& options);

namespace warichu {

// What a layout gives besides its lines' nodes, widths and breaks: everything, or nothing more
// (the fragments' "html" and "sources" left empty), for a caller that renders the lines'
// nodes itself.
enum class LayoutDetail { Full, NodesOnly };

// `layout_warichu_with_options`, with the fragments' `detail`.
std::vector<WarichuFragment> layout(std::span<const Json> nodes, const WarichuOptions& options,
                                    LayoutDetail detail);

// One indivisible piece of the note.
struct Unit {
  Json::array_t nodes;                 // the piece, re-wrapped in copies of its wrappers
  std::vector<WarichuSource> sources;  // one per character or node it was built from
  std::string text;                    // visible text
  uint64_t weight = 0;
  bool is_text = false;   // from a "text" node
  bool is_break = false;  // a hard break
};

// Appends the units of `nodes` to `out`: wrappers (em, kern, link, strong, delete, emphasis)
// are opened, comments skipped, text cut into one unit per character, every other node one
// atomic unit. `wrappers` are the enclosing wrapper nodes, outermost first; `path` the index
// path of the list. The units have no sources with NodesOnly.
void units(std::span<const Json> nodes, std::vector<const Json*>& wrappers,
           std::vector<uint64_t>& path, LayoutDetail detail, std::vector<Unit>& out);

// The visible text of a node: ruby its base, image its alt, comments nothing, any other node
// its string "value", else the visible texts of its children.
std::string visible(const Json& node);

// Width in half-width units: per grapheme cluster 2 when it holds a character above U+007F
// outside the halfwidth forms U+FF61 to U+FF9F, else 1.
uint64_t weight(std::string_view text);

// The node with comment nodes removed from its "children" at every depth.
Json without_comments(const Json& node);

// Cuts one run of units (no hard breaks inside) into fragments appended to `fragments`, the
// fragment list of the whole layout. The units' nodes are moved into the fragments.
void emit_run(std::span<Unit> units, const WarichuOptions& options, LayoutDetail detail,
              std::vector<WarichuFragment>& fragments);

// The HTML of one line; a warichu nested in it keeps the size of the line.
std::string render_units(std::span<const Unit> units);

}  // namespace warichu
}  // namespace quv
