// corvanth-inspect describe over an image of each format: the dispatch picks the reader by the
// extension and the tool prints what it described.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "formats/fixtures.h"

namespace {

using Json = nlohmann::json;

const std::string kInspect = CORVANTH_BIN_DIR "/corvanth-inspect";

Json Describe(const std::string& image) {
  const std::string command = "'" + kInspect + "' describe '" + image + "' 2>/dev/null";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  std::string out;
  char chunk[4096];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, n);
  ::pclose(pipe);
  return Json::parse(out, nullptr, false);
}

TEST(InspectFormats, DescribesEveryFormatByItsExtension) {
  if (!std::filesystem::exists(kInspect)) GTEST_SKIP() << "corvanth-inspect is not built";
  REQUIRE_TOOLS("xorriso");
  TempDir dir;
  const std::string iso = fixtures::MakeIso(dir, "data.iso", 70000, 9);
  const auto sectors = static_cast<int>(ReadWholeFile(iso).size() / 2048);
  fixtures::MkImage("ccd " + dir.File("disc") + " --sub data:" + iso);
  fixtures::MkImage("mds " + dir.File("disc") + " data:" + iso);
  fixtures::MkImage("nrg " + dir.File("disc.nrg") + " data:" + iso);
  fixtures::MkImage("isz " + dir.File("disc.isz") + " --methods zlib,bzip2 data:" + iso);
  struct Case {
    const char* file;
    int kind;
    const char* formatTable;
  } cases[] = {{"disc.ccd", 3, "handle"},
               {"disc.mds", 4, ""},
               {"disc.nrg", 5, ""},
               {"disc.isz", 6, "chunks"}};
  for (const auto& c : cases) {
    const Json j = Describe(dir.File(c.file));
    ASSERT_TRUE(j.is_object()) << c.file;
    EXPECT_EQ(j["result"], 1) << c.file << j.dump();
    const Json& d = j["descriptor"];
    EXPECT_EQ(d["imageKind"], c.kind) << c.file;
    EXPECT_EQ(d["sectorCount"], sectors) << c.file;
    if (*c.formatTable) {
      EXPECT_TRUE(d["formatTable"].contains(c.formatTable)) << c.file;
    }
  }
  // A failing reader's text reaches the user.
  dir.Write("bad.nrg", std::string(64, 'x'));
  const Json bad = Describe(dir.File("bad.nrg"));
  ASSERT_TRUE(bad.is_object());
  EXPECT_EQ(bad["result"], 0);
  EXPECT_EQ(bad["errorText"], "Failed to parse .nrg");
}

}  // namespace
