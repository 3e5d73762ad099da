#include "evaluation/evaluation.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace jbmcheck {

namespace {

constexpr std::uint32_t kEmptySlot = 0xFFFFFFFFu;

// Entries per block of the index maximum tree. A query scans at most two
// blocks linearly, so the block is small enough to stay cheap and large enough
// to keep the tree a small fraction of the list.
constexpr std::size_t kBlockSize = 64;

std::uint64_t mixBits(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9u;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBu;
  x ^= x >> 31;
  return x;
}

std::uint64_t hashKey(std::uint16_t rtpSeqNo, std::uint32_t rtpTs, std::int32_t rcvTime) {
  const std::uint64_t tsAndRcv =
      (static_cast<std::uint64_t>(rtpTs) << 32) | static_cast<std::uint32_t>(rcvTime);
  return mixBits(mixBits(tsAndRcv) ^ rtpSeqNo);
}

bool hasKey(const NetSimEntry& entry, std::uint16_t rtpSeqNo, std::uint32_t rtpTs,
            std::int32_t rcvTime) {
  return entry.rtpSeqNo == rtpSeqNo && entry.rtpTs == rtpTs && entry.rcvTime == rcvTime;
}

std::uint64_t powerOfTwoAtLeast(std::uint64_t n) {
  std::uint64_t size = 1;
  while (size < n) size <<= 1;
  return size;
}

// First block at or after `block` holding an index >= `threshold`, or
// blockCount when there is none.
std::uint64_t findFirstBlockAtLeast(const NetSimIndex& lookup, std::uint64_t block,
                                    std::uint64_t threshold) {
  if (block >= lookup.blockCount) return lookup.blockCount;
  const std::vector<std::uint32_t>& tree = lookup.blockMaxTree;
  std::uint64_t node = block + lookup.blockLeaves;
  while (tree[node] < threshold) {
    // Climb while the node closes its parent's range, then step to the range
    // right after it; climbing out of the root means no block qualifies.
    while ((node & 1u) != 0) node >>= 1;
    if (node == 0) return lookup.blockCount;
    ++node;
  }
  while (node < lookup.blockLeaves) {
    node <<= 1;
    if (tree[node] < threshold) ++node;
  }
  return std::min(node - lookup.blockLeaves, lookup.blockCount);
}

// First position at or after `start` whose index is >= `threshold`, or the
// list size when there is none.
std::size_t findFirstAtLeast(const std::vector<NetSimEntry>& netSim, const NetSimIndex& lookup,
                             std::size_t start, std::uint64_t threshold) {
  const std::size_t n = netSim.size();
  if (start >= n) return n;
  std::uint64_t block = start / kBlockSize;
  if (start % kBlockSize != 0) {
    // In a trace in index order the run ends within a few entries, so the
    // rest of the block is scanned before the tree is consulted.
    const std::size_t blockEnd = std::min(n, (start / kBlockSize + 1) * kBlockSize);
    for (std::size_t pos = start; pos < blockEnd; ++pos) {
      if (netSim[pos].index >= threshold) return pos;
    }
    ++block;
  }
  block = findFirstBlockAtLeast(lookup, block, threshold);
  if (block >= lookup.blockCount) return n;
  const std::size_t blockBegin = static_cast<std::size_t>(block) * kBlockSize;
  const std::size_t blockEnd = std::min(n, blockBegin + kBlockSize);
  for (std::size_t pos = std::max(start, blockBegin); pos < blockEnd; ++pos) {
    if (netSim[pos].index >= threshold) return pos;
  }
  return n;  // not reached: the block's maximum qualifies
}

}  // namespace

bool buildNetSimIndex(const std::vector<NetSimEntry>& netSim, NetSimIndex& lookup) {
  lookup = NetSimIndex{};
  const std::size_t n = netSim.size();
  if (n > kMaxIndexedNetSimEntries) {
    std::fprintf(stderr, "netSimTraceFile holds too many entries to be evaluated: %zu\n", n);
    return false;
  }

  const std::uint64_t slotCount = powerOfTwoAtLeast(2 * static_cast<std::uint64_t>(n));
  lookup.slots.assign(static_cast<std::size_t>(slotCount), kEmptySlot);
  lookup.slotMask = slotCount - 1;
  for (std::size_t pos = 0; pos < n; ++pos) {
    const NetSimEntry& entry = netSim[pos];
    std::uint64_t slot = hashKey(entry.rtpSeqNo, entry.rtpTs, entry.rcvTime) & lookup.slotMask;
    for (;;) {
      const std::uint32_t held = lookup.slots[static_cast<std::size_t>(slot)];
      if (held == kEmptySlot) {
        lookup.slots[static_cast<std::size_t>(slot)] = static_cast<std::uint32_t>(pos);
        break;
      }
      // A later entry with the same key can never be the first match.
      if (hasKey(netSim[held], entry.rtpSeqNo, entry.rtpTs, entry.rcvTime)) break;
      slot = (slot + 1) & lookup.slotMask;
    }
  }

  lookup.blockCount = (static_cast<std::uint64_t>(n) + kBlockSize - 1) / kBlockSize;
  lookup.blockLeaves = powerOfTwoAtLeast(lookup.blockCount);
  lookup.blockMaxTree.assign(static_cast<std::size_t>(2 * lookup.blockLeaves), 0);
  for (std::size_t pos = 0; pos < n; ++pos) {
    std::uint32_t& leaf =
        lookup.blockMaxTree[static_cast<std::size_t>(lookup.blockLeaves + pos / kBlockSize)];
    leaf = std::max(leaf, netSim[pos].index);
  }
  for (std::uint64_t node = lookup.blockLeaves - 1; node >= 1; --node) {
    lookup.blockMaxTree[static_cast<std::size_t>(node)] =
        std::max(lookup.blockMaxTree[static_cast<std::size_t>(2 * node)],
                 lookup.blockMaxTree[static_cast<std::size_t>(2 * node + 1)]);
  }

  // The counts wrap like the 32-bit counters of a scan would, so a difference
  // of two of them is the count of the range in between.
  lookup.nonSidBefore.assign(n + 1, 0);
  lookup.receivedBefore.assign(n + 1, 0);
  for (std::size_t pos = 0; pos < n; ++pos) {
    const NetSimEntry& entry = netSim[pos];
    const bool counted = !entry.isSid;
    lookup.nonSidBefore[pos + 1] = lookup.nonSidBefore[pos] + (counted ? 1u : 0u);
    lookup.receivedBefore[pos + 1] =
        lookup.receivedBefore[pos] + (counted && entry.rcvTime >= 0 ? 1u : 0u);
  }
  return true;
}

bool findNetSimEntry(const std::vector<NetSimEntry>& netSim, const NetSimIndex& lookup,
                     std::uint16_t rtpSeqNo, std::uint32_t rtpTs, std::int32_t rcvTime,
                     std::uint32_t& index, bool& isSid) {
  if (!lookup.slots.empty()) {
    std::uint64_t slot = hashKey(rtpSeqNo, rtpTs, rcvTime) & lookup.slotMask;
    for (;;) {
      const std::uint32_t held = lookup.slots[static_cast<std::size_t>(slot)];
      if (held == kEmptySlot) break;
      const NetSimEntry& entry = netSim[held];
      if (hasKey(entry, rtpSeqNo, rtpTs, rcvTime)) {
        index = entry.index;
        isSid = entry.isSid;
        return true;
      }
      slot = (slot + 1) & lookup.slotMask;
    }
  }
  std::fprintf(stderr,
               "failed to match jbmTrace entry to netSim entry: rtpSeqNo=%u, rtpTs=%u, "
               "rcvTime=%d\n",
               static_cast<unsigned>(rtpSeqNo), static_cast<unsigned>(rtpTs),
               static_cast<int>(rcvTime));
  return false;
}

void countPacketsBetween(const std::vector<NetSimEntry>& netSim, const NetSimIndex& lookup,
                         std::uint32_t fromIndex, std::uint32_t toIndex, std::uint32_t& nonSidCount,
                         std::uint32_t& receivedCount) {
  nonSidCount = 0;
  receivedCount = 0;
  const std::size_t first =
      findFirstAtLeast(netSim, lookup, 0, static_cast<std::uint64_t>(fromIndex) + 1);
  const std::size_t end = findFirstAtLeast(netSim, lookup, first, toIndex);
  if (end <= first) return;
  nonSidCount = lookup.nonSidBefore[end] - lookup.nonSidBefore[first];
  receivedCount = lookup.receivedBefore[end] - lookup.receivedBefore[first];
}

}  // namespace jbmcheck
