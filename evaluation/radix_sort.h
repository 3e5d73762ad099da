// The radix sort of the evaluation's long lists: the keys of the netSim index
// and of the frames that miss their guess (netsim_index.cpp), and the delay
// lists (delay_criterion.cpp). Internal to the evaluation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

namespace jbmcheck {

// The sorts go by digits of 10 bits, least significant first. Wider digits
// mean fewer passes, but each pass then writes to more places at once than
// the caches keep at hand. For the 16-byte key records of the netSim index,
// digits of 8 or 11 bits were slower at every length; for its 8-byte records
// of timestamps and indices, 11 bits (three passes over 32 bits instead of
// four) were faster up to 500,000 records and slower at 10^6; for the delay
// lists, three passes of 10 bits over the top 30 bits of their range took
// 0.74 to 0.96 times as long as three of 11 bits over the top 33, for 10^5 to
// 4.3 x 10^6 values over a few octaves (bench/README.md).
inline constexpr unsigned kRadixDigitBits = 10;
inline constexpr std::size_t kRadixDigitValues = std::size_t{1} << kRadixDigitBits;

// The digits that a number of `bits` bits takes.
constexpr unsigned radixDigitsFor(unsigned bits) {
  return (bits + kRadixDigitBits - 1) / kRadixDigitBits;
}

// Digit `digit` of `number`, digit 0 the least significant.
inline std::size_t radixDigit(std::uint64_t number, unsigned digit) {
  return static_cast<std::size_t>(number >> (digit * kRadixDigitBits)) & (kRadixDigitValues - 1);
}

// radixSort with counts of type Count, which must hold n.
template <unsigned kDigits, typename Count, typename Record, typename DigitOf>
Record* radixSortCounting(Record* records, Record* scratch, std::size_t n, DigitOf digitOf) {
  static_assert(std::is_trivially_copyable_v<Record>);
  std::vector<Count> counts(kDigits * kRadixDigitValues, 0);
  // Each record is read into a copy of its own, which the writes of the
  // counts and of the passes cannot touch: read in place, it would be read
  // again after each of them.
  Record record;
  for (std::size_t i = 0; i < n; ++i) {
    std::memcpy(&record, records + i, sizeof(Record));
    for (unsigned d = 0; d < kDigits; ++d) ++counts[d * kRadixDigitValues + digitOf(record, d)];
  }
  Record* from = records;
  Record* to = scratch;
  for (unsigned d = 0; d < kDigits; ++d) {
    Count* const next = &counts[d * kRadixDigitValues];
    if (next[digitOf(from[0], d)] == n) continue;
    Count sum = 0;
    for (std::size_t value = 0; value < kRadixDigitValues; ++value) {
      const Count count = next[value];
      next[value] = sum;
      sum += count;
    }
    for (std::size_t i = 0; i < n; ++i) {
      std::memcpy(&record, from + i, sizeof(Record));
      std::memcpy(to + next[digitOf(record, d)]++, &record, sizeof(Record));
    }
    std::swap(from, to);
  }
  return from;
}

// Sorts the `n` records at `records` by the number whose kDigits digits
// digitOf(record, d) gives, digit 0 the least significant, with a least
// significant digit radix sort: stable, so that records that tie keep their
// order, and linear in the number of records whatever their values are. A
// digit that all records share takes no pass. The passes move the records back
// and forth between `records` and `scratch` (room for n records); returns the
// one that holds the sorted records.
// The number of digits is fixed, so that the count of each record's digits is
// one unrolled run of additions, and `digitOf` is best a function object
// rather than a function's address, which the loops would call. The counts
// are of 32 bits wherever they hold n: the tables of the eight digits of an
// 80-bit key then take 32 KB, which the processor's first cache holds; with
// counts of 64 bits a sort of 10,000 such keys took 15 percent longer. The
// records are moved as bytes, so that a record arrives with the bits it had
// whatever they are (the delay sort keeps its keys in doubles).
template <unsigned kDigits, typename Record, typename DigitOf>
Record* radixSort(Record* records, Record* scratch, std::size_t n, DigitOf digitOf) {
  if (n < 2) return records;
  if (n <= std::numeric_limits<std::uint32_t>::max()) {
    return radixSortCounting<kDigits, std::uint32_t>(records, scratch, n, digitOf);
  }
  return radixSortCounting<kDigits, std::size_t>(records, scratch, n, digitOf);
}

// radixSort of a whole vector, with scratch of its own: `records` ends up
// sorted.
template <unsigned kDigits, typename Record, typename DigitOf>
void radixSort(std::vector<Record>& records, DigitOf digitOf) {
  if (records.size() < 2) return;
  std::vector<Record> scratch(records.size());
  if (radixSort<kDigits>(records.data(), scratch.data(), records.size(), digitOf) ==
      scratch.data()) {
    records.swap(scratch);
  }
}

}  // namespace jbmcheck
