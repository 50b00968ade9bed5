// corvanth-inspect describe, run as a user runs it, its JSON read back.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "image_fixtures.h"

namespace {

using Json = nlohmann::json;

const std::string kInspect = CORVANTH_BIN_DIR "/corvanth-inspect";

class InspectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kInspect)) GTEST_SKIP() << "corvanth-inspect is not built";
  }

  // The printed object; the exit code must be 0 whenever one is printed.
  static Json Describe(const std::string& image, const std::string& folder = ".") {
    const std::string command =
        "cd '" + folder + "' && '" + kInspect + "' describe '" + image + "' 2>/dev/null";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    std::string out;
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, n);
    EXPECT_EQ(::pclose(pipe), 0) << image;
    return Json::parse(out);
  }

  TempDir dir_;
};

TEST_F(InspectTest, PrintsTheDescriptorOfAPlainImage) {
  if (!HaveTool("xorriso")) GTEST_SKIP() << "xorriso is not installed";
  const std::string iso = MakeXorrisoIso(dir_, "data.iso");
  ASSERT_FALSE(iso.empty());
  const Json j = Describe(iso);
  EXPECT_EQ(j["result"], 1);
  EXPECT_EQ(j["errorText"], "");
  EXPECT_EQ(j["messages"], Json::array());
  const Json& d = j["descriptor"];
  EXPECT_GT(d["processId"].get<std::uint32_t>(), 0u);
  EXPECT_GT(d["imageFile"].get<std::uint64_t>(), 0u);
  EXPECT_EQ(d["sectorSize"], 2048);
  EXPECT_EQ(d["reservedOne"], 1);
  EXPECT_EQ(d["dvdVideoByte"], 0);
  EXPECT_EQ(d["mediaKind"], 1);
  EXPECT_EQ(d["imageKind"], 1);
  EXPECT_EQ(d["sessionCount"], 1);
  EXPECT_EQ(d["dataTracksScrambled"], 0);
  EXPECT_EQ(d["sectorCount"], std::filesystem::file_size(iso) / 2048);
  EXPECT_EQ(d["formatParams"], std::string(72, '0'));
  for (const char* table : {"extentTable", "rawToc", "cdText", "formatTable"})
    EXPECT_TRUE(d[table].is_null()) << table;
}

TEST_F(InspectTest, ListsWhatWouldHaveBeenShown) {
  dir_.Write("eleven.iso", std::string(11, 'e'));
  Json j = Describe(dir_.File("eleven.iso"));
  EXPECT_EQ(j["result"], 0);
  ASSERT_EQ(j["messages"].size(), 1u);
  EXPECT_EQ(j["messages"][0]["kind"], "MessageBoxA");
  EXPECT_EQ(j["messages"][0]["caption"], "Corvanth Portable");
  EXPECT_EQ(j["messages"][0]["text"], "Unsupported file format");
  EXPECT_EQ(j["descriptor"]["imageFile"], 0);

  const std::string missing = dir_.File("missing.iso");
  j = Describe(missing);
  EXPECT_EQ(j["result"], 0);
  ASSERT_EQ(j["messages"].size(), 1u);
  EXPECT_EQ(j["messages"][0]["text"],
            "Cannot open file:\n" + missing + "\n\nThe system cannot find the file specified.\r\n");
}

// A sheet over a raw data track fills the extent table and the raw TOC; both are printed.
TEST_F(InspectTest, SummarisesTheTablesAReaderFills) {
  if (!HaveTool("xorriso")) GTEST_SKIP() << "xorriso is not installed";
  const std::string iso = MakeXorrisoIso(dir_, "data.iso");
  ASSERT_FALSE(iso.empty());
  const std::string raw = ToRawMode1(ReadWholeText(iso));
  dir_.Write("track.bin", raw);
  dir_.Write("disc.cue",
             "FILE \"track.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
  const Json j = Describe(dir_.File("disc.cue"));
  ASSERT_EQ(j["result"], 1) << j.dump(2);
  // Named from its own folder, without one, the sheet is described the same way.
  const Json bare = Describe("disc.cue", dir_.Path());
  EXPECT_EQ(bare["result"], 1) << bare.dump(2);
  EXPECT_EQ(bare["descriptor"]["extentTable"], j["descriptor"]["extentTable"]);
  EXPECT_EQ(bare["descriptor"]["rawToc"], j["descriptor"]["rawToc"]);
  const Json& d = j["descriptor"];
  const std::uint64_t sectors = raw.size() / 2352;
  EXPECT_EQ(d["sectorCount"], sectors);
  ASSERT_EQ(d["extentTable"].size(), 1u);
  const Json& e = d["extentTable"][0];
  EXPECT_EQ(e["mode"], 2);
  EXPECT_EQ(e["flags"], 0x0B);
  EXPECT_EQ(e["firstSector"], 0);
  EXPECT_EQ(e["endSector"], sectors);
  EXPECT_EQ(e["bytesPerSector"], 2352);
  EXPECT_EQ(e["fileOffset"], 0);
  // Length 46 (A0, A1, A2 and one track), sessions 1 to 1, then 11-byte descriptors.
  const std::string toc = d["rawToc"];
  EXPECT_EQ(toc.size(), (46u + 2) * 2);
  EXPECT_EQ(toc.substr(0, 8), "002e0101");
}

}  // namespace
