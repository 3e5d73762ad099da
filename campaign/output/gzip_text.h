// The gzip form in which a report keeps its copies of each condition (its
// plot data and its diagnostics): several times smaller than the text, and
// read by zcat, gzip -d and any zlib. The text is made the same bytes every
// time: the header records no name and no time, so that two campaigns of the
// same conditions write the same report.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace jbmcheck::campaign {

// The most bytes a copy's text may take uncompressed: what a reader inflates
// before it gives up, so that a small file made to inflate without end (a
// decompression bomb) costs no more memory than this. A copy of the longest
// condition is far smaller (the plot data has a row per percent; the
// diagnostics' timeline a bounded number of buckets).
inline constexpr std::size_t kCopyTextBound = std::size_t{64} << 20;

// `text` in the gzip format (RFC 1952), one member, its header without name
// or time, compressed at zlib's default level, into `out`. Returns false, with
// `error` zlib's reason, when zlib cannot (out of memory).
bool gzipText(std::string_view text, std::string& out, std::string& error);

// The text of the gzip data `data` (one member, nothing after it), into
// `text`. Returns false, with `error` the reason ("not gzip data or corrupt:
// incorrect header check", "truncated gzip data", "more than 67108864 bytes
// uncompressed"), when it is not that or its text is longer than `bound`;
// `text` is then unspecified.
bool gunzipText(std::string_view data, std::size_t bound, std::string& text, std::string& error);

}  // namespace jbmcheck::campaign
