#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "evaluation/radix_sort.h"

namespace jbmcheck {
namespace {

// A 32-bit value and the place it came from, as the sorts of the netSim index
// move them.
struct Record {
  std::uint32_t value = 0;
  std::uint32_t place = 0;
};

std::vector<Record> recordsOf(const std::vector<std::uint32_t>& values) {
  std::vector<Record> records;
  for (const std::uint32_t value : values) {
    records.push_back({value, static_cast<std::uint32_t>(records.size())});
  }
  return records;
}

// The straightforward sort: stable, by the low `bits` bits of the value.
std::vector<Record> stableSortedByLowBits(std::vector<Record> records, unsigned bits) {
  const std::uint64_t mask = (std::uint64_t{1} << bits) - 1;
  std::stable_sort(records.begin(), records.end(), [mask](const Record& a, const Record& b) {
    return (a.value & mask) < (b.value & mask);
  });
  return records;
}

// Whether two lists hold the same records in the same order; a message naming
// the first difference otherwise.
std::string differenceOf(const std::vector<Record>& got, const std::vector<Record>& expected) {
  if (got.size() != expected.size()) return "sizes differ";
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (got[i].value != expected[i].value || got[i].place != expected[i].place) {
      return "first difference at " + std::to_string(i) + ": value " +
             std::to_string(got[i].value) + " from " + std::to_string(got[i].place) +
             ", expected " + std::to_string(expected[i].value) + " from " +
             std::to_string(expected[i].place);
    }
  }
  return "";
}

// Lists of values of many shapes: at random over all 32 bits, from a few
// values (long runs of ties), with a digit all share (a pass left out), in
// order, in reverse, and only the top digit varying; of lengths around the
// passes' edges.
TEST(RadixSort, SortsLikeAStableSortOnGeneratedLists) {
  std::mt19937_64 rng(0x5EED0006);
  const std::function<std::uint32_t(std::size_t)> shapes[] = {
      [&](std::size_t) { return static_cast<std::uint32_t>(rng()); },
      [&](std::size_t) { return static_cast<std::uint32_t>(rng() % 5) * 0x01010101u; },
      [&](std::size_t) { return static_cast<std::uint32_t>(rng()) & 0xFFF003FFu; },
      [&](std::size_t i) { return static_cast<std::uint32_t>(i * 3); },
      [&](std::size_t i) { return 0xFFFFFFFFu - static_cast<std::uint32_t>(i); },
      [&](std::size_t) { return static_cast<std::uint32_t>(rng() % 4) << 30; },
      [&](std::size_t) { return 7u; },
  };
  for (std::size_t shape = 0; shape < std::size(shapes); ++shape) {
    for (const std::size_t size : {0, 1, 2, 3, 127, 1024, 1025, 20000}) {
      std::vector<std::uint32_t> values;
      for (std::size_t i = 0; i < size; ++i) values.push_back(shapes[shape](i));
      const std::vector<Record> input = recordsOf(values);
      const std::string label = "shape " + std::to_string(shape) + ", " + std::to_string(size);

      // All four digits of the value, and only the lower two.
      std::vector<Record> sorted = input;
      radixSort<radixDigitsFor(32)>(
          sorted, [](const Record& r, unsigned d) { return radixDigit(r.value, d); });
      EXPECT_EQ(differenceOf(sorted, stableSortedByLowBits(input, 32)), "") << label;
      std::vector<Record> low = input;
      radixSort<2>(low, [](const Record& r, unsigned d) { return radixDigit(r.value, d); });
      EXPECT_EQ(differenceOf(low, stableSortedByLowBits(input, 2 * kRadixDigitBits)), "")
          << label << ", two digits";
    }
  }
}

// The sort into a buffer of the caller's: the records end up in one of the
// two, which the sort names, and the other holds what the last pass left.
TEST(RadixSort, ReturnsTheBufferThatHoldsTheSortedRecords) {
  const struct {
    const char* label;
    std::vector<std::uint32_t> values;
  } cases[] = {
      {"no record", {}},
      {"one record", {5}},
      {"every digit shared: no pass", {9, 9, 9}},
      {"one digit differs: one pass", {3, 1, 2}},
      {"two digits differ: two passes", {3 << 10, 1, 2 << 10}},
  };
  for (const auto& c : cases) {
    std::vector<Record> records = recordsOf(c.values);
    std::vector<Record> scratch(records.size());
    const std::vector<Record> expected = stableSortedByLowBits(records, 32);
    const Record* const sorted =
        radixSort<4>(records.data(), scratch.data(), records.size(),
                     [](const Record& r, unsigned d) { return radixDigit(r.value, d); });
    ASSERT_TRUE(sorted == records.data() || sorted == scratch.data()) << c.label;
    const std::vector<Record> got(sorted, sorted + records.size());
    EXPECT_EQ(differenceOf(got, expected), "") << c.label;
  }
  std::vector<Record> twoPasses = recordsOf({3 << 10, 1, 2 << 10});
  std::vector<Record> scratch(twoPasses.size());
  EXPECT_EQ(radixSort<4>(twoPasses.data(), scratch.data(), twoPasses.size(),
                         [](const Record& r, unsigned d) { return radixDigit(r.value, d); }),
            twoPasses.data())
      << "after two passes the records are back where they started";
}

// The delay sort keeps 64-bit keys in doubles: whatever bits a key has,
// those of a NaN that signals included, it arrives with them.
TEST(RadixSort, MovesRecordsAsBytes) {
  std::mt19937_64 rng(0x5EED0007);
  std::vector<std::uint64_t> keys;
  for (int i = 0; i < 3000; ++i) {
    const std::uint64_t special[] = {0x7FF0000000000001u, 0xFFF0000000000001u, 0x7FF8000000000000u,
                                     0x8000000000000000u, 0};
    keys.push_back(i % 3 == 0 ? special[rng() % std::size(special)] : rng());
  }
  std::vector<double> values(keys.size());
  std::memcpy(values.data(), keys.data(), keys.size() * sizeof(double));
  std::vector<double> scratch(values.size());
  const auto bitsOf = [](const double& at) {
    std::uint64_t bits;
    std::memcpy(&bits, &at, sizeof bits);
    return bits;
  };
  const double* const sorted = radixSort<radixDigitsFor(64)>(
      values.data(), scratch.data(), values.size(),
      [&](const double& at, unsigned d) { return radixDigit(bitsOf(at), d); });
  std::vector<std::uint64_t> got(keys.size());
  std::memcpy(got.data(), sorted, got.size() * sizeof(double));
  std::sort(keys.begin(), keys.end());
  EXPECT_TRUE(got == keys);
}

}  // namespace
}  // namespace jbmcheck
