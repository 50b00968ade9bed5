#include "platform/ini_profile.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/profile.h"
#include "support/temp_dir.h"

namespace {

std::string Get(const IniProfile& ini, const char* section, const char* key,
                const char* fallback = "", std::uint32_t size = 256) {
  char out[512];
  const std::uint32_t n = ini.GetString(section, key, fallback, out, size);
  EXPECT_EQ(n, std::string(out).size());
  return out;
}

TEST(IniProfile, FollowsTheProfileCallRules) {
  const IniProfile ini(
      "[CloneCD]\r\nVersion=3\r\n"
      "  [ Disc ]  \n  TocEntries  =   12  \nsessions=1\nSESSIONS=2\nnot a key\n"
      "[disc]\nCDTextLength=36\n"
      "[Entry 0]\nPoint=0xa0\n=nameless\n");
  struct Case {
    const char *section, *key, *expected;
  } cases[] = {
      {"CloneCD", "Version", "3"},   // CR LF lines
      {"CLONECD", "VERSION", "3"},   // names without regard to case
      {"Disc", "TocEntries", "12"},  // blanks around names and values
      {"Disc", "Sessions", "1"},     // the first of two keys
      {"Disc", "CDTextLength", ""},  // a repeated section is not merged
      {"entry 0", "point", "0xa0"}, {"Entry 1", "Point", ""}, {"Disc", "not a key", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Get(ini, c.section, c.key), c.expected) << c.key;
  EXPECT_EQ(Get(ini, "Disc", "Missing", "  1 "), "1") << "the default, trimmed";
}

TEST(IniProfile, LongValuesAreCutToTheBuffer) {
  const std::string value(400, 'v');
  const IniProfile ini("[S]\nK=" + value + "\n");
  EXPECT_EQ(Get(ini, "S", "K"), std::string(255, 'v'));
  EXPECT_EQ(Get(ini, "S", "K", "", 4), "vvv");
}

TEST(ProfileFile, ReadsAFileAndTreatsTooLargeOnesAsEmpty) {
  TempDir dir;
  dir.Write("a.ini", "[S]\nK=v\n");
  char out[256];
  platform::ProfileFile small(dir.WideFile("a.ini"));
  EXPECT_EQ(small.GetString("s", "k", "", out, sizeof out), 1u);
  EXPECT_STREQ(out, "v");

  std::string big = "[S]\nK=v\n";
  big.resize(IniProfile::kMaxFileSize + 1, ' ');
  dir.Write("big.ini", big);
  platform::ProfileFile large(dir.WideFile("big.ini"));
  EXPECT_EQ(large.GetString("S", "K", "", out, sizeof out), 0u);

  platform::ProfileFile missing(dir.WideFile("none.ini"));
  EXPECT_EQ(missing.GetString("S", "K", "d", out, sizeof out), 1u);
  EXPECT_STREQ(out, "d");
}

}  // namespace
