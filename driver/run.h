// The command-line driver: argument handling, the run of one test condition
// and its result output.
#pragma once

namespace jbmcheck {

// Runs the checker on the command line `argv[0..argc)`. Returns the exit
// status: 0 when both criteria pass, 1 when one fails, -1 on any error.
int runJbmCheck(int argc, const char* const* argv);

}  // namespace jbmcheck
