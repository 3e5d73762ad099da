// Generated inputs for the tests, the fuzz targets and the benchmarks: each
// built from a random engine that the caller seeds, so that a seed gives the
// same input on every platform and every run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace jbmcheck::testing_support {

// A delay-and-error profile of `length` delays built from stretches of typical
// network behaviour: jitter around a level, bursts of losses, spikes,
// constant delays, ramps and new levels. With `extreme`, delays at and near
// the 32-bit limits, or at random over the whole range.
std::vector<std::int32_t> generateProfile(std::mt19937_64& rng, std::size_t length, bool extreme);

// One field of a trace line, near and beyond the limits of the readers' fast
// path: signs, white space, long digit runs, values at the 32- and 64-bit
// limits, empty and missing fields, decimals of every form; or a plain number.
std::string randomTraceField(std::mt19937_64& engine);

// `count` lines of 3 to 7 fields of randomTraceField, some with a trailing ';'.
std::vector<std::string> randomTraceLines(std::mt19937_64& engine, int count);

// The lines joined, most with LF, some with CR LF line ends; the last at
// times with a CR and no LF, which the end of the file makes a line end.
std::string joinTraceLines(std::mt19937_64& engine, const std::vector<std::string>& lines);

}  // namespace jbmcheck::testing_support
