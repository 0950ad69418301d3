// Internal invariants: conditions that no input can break. A broken one throws
// InternalFailure carrying the invariant's text; the C boundary reports it on standard error
// and ends the process, the Python boundary turns it into the module's internal-failure
// exception.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace quv {

class InternalFailure : public std::logic_error {
 public:
  explicit InternalFailure(std::string_view text) : std::logic_error(std::string(text)) {}
};

[[noreturn]] inline void invariant_failed(std::string_view text) { throw InternalFailure(text); }

inline void expect(bool condition, std::string_view text) {
  if (!condition) invariant_failed(text);
}

}  // namespace quv
