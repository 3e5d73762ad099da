// Searches of a range of positions for the first at which a predicate turns
// false: `below(p)` must be true on a prefix of the range and false on the
// rest. Each search reads the positions in its own pattern, for the place of
// the answer it expects: anywhere (bisect), near a guess (firstNotBelowNear),
// after the answer to the query before in a merge of sorted queries with a
// sorted list (gallopFrom, leapFrom). Internal to the evaluation.
#pragma once

#include <algorithm>
#include <cstddef>

namespace jbmcheck {

// The first position of [lo, hi) at which `below` turns false, or hi. It
// branches on each read: the processor runs ahead into the half it guesses
// and so starts the next reads early, which measured faster than a search
// without branches both within the caches and beyond them.
template <typename Below>
std::size_t bisect(std::size_t lo, std::size_t hi, Below below) {
  while (lo < hi) {
    const std::size_t middle = lo + (hi - lo) / 2;
    if (below(middle)) {
      lo = middle + 1;
    } else {
      hi = middle;
    }
  }
  return lo;
}

// The farthest step of a search near a guess (see firstNotBelowNear): the
// steps reach 15 places out, past the usual bursts of lost or late packets
// that make a frame miss the place after its predecessor's match.
inline constexpr std::size_t kMaxGallopStep = 8;

// Writes to `answer` the first position of [0, n) at which `below` turns
// false, or n when it never does, and returns true, when the answer lies near
// `hint` (any value); returns false when it does not. The answer is looked for
// in steps that double outward from the hint, up to kMaxGallopStep: a few
// reads when the hint is right or close, all of them near the hint.
template <typename Below>
bool firstNotBelowNear(std::size_t n, Below below, std::size_t hint, std::size_t& answer) {
  if (n == 0) {
    answer = 0;
    return true;
  }
  hint = std::min(hint, n - 1);
  // The answer lies in [lo, hi]: every position before lo is below, and hi is
  // n or a position that is not.
  std::size_t lo = 0;
  std::size_t hi = n;
  if (!below(hint)) {
    hi = hint;
    for (std::size_t step = 1; step <= kMaxGallopStep && hi > 0; step *= 2) {
      const std::size_t probe = hi > step ? hi - step : 0;
      if (below(probe)) {
        lo = probe + 1;
        break;
      }
      hi = probe;
    }
  } else {
    lo = hint + 1;  // the hint and every position before it are below
    for (std::size_t step = 1; step <= kMaxGallopStep && lo < n; step *= 2) {
      const std::size_t probe = std::min(n - 1, lo + step - 1);
      if (!below(probe)) {
        hi = probe;
        break;
      }
      lo = probe + 1;
    }
  }
  if (hi - lo > kMaxGallopStep) return false;
  answer = bisect(lo, hi, below);
  return true;
}

// The first position of [lo, n) at which `below` turns false, or n. The steps
// double from lo, so that a merge of sorted queries with a sorted list, each
// query searched from the answer to the one before, reads the list once in
// order when the queries are dense, and costs the logarithm of the distance
// between two answers when they are not.
template <typename Below>
std::size_t gallopFrom(std::size_t lo, std::size_t n, Below below) {
  if (lo >= n || !below(lo)) return lo;
  for (std::size_t step = 1;; step *= 2) {
    // Every position up to lo is below.
    if (step >= n - lo) return bisect(lo + 1, n, below);
    if (!below(lo + step)) return bisect(lo + 1, lo + step, below);
    lo += step;
  }
}

// The places that leapFrom looks at all at once.
inline constexpr std::size_t kLeap = 8;

// gallopFrom for merges of dense queries, whose answers are mostly a few
// places apart: the next kLeap places are looked at all at once, the answer
// being the number of those below, without a branch on each; only when all of
// them are below does the search gallop on.
// REQUIRES: lo <= n.
template <typename Below>
std::size_t leapFrom(std::size_t lo, std::size_t n, Below below) {
  if (n - lo < kLeap) return bisect(lo, n, below);
  std::size_t count = 0;
  for (std::size_t i = 0; i < kLeap; ++i) count += below(lo + i) ? 1 : 0;
  return count < kLeap ? lo + count : gallopFrom(lo + kLeap, n, below);
}

}  // namespace jbmcheck
