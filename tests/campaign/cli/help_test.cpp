// The help text whole: its list of note kinds and its exit statuses are made
// from tables, and a change to either shows here as a diff of the golden file.
#include "campaign/cli/help.h"

#include <gtest/gtest.h>

#include "tests/support/golden.h"

namespace jbmcheck::campaign {
namespace {

TEST(HelpText, GoldenFile) {
  EXPECT_EQ(testing_support::matchGolden("tests/campaign/cli/golden/help.txt", helpText()), "OK");
}

}  // namespace
}  // namespace jbmcheck::campaign
