#include "platform/format.h"

#include <gtest/gtest.h>

namespace {

using platform::FormatText;

TEST(FormatText, FillsTheProgramsTemplates) {
  EXPECT_EQ(FormatText(L"Caused by: %s\r\nReason: %s", {L"a.bin", std::string("gone")}),
            L"Caused by: a.bin\r\nReason: gone");
  EXPECT_EQ(FormatText(L"Read file error (%d,%d), errorcode=%d", {12, -1, 38}),
            L"Read file error (12,-1), errorcode=38");
  EXPECT_EQ(FormatText(L"Unknown format, file signature=%08X", {0x0000ABCDu}),
            L"Unknown format, file signature=0000ABCD");
  EXPECT_EQ(FormatText(L"%.1f%% Time Elapsed: %d s", {42.25, 7}), L"42.2% Time Elapsed: 7 s");
  EXPECT_EQ(FormatText(L"%d and %s", {1}), L"1 and ") << "a missing argument is empty";
  EXPECT_EQ(FormatText(L"odd %q", {}), L"odd %q");
  EXPECT_EQ(FormatText(L"%08X", {-1}), L"FFFFFFFF");
}

}  // namespace
