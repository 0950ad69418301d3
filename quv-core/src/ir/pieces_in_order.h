// A text made of pieces in order, the pieces made on worker threads beside the calling one:
// for the outputs of large documents, whose top-level nodes are written one run at a time.
#pragma once

#include "ir/node.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <exception>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace quv {

// Whether `done` is set now or within a short wait (a millisecond, more than a run or a batch
// takes to make, less than a worker that the system stops runs late). The thread keeps the
// processor meanwhile: given away on a loaded machine, it might not come back for a long while.
inline bool finished_soon(const std::atomic<bool>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(1000);
  while (!done.load(std::memory_order_acquire))
    if (std::chrono::steady_clock::now() >= until) return done.load(std::memory_order_acquire);
  return true;
}

// Makes `count` pieces of a text in order with up to `most_workers` worker threads (fewer on
// a machine with fewer cores). Workers take the pieces in order and make each into a `Text` of
// its own (a string, or any text that can be moved and made empty) with `make(k, text)`; the
// calling thread goes through the pieces in order, making a piece itself with `make_here(k)`,
// straight where the text goes, when no worker has taken it yet, and otherwise handing the
// worker's text to `pass(k, text)`. While a worker is still on the piece it has got to, the
// calling thread makes later untaken pieces with `make`, as a worker would. A piece whose
// worker is still on it after that and a short wait is made again with `make_here(k)`: a
// worker that the system does not run for a while (a loaded machine) holds up the calling
// thread a millisecond at most. So the text is the one the calling thread alone would make. No
// piece is made more than a few ahead of the calling thread, so the texts waiting to be passed
// on stay a few pieces long. A piece for which `here_only(k)` holds is made by the calling
// thread alone, with `make_here(k)`: one that takes longer than the short wait would be made
// twice. A failure is thrown on the calling thread once every worker has ended.
template <class Text = std::string, class Make, class MakeHere, class Pass, class HereOnly>
void make_pieces_in_order(size_t count, unsigned most_workers, Make&& make, MakeHere&& make_here, Pass&& pass,
                          HereOnly&& here_only) {
  struct Piece {
    Text text;
    std::exception_ptr failure;
    std::atomic<bool> done{false};
    // The two ends of a piece made by `make`: the thread that made it, once done, and the
    // calling thread, once through with it. The later of the two gives the text back, so a
    // text that the calling thread made again itself goes when its worker ends, not with the
    // pieces at the end of the call.
    std::atomic<unsigned> ends{0};
  };
  auto end_piece = [](Piece& piece) {
    if (piece.ends.fetch_add(1, std::memory_order_acq_rel) == 1) {
      [[maybe_unused]] const Text gone(std::move(piece.text));  // moved out: assigning keeps the buffer
    }
  };
  const std::unique_ptr<Piece[]> pieces(new Piece[count]);
  std::atomic<size_t> next{0};
  std::atomic<size_t> passed{0};  // pieces the calling thread has gone through
  const unsigned cores = std::thread::hardware_concurrency();
  const unsigned wanted = cores < 2 ? 0 : std::min(cores - 1, most_workers);
  const size_t ahead = 2 * (size_t{wanted} + 1);
  auto make_taken = [&](size_t k) {
    Piece& piece = pieces[k];
    try {
      make(k, piece.text);
    } catch (...) {
      piece.failure = std::current_exception();
    }
    piece.done.store(true, std::memory_order_release);
    piece.done.notify_one();
    end_piece(piece);
  };
  auto make_piece = [&](size_t k) {
    for (size_t seen = passed.load(std::memory_order_acquire); k >= seen + ahead; seen = passed.load(std::memory_order_acquire))
      passed.wait(seen, std::memory_order_acquire);
    make_taken(k);
  };
  std::vector<std::thread> workers;
  workers.reserve(wanted);
  for (unsigned w = 0; w < wanted; ++w) {
    try {
      workers.emplace_back([&] {
        for (size_t k = next.fetch_add(1); k < count; k = next.fetch_add(1))
          if (!here_only(k)) make_piece(k);
      });
    } catch (...) {
      break;  // the calling thread makes the pieces no worker takes
    }
  }
  std::exception_ptr failure;
  for (size_t k = 0; k < count; ++k) {
    size_t untaken = k;
    bool here = here_only(k) || next.compare_exchange_strong(untaken, k + 1);
    Piece& piece = pieces[k];
    if (!here) {
      // While a worker is on piece k, this thread makes the pieces after it that no worker
      // has taken yet (within the workers' window), as a worker would, instead of waiting.
      while (!piece.done.load(std::memory_order_acquire)) {
        size_t later = next.load();
        if (later >= count || later >= k + ahead) break;
        if (next.compare_exchange_weak(later, later + 1) && !here_only(later)) make_taken(later);
      }
      here = !finished_soon(piece.done);
      if (!here && piece.failure && !failure) failure = piece.failure;
    }
    if (!failure) {
      try {
        if (here) make_here(k);
        else pass(k, std::move(piece.text));
      } catch (...) {
        failure = std::current_exception();
      }
    }
    // The piece's text goes now if its worker is done, else when the worker ends it.
    end_piece(piece);
    passed.store(k + 1, std::memory_order_release);
    passed.notify_all();
  }
  for (std::thread& worker : workers) worker.join();
  if (failure) std::rethrow_exception(failure);
}

// Sources of at least this many bytes have the output of their top-level nodes made on worker
// threads, a run of nodes at a time; a document edited on a keystroke stays on one thread.
inline constexpr size_t PARALLEL_OUTPUT_BYTES = 256 * 1024;
inline constexpr unsigned MAX_OUTPUT_WORKERS = 3;
// A run holds up to this many nodes and, past its first node, up to this many bytes of their
// source, so that making it takes well under the short wait of make_pieces_in_order.
inline constexpr size_t NODES_PER_RUN = 64;
inline constexpr size_t RUN_SOURCE_BYTES = 64 * 1024;
// A node with at least this many bytes of source is a run of its own that the calling thread
// makes: a worker's making of it would be raced and the node made twice.
inline constexpr size_t HERE_ONLY_SOURCE_BYTES = 128 * 1024;
static_assert(HERE_ONLY_SOURCE_BYTES > RUN_SOURCE_BYTES);

// Where the runs of `count` items begin, and after the last one `count`: a run holds up to
// `most_items` items and, past its first, up to `most_bytes` bytes, item `i` weighing
// `bytes_of(i)`. So an item past `most_bytes` is a run of its own.
template <class BytesOf>
std::vector<size_t> run_starts(size_t count, size_t most_items, size_t most_bytes, BytesOf&& bytes_of) {
  std::vector<size_t> starts{0};
  size_t bytes = 0;
  for (size_t i = 0; i < count; ++i) {
    const size_t size = bytes_of(i);
    const size_t items = i - starts.back();
    if (items > 0 && (items == most_items || bytes + size > most_bytes)) {
      starts.push_back(i);
      bytes = 0;
    }
    bytes += size;
  }
  if (count > 0) starts.push_back(count);
  return starts;
}

// Where the runs of the top-level `nodes` begin, weighed by their source.
inline std::vector<size_t> node_run_starts(std::span<const Json> nodes) {
  return run_starts(nodes.size(), NODES_PER_RUN, RUN_SOURCE_BYTES,
                    [&](size_t i) { return source_bytes_of_run(nodes, i, i + 1); });
}

// The output of the top-level `nodes` of a source of `source_bytes` bytes, made in runs of
// nodes [from, to): for a small source all at once with `make_here(0, nodes.size())`, for a
// large one as `make_pieces_in_order` makes its pieces, each run a piece (`make(from, to, text)`
// on a worker, `make_here(from, to)` on the calling thread, `pass(from, to, text)` for a
// worker's text). A run's text is a `Text`, as for `make_pieces_in_order`.
template <class Text = std::string, class Make, class MakeHere, class Pass>
void make_node_runs(std::span<const Json> nodes, size_t source_bytes, Make&& make, MakeHere&& make_here, Pass&& pass) {
  const std::vector<size_t> starts = source_bytes < PARALLEL_OUTPUT_BYTES ? std::vector<size_t>{} : node_run_starts(nodes);
  if (starts.size() < 3) {  // fewer than two runs
    make_here(size_t{0}, nodes.size());
    return;
  }
  const size_t runs = starts.size() - 1;
  make_pieces_in_order<Text>(
      runs, MAX_OUTPUT_WORKERS, [&](size_t k, Text& text) { make(starts[k], starts[k + 1], text); },
      [&](size_t k) { make_here(starts[k], starts[k + 1]); },
      [&](size_t k, Text&& text) { pass(starts[k], starts[k + 1], std::move(text)); },
      [&](size_t k) {
        return starts[k + 1] - starts[k] == 1 && source_bytes_of_run(nodes, starts[k], starts[k + 1]) >= HERE_ONLY_SOURCE_BYTES;
      });
}

}  // namespace quv
