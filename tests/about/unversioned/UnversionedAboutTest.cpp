// This test program has no version block: the about window shows "v" alone, and says nothing.
#include "tests/about/AboutTestUtil.h"

namespace {

TEST(AboutDialogWithoutVersion, ShowsVAloneAndNoBox) { abouttest::ExpectVAloneAndNoBox(); }

} // namespace
