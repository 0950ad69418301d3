// Autolink literals found in finished text: the www., http(s):// and email literals that the
// inline tokenizer does not take because of what stands before them (an unclosed "[", an
// ideographic space, a character reference, the start of a text after other inlines). The
// reference finds these with a pass over its text nodes; the rules below are that pass's:
//   url:   (https?://|www(?=\.)) [-.\w]+ [^ \t\r\n]*   with trailing punctuation split off
//   email: [-.\w+]+ @ [-\w]+(\.[-\w]+)+
// a url only after whitespace, punctuation or the start of the text.
#include <algorithm>

#include "inline_common.h"

namespace markdown::detail {
namespace {

bool is_word(unsigned char c) { return is_ascii_alnum(c) || c == '_'; }
bool is_domain_char(unsigned char c) { return is_word(c) || c == '-' || c == '.'; }

// Whether a literal may start at `p`: at the start, or after whitespace or punctuation.
bool starts_after_boundary(std::string_view value, size_t p) {
  if (p == 0) return true;
  char32_t before = code_point_before(value, p);
  return is_unicode_whitespace(before) || is_unicode_punctuation(before);
}

// A domain's last two dot-separated parts must hold a letter or digit and no underscore.
bool is_valid_part(std::string_view part) {
  if (part.empty()) return true;
  return part.find('_') == npos && std::any_of(part.begin(), part.end(), [](char c) { return is_ascii_alnum(c); });
}

bool is_correct_domain(std::string_view domain) {
  size_t last_dot = domain.rfind('.');
  if (last_dot == npos) return false;
  size_t before = last_dot == 0 ? npos : domain.rfind('.', last_dot - 1);
  size_t second_start = before == npos ? 0 : before + 1;
  return is_valid_part(domain.substr(last_dot + 1)) &&
         is_valid_part(domain.substr(second_start, last_dot - second_start));
}

// The length of the url once trailing punctuation is split off; closing parentheses stay
// while the url has more opening ones.
size_t url_length_without_trail(std::string_view url) {
  size_t end = url.size();
  while (end > 0 && std::string_view("!\"&'),.:;<>?]}").find(url[end - 1]) != npos) --end;
  std::string_view kept = url.substr(0, end);
  std::string_view trail = url.substr(end);
  size_t open = static_cast<size_t>(std::count(kept.begin(), kept.end(), '('));
  size_t close = static_cast<size_t>(std::count(kept.begin(), kept.end(), ')'));
  size_t paren = trail.find(')');
  while (paren != npos && open > close) {
    end += paren + 1;
    trail = url.substr(end);
    paren = trail.find(')');
    ++close;
  }
  return end;
}

struct Piece {
  size_t from, to;
  bool link;
  std::string url;
};

bool starts_with_ignoring_case(std::string_view value, size_t p, std::string_view word) {
  if (value.size() - p < word.size()) return false;
  for (size_t k = 0; k < word.size(); ++k) {
    if ((value[p + k] | 0x20) != word[k]) return false;
  }
  return true;
}

// The url pass over one text: pieces of text and links, in order.
std::vector<Piece> find_urls(std::string_view value) {
  std::vector<Piece> pieces;
  size_t text_from = 0;
  // The domain run and path end of the last candidate, shared by candidates inside them.
  size_t run_end_from = npos, run_end = 0, path_end_from = npos, path_end = 0;
  for (size_t i = 0; i < value.size(); ++i) {
    char c = static_cast<char>(value[i] | 0x20);
    if (c != 'h' && c != 'w') continue;
    size_t protocol = 0;
    bool www = false;
    if (c == 'h') {
      if (starts_with_ignoring_case(value, i, "https://")) {
        protocol = 8;
      } else if (starts_with_ignoring_case(value, i, "http://")) {
        protocol = 7;
      }
    } else if (starts_with_ignoring_case(value, i, "www.")) {
      protocol = 3;
      www = true;
    }
    if (protocol == 0) continue;
    size_t domain_from = i + protocol;
    if (domain_from >= value.size() || !is_domain_char(value[domain_from])) continue;
    if (!starts_after_boundary(value, i)) continue;
    if (run_end_from == npos || domain_from < run_end_from || domain_from > run_end) {
      run_end_from = domain_from;
      run_end = domain_from;
      while (run_end < value.size() && is_domain_char(value[run_end])) ++run_end;
    }
    size_t domain_end = run_end;
    if (path_end_from == npos || domain_end < path_end_from || domain_end > path_end) {
      path_end_from = domain_end;
      path_end = domain_end;
      while (path_end < value.size() && std::string_view(" \t\r\n").find(value[path_end]) == npos) ++path_end;
    }
    size_t match_end = path_end;
    std::string_view domain = value.substr(www ? i : domain_from, domain_end - (www ? i : domain_from));
    if (!is_correct_domain(domain)) continue;
    size_t url_from = www ? i : domain_from;
    size_t kept = url_length_without_trail(value.substr(url_from, match_end - url_from));
    if (kept == 0) continue;
    if (i > text_from) pieces.push_back({text_from, i, false, {}});
    std::string url = www ? "http://" : "";
    url += value.substr(i, url_from + kept - i);
    pieces.push_back({i, url_from + kept, true, std::move(url)});
    // The punctuation split off the url starts the text that follows it.
    text_from = url_from + kept;
    i = match_end - 1;
  }
  if (text_from < value.size()) pieces.push_back({text_from, value.size(), false, {}});
  return pieces;
}

// The email pass over one text piece [from, to) of `value`, appending pieces.
void find_emails(std::string_view value, size_t from, size_t to, std::vector<Piece>& out) {
  std::string_view segment = value.substr(from, to - from);
  size_t text_from = 0;
  size_t search_from = 0;
  for (size_t at = segment.find('@'); at != npos; at = segment.find('@', at + 1)) {
    size_t local = at;
    while (local > search_from && (is_domain_char(segment[local - 1]) || segment[local - 1] == '+')) --local;
    if (local == at) continue;
    // Domain: a label, then one or more ".label".
    size_t end = at + 1;
    while (end < segment.size() && (is_word(segment[end]) || segment[end] == '-')) ++end;
    if (end == at + 1) continue;
    size_t labels = 0;
    while (end + 1 < segment.size() && segment[end] == '.' && (is_word(segment[end + 1]) || segment[end + 1] == '-')) {
      ++end;
      while (end < segment.size() && (is_word(segment[end]) || segment[end] == '-')) ++end;
      ++labels;
    }
    if (labels == 0) continue;
    unsigned char last = segment[end - 1];
    if (last == '-' || last == '_' || is_ascii_digit(last)) continue;
    // Unlike a url, an email needs nothing particular before it.
    size_t start = local;
    if (start > text_from) out.push_back({from + text_from, from + start, false, {}});
    out.push_back({from + start, from + end, true, "mailto:" + std::string(segment.substr(start, end - start))});
    text_from = search_from = end;
    at = end - 1;
  }
  if (text_from < segment.size()) out.push_back({from + text_from, to, false, {}});
}

}  // namespace

std::vector<LiteralLink> find_literal_autolinks(std::string_view value) {
  std::vector<LiteralLink> links;
  // A url literal begins "www.", "http://" or "https://" in any case: found from its "." or
  // ":", which few bytes of a text are.
  bool maybe_url = false;
  for (size_t i = value.find('.', 3); i != npos && !maybe_url; i = value.find('.', i + 1))
    maybe_url = starts_with_ignoring_case(value, i - 3, "www.");
  for (size_t i = value.find(':', 3); i != npos && !maybe_url; i = value.find(':', i + 1)) {
    maybe_url = value.substr(i + 1, 2) == "//" &&
                ((i >= 4 && starts_with_ignoring_case(value, i - 4, "http")) ||
                 (i >= 5 && starts_with_ignoring_case(value, i - 5, "https")));
  }
  bool maybe_email = value.find('@') != npos;
  if (!maybe_url && !maybe_email) return links;
  std::vector<Piece> pieces = maybe_url ? find_urls(value) : std::vector<Piece>{{0, value.size(), false, {}}};
  std::vector<Piece> all;
  for (Piece& piece : pieces) {
    if (piece.link || !maybe_email) {
      all.push_back(std::move(piece));
    } else {
      find_emails(value, piece.from, piece.to, all);
    }
  }
  // Text pieces are separate text nodes: a boundary between two of them is kept too.
  for (Piece& piece : all) links.push_back({piece.from, piece.to, piece.link, std::move(piece.url)});
  if (links.size() == 1 && !links[0].link) links.clear();
  return links;
}

}  // namespace markdown::detail
