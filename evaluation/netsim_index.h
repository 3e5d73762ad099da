// The lookups that match the frames of a JBM trace to their packets in the
// netSim list and count the packets between two frames, in constant or
// logarithmic time instead of a scan of the list each, many frames at once.
// Internal to the evaluation: calculateJicoRate is what callers use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "input/traces.h"

namespace jbmcheck {

// The non-SID entries of a range of the netSim list, and those of them that
// were received: the entries of the run between two frames (see
// countPacketsBetween), or of a prefix of the list.
struct PacketCounts {
  std::uint32_t nonSid = 0;
  std::uint32_t received = 0;
};

// A key of the netSim list in the key order of its index: its timestamp, the
// first position that holds it, and the rest of the key where other entries
// share the timestamp (rcvTime and rtpSeqNo 0 where none does), so that the
// keys that share a timestamp are told apart without a read of the list.
struct KeyPlace {
  std::uint32_t rtpTs = 0;
  std::uint32_t position = 0;
  std::int32_t rcvTime = 0;
  std::uint16_t rtpSeqNo = 0;
  bool timestampShared = false;
};

// An entry whose index exceeds every earlier index: its position and index.
struct NewMaximum {
  std::uint32_t position = 0;
  std::uint32_t index = 0;
};

// The key of a frame as its packet carries it: the sequence number on 16 bits,
// the timestamp on 32.
struct FrameKey {
  std::uint32_t rtpTs = 0;
  std::int32_t rcvTime = 0;
  std::uint16_t rtpSeqNo = 0;
};

// The netSim entry of a frame: its position in the list, its index and isSid.
struct FrameMatch {
  std::uint32_t position = 0;
  std::uint32_t index = 0;
  bool isSid = false;
};

// The largest netSim list that can be indexed: positions are held on 32 bits.
inline constexpr std::uint64_t kMaxIndexedNetSimEntries = 0xFFFFFFFFu;

// The most entries that raise the largest index so far which the index keeps
// in a list of their own (see NetSimIndex::RunBounds).
inline constexpr std::size_t kFewNewMaxima = 64;

// Lookup structures over one netSim list, built once so that matching a frame
// and counting the packets between two frames take constant or logarithmic
// time instead of a scan of the list. Which structures a list gets, and how
// each query uses them, is the table at the top of netsim_index.cpp. The index
// holds positions in the list, not copies of its entries (of the keys, only
// the parts that order them), and reads the list at every query.
class NetSimIndex {
 public:
  // How the frames' keys are looked up.
  enum class KeyLookup {
    // The rtpTs values strictly increase from some position to the end and on
    // from the start (a trace in sending order, with at most one wrap of the
    // 32-bit timestamp): the list's own timestamps are searched.
    kSendingOrder,
    // Any other list: a sorted copy of its keys is searched.
    kKeyOrder,
  };
  // How the ends of the run of entries between two frames are found.
  enum class RunBounds {
    // `index` strictly increases along the list (a simulator's trace): the
    // frames' own entries bound the runs.
    kIndexIncreasing,
    // `index` never decreases: the ends of the entries of each frame's index.
    kIndexNonDecreasing,
    // At most kFewNewMaxima entries raise the largest index so far: among them.
    kFewNewMaxima,
    // Any other list: at the entries that raise the largest index so far.
    kNewMaxima,
  };

  // The index of an empty list.
  NetSimIndex();
  NetSimIndex(const NetSimIndex&) = delete;
  NetSimIndex& operator=(const NetSimIndex&) = delete;

  // Builds the index over `netSim`, replacing what it held. Returns false,
  // with a message, when the list holds more than kMaxIndexedNetSimEntries
  // entries; the index is then that of an empty list.
  // REQUIRES: `netSim` outlives the index, and does not change while the
  // index is used.
  bool build(const std::vector<NetSimEntry>& netSim);

  // Appends to `matches`, for each of `keys` in turn, the first entry of the
  // list in list order whose rtpSeqNo, rtpTs and rcvTime equal the key's, or
  // a match at position netSim.size() (index 0, isSid false) when none does.
  // Returns false when some key matches no entry, with a message naming the
  // first such key; the matches are appended all the same.
  // Each key is first looked for at the rank, in the order of the list's
  // keys, after that of the previous key's match (for the first key, of the
  // last match already in `matches` when it has an entry), then near there; the keys found neither
  // there nor near are sorted and merged with that order, and `merged`
  // receives their number. The answers do not depend on the guesses, only the
  // time does: keys in timestamp order are found in constant time each, keys
  // in any other order in about the time of a sort of them and a pass over
  // the list, with 32 bytes each for the sort.
  // REQUIRES: keys.size() < 2^32.
  bool findEntries(const std::vector<FrameKey>& keys, std::vector<FrameMatch>& matches,
                   std::size_t& merged) const;

  // Replaces `counts` by one entry per frame of `frames`: for each frame but
  // the first, the entries of the run that starts at the first entry whose
  // index is greater than the index of the frame before and goes on while the
  // index is less than the frame's own index, or to the end of the list; the
  // non-SID entries in `nonSid`, and those of them that were received in
  // `received`. The first frame's counts are 0. On a list in ascending index
  // order these are the non-SID packets strictly between the two frames.
  // `isSid` is not read. The runs whose ends lie near the frames' entries, or
  // at one of few entries that raise the largest index so far, are counted in
  // constant time each; the frames whose runs end elsewhere are sorted by
  // index and merged with the list, with 16 bytes each for the sort, and
  // `merged` receives their number.
  // REQUIRES: each frame's `position` is that of an entry of the list whose
  // index is the frame's `index`, as findEntries gives them;
  // frames.size() < 2^32.
  void countPacketsBetween(const std::vector<FrameMatch>& frames, std::vector<PacketCounts>& counts,
                           std::size_t& merged) const;

  KeyLookup keyLookup() const { return keyLookup_; }
  RunBounds runBounds() const { return runBounds_; }
  // The bytes of the structures that the index holds beside the list.
  std::size_t bytes() const;

 private:
  // Only build() replaces a whole index, so that no index is ever left moved
  // from.
  NetSimIndex& operator=(NetSimIndex&&) = default;

  const std::vector<NetSimEntry>* netSim_;
  KeyLookup keyLookup_;
  RunBounds runBounds_;
  // kSendingOrder: the position from which the timestamps increase.
  std::size_t timestampStart_ = 0;
  // kKeyOrder: every key (rtpSeqNo, rtpTs, rcvTime) of the list with its
  // first position, in ascending order of rtpTs, then rcvTime (as unsigned),
  // then rtpSeqNo. Empty otherwise.
  std::vector<KeyPlace> keyOrder_;
  // kFewNewMaxima and kNewMaxima: indexPrefixMax_[p] is the largest `index`
  // over the positions [0, p], non-decreasing, so that the first entry whose
  // index reaches a value is found by a search of it; newMaximum_ has one bit
  // per position, set where the index exceeds every earlier index (at
  // position 0, always), where the prefix maximum steps up. Empty otherwise.
  std::vector<std::uint32_t> indexPrefixMax_;
  std::vector<std::uint64_t> newMaximum_;
  // kFewNewMaxima: the positions of the entries whose bit is set, and their
  // indices, in list order. Empty otherwise.
  std::vector<NewMaximum> fewNewMaxima_;
  // The counts over the positions [0, p), modulo 2^32, side by side, so that
  // the counts of a run cost one read at each end; one more than the list.
  std::vector<PacketCounts> countsBefore_;
};

}  // namespace jbmcheck
