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

// The most new maxima that NetSimIndex::fewNewMaxima holds.
inline constexpr std::size_t kFewNewMaxima = 64;

// Lookup structures over one netSim list, built once so that matching a frame
// and counting the packets between two frames take constant or logarithmic
// time instead of a scan of the list. They hold positions in the list, not
// copies of its entries (of the keys, only the parts that order them): every
// query also takes the list the index was built from, unchanged since.
struct NetSimIndex {
  // Every key (rtpSeqNo, rtpTs, rcvTime) of the list with its first position,
  // in ascending order of rtpTs, then rcvTime (as unsigned), then rtpSeqNo: a
  // key is found by a search of them, whatever the key values are, and the
  // keys of many frames, sorted the same way, by one merge with them. The
  // frames of a JBM trace come in timestamp order, so each is first looked
  // for at the rank after the previous frame's.
  std::vector<KeyPlace> keyOrder;
  // Set when the rtpTs values, read from position `timestampStart` to the end
  // and on from the start, strictly increase (a trace in sending order, with
  // at most one wrap of the 32-bit timestamp). Every timestamp, and so every
  // key, is then unique and found by a search of the timestamps themselves,
  // in the same way: `keyOrder` stays empty.
  bool timestampsOrdered = false;
  std::size_t timestampStart = 0;
  // indexPrefixMax[p] is the largest `index` over the positions [0, p]. It is
  // non-decreasing, so the first entry whose index reaches a value is found by
  // a search of it, and those of many values, sorted, by one merge with it.
  std::vector<std::uint32_t> indexPrefixMax;
  // One bit per position, set where the index exceeds every earlier index
  // (at position 0, always): where the prefix maximum steps up. A frame at
  // such an entry ends there the run from the frame before, and the run to
  // the next frame starts at the next such entry. Empty with indexPrefixMax.
  std::vector<std::uint64_t> newMaximum;
  // The positions of those entries and their indices, in list order, when
  // there are at most kFewNewMaxima of them (in a list whose largest indices
  // come early), and empty otherwise: the bounds of every run are then found
  // by a search of these few.
  std::vector<NewMaximum> fewNewMaxima;
  // Set when `index` never decreases along the list: each index is then its
  // own prefix maximum, and `indexPrefixMax` stays empty.
  bool indexNonDecreasing = false;
  // Set when `index` strictly increases along the list, as it does in a trace
  // of a network simulator: the first entry whose index reaches that of an
  // entry is then the entry itself, and the first whose index exceeds it the
  // entry after it, so the runs between two frames need no search.
  bool indexIncreasing = false;
  // The counts over the positions [0, p), modulo 2^32, side by side, so that
  // the counts of a run cost one read at each end.
  std::vector<PacketCounts> countsBefore;
};

// The largest netSim list that can be indexed: positions are held on 32 bits.
inline constexpr std::uint64_t kMaxIndexedNetSimEntries = 0xFFFFFFFFu;

// Builds `lookup` over `netSim`, replacing what it held. Returns false, with a
// message, when the list holds more than kMaxIndexedNetSimEntries entries;
// `lookup` is then empty.
bool buildNetSimIndex(const std::vector<NetSimEntry>& netSim, NetSimIndex& lookup);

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

// Appends to `matches`, for each of `keys` in turn, the first entry of
// `netSim` in list order whose rtpSeqNo, rtpTs and rcvTime equal the key's, or
// a match at position netSim.size() (index 0, isSid false) when none does.
// Returns false when some key matches no entry, with a message naming the
// first such key; the matches are appended all the same.
// Each key is first looked for at the rank, in the order of the list's keys,
// after that of the previous key's match (for the first key, of the last match
// already in `matches`), then near there; the keys found neither there nor
// near are sorted and merged with that order, and `merged` receives their
// number. The answers do not depend on the guesses, only the time does: keys
// in timestamp order are found in constant time each, keys in any other order
// in about the time of a sort of them and a pass over the list, with 32 bytes
// each for the sort.
// REQUIRES: `lookup` was built from `netSim`; keys.size() < 2^32.
bool findNetSimEntries(const std::vector<NetSimEntry>& netSim, const NetSimIndex& lookup,
                       const std::vector<FrameKey>& keys, std::vector<FrameMatch>& matches,
                       std::size_t& merged);

// Replaces `counts` by one entry per frame of `frames`: for each frame but the
// first, the entries of the run that starts at the first entry whose index is
// greater than the index of the frame before and goes on while the index is
// less than the frame's own index, or to the end of the list; the non-SID
// entries in `nonSid`, and those of them that were received in `received`.
// The first frame's counts are 0. On a list in ascending index order these are
// the non-SID packets strictly between the two frames. `isSid` is not read.
// The runs whose ends lie near the frames' entries, or at one of few entries
// that raise the largest index so far, are counted in constant time each; the
// frames whose runs end elsewhere are sorted by index and merged with the
// list, with 16 bytes each for the sort, and `merged` receives their number.
// REQUIRES: `lookup` was built from `netSim`; each frame's `position` is that
// of an entry of `netSim` whose index is the frame's `index`, as
// findNetSimEntries gives them; frames.size() < 2^32.
void countPacketsBetween(const std::vector<NetSimEntry>& netSim, const NetSimIndex& lookup,
                         const std::vector<FrameMatch>& frames, std::vector<PacketCounts>& counts,
                         std::size_t& merged);

}  // namespace jbmcheck
