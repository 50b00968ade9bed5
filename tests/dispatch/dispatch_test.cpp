/*
 * Tests how an image path is routed to a format reader by its extension or to the plain-image
 * path, and what each outcome shows to the user. DispatchTest counts the process's open
 * descriptors in SetUp and again in TearDown, so every test that gets a described image must call
 * ReleaseDescriptor before it ends. The globals lastCall, answerWith, reasonToLeave, probeCalls
 * and probeFile are shared between tests, so each case resets the ones it reads. ShareTest serves
 * a share through the posix share table, and LoginScript answers the login dialog through the
 * message sink.
 */
#include "dispatch/dispatch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <cwchar>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/language.h"
#include "formats/clonecd.h"
#include "formats/cue/cue_image.h"
#include "formats/isz.h"
#include "formats/mds.h"
#include "formats/nrg.h"
#include "image_fixtures.h"
#include "mounting/tables.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/network.h"
#include "platform/posix/share_table.h"
#include "platform/process.h"
#include "platform/text.h"
#include "resources/strings.h"

namespace {

using platform::FromUtf8;
using platform::ShownMessage;
using platform::ToUtf8;

// Expected dialog detail when a reader fails and leaves errorText empty. ShowMountError also uses
// it for a null or empty reason.
const std::wstring kUnrecognized = L"Unrecognized media or invalid format.";

// Builds the exact main text of a MountFailureDialog, with the path inserted verbatim.
std::wstring MountFailureText(const std::wstring& path) {
  return L"Corvanth failed to mount file: " + path +
         L"\n\nPlease send us this error to help fix the problem and improve this software.";
}

// The path as a writable buffer, as DescribeImage takes it.
std::vector<wchar_t> Buffer(const std::wstring& path) {
  // The terminating null is needed because DescribeImage may rewrite the extension in place, and
  // the test reads the buffer back afterwards.
  std::vector<wchar_t> b(path.begin(), path.end());
  b.push_back(L'\0');
  return b;
}

// Counts the entries of /proc/self/fd. The iterator's own descriptor is counted on every call, so
// two counts can still be compared.
std::size_t OpenFileCount() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// ASSERT_EQ here returns only from this helper. The name is streamed into each failure so the
// failing case can be identified.
void ExpectOnlyUnsupported(const std::vector<ShownMessage>& shown, const std::string& name) {
  ASSERT_EQ(shown.size(), 1u) << name;
  EXPECT_STREQ(shown[0].kind, "MessageBoxA") << name;
  EXPECT_EQ(shown[0].text, L"Unsupported file format") << name;
  EXPECT_EQ(shown[0].caption, L"Corvanth Portable") << name;
  EXPECT_EQ(shown[0].flags, platform::MB_ICONINFORMATION) << name;
}

class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override { fdsAtStart_ = OpenFileCount(); }
  void TearDown() override {
    // Restores language 0 so that a test which switched language does not change the messages
    // checked by later tests.
    SetCurrentLanguage(0);
    // Catches a handle left open by DescribeImage, a reader, or a test that skipped
    // ReleaseDescriptor.
    EXPECT_EQ(OpenFileCount(), fdsAtStart_) << "a handle was left open";
  }

  std::wstring Wide(const std::string& name) const { return dir_.WideFile(name); }

  TempDir dir_;
  std::size_t fdsAtStart_ = 0;
};

// --- The extension table and the reader contract ----------------------------------------------

TEST_F(DispatchTest, ExtensionTableNamesTheFiveReaders) {
  // The table is compared index by index, so its order (ccd, cue, isz, mds, nrg) is part of what
  // is checked.
  const auto readers = ImageReaders();
  ASSERT_EQ(readers.size(), 5u);
  const ReaderEntry expected[] = {{L"ccd", ReadCloneCdImage},
                                  {L"cue", AssembleCueImage},
                                  {L"isz", ReadIszImage},
                                  {L"mds", ReadMdsImage},
                                  {L"nrg", ReadNrgImage}};
  for (std::size_t i = 0; i < readers.size(); ++i) {
    EXPECT_EQ(std::wstring(readers[i].extension), expected[i].extension);
    // Compares the function pointers, so each extension must map to exactly that reader.
    EXPECT_EQ(readers[i].reader, expected[i].reader) << ToUtf8(expected[i].extension);
  }
}

// Stand-in readers that record what they were given and answer as told.
struct ReaderCall {
  // Stays at -1 when no reader ran, which marks the plain-image path.
  int reader = -1;
  std::wstring path;
  MountDescriptor preset;
  void* passThrough = nullptr;
  // Defaults to 1, so a pass-through value of zero is distinct from a reader that never received
  // one.
  std::uint64_t passValue = 1;
  wchar_t* errorBuffer = nullptr;
  // The error buffer's contents as the reader received them, captured before this reader
  // overwrites them.
  std::wstring errorAtStart;
};
// Shared by every StandInReader<N>. Each case clears it first, so a leftover call cannot pass for
// a new one.
ReaderCall lastCall;
ReadResult answerWith = ReadResult::kDone;
// Copied into the error buffer by each StandInReader. The test that changes it sets it back to
// empty afterwards.
const wchar_t* reasonToLeave = L"";

template <int N>
ReadResult StandInReader(MountDescriptor* d, const wchar_t* path, void* passThrough,
                         wchar_t* error) {
  lastCall.reader = N;
  lastCall.path = path;
  lastCall.preset = *d;
  lastCall.passThrough = passThrough;
  // Reads 8 bytes through passThrough into the 64-bit passValue.
  if (passThrough) std::memcpy(&lastCall.passValue, passThrough, 8);
  lastCall.errorBuffer = error;
  // Must come before the copy below, otherwise it would record reasonToLeave rather than what the
  // dispatcher handed over.
  lastCall.errorAtStart = error;
  // Copies at most kErrorTextSize - 1 characters of the chosen reason.
  std::wcsncpy(error, reasonToLeave, kErrorTextSize - 1);
  return answerWith;
}

// Same extensions in the same order as ImageReaders, so the N recorded in lastCall.reader is the
// table index that was chosen.
const ReaderEntry kStandIns[] = {{L"ccd", StandInReader<0>},
                                 {L"cue", StandInReader<1>},
                                 {L"isz", StandInReader<2>},
                                 {L"mds", StandInReader<3>},
                                 {L"nrg", StandInReader<4>}};

// Only a text of exactly three characters after the last dot selects a reader, matched without
// regard to case, and the caller's buffer gets that extension lowercased. For example,
// "archive.tar.NrG" goes to reader 4 and becomes ".nrg", while "disc.cue2", "disc.cue " and
// "dir.cue/disc" go to the plain path.
TEST_F(DispatchTest, ChoosesTheReaderByTheLastThreeCharacterExtension) {
  const struct {
    const char* name;
    int reader;  // -1: the plain-image path
    const char* nameAfter;
  } cases[] = {
      {"IMAGE.CUE", 1, "IMAGE.cue"},
      {"disc.Ccd", 0, "disc.ccd"},
      {"x.ISZ", 2, "x.isz"},
      {"x.mds", 3, "x.mds"},
      {"archive.tar.NrG", 4, "archive.tar.nrg"},
      {".cue", 1, ".cue"},
      {"disc.cue2", -1, "disc.cue2"},
      {"disc.c", -1, "disc.c"},
      {"disc.CU", -1, "disc.CU"},
      {"disc", -1, "disc"},
      {"disc.cue ", -1, "disc.cue "},
      {"DISC.ISO", -1, "DISC.iso"},  // folded although no reader claims it
      {"dir.cue/disc", -1, "dir.cue/disc"},
      {"DIR.X/ABC", -1, "DIR.X/ABC"},  // "X/ABC" is five characters
  };
  for (const auto& c : cases) {
    ShownMessages shown;
    // Without this reset, a plain-path case would inherit the previous case's reader index.
    lastCall = {};
    answerWith = ReadResult::kDone;
    const std::wstring path = Wide(c.name);
    auto buffer = Buffer(path);
    MountDescriptor d;
    // Uses the table of StandInReader entries in place of ImageReaders.
    const ReadResult result = DescribeImageWith(&d, buffer.data(), kStandIns);
    EXPECT_EQ(lastCall.reader, c.reader) << c.name;
    // Only the extension may change: the directory part and the rest of the name keep their case.
    EXPECT_EQ(std::wstring(buffer.data()), Wide(c.nameAfter)) << c.name;
    if (c.reader >= 0) {
      EXPECT_EQ(result, ReadResult::kDone) << c.name;
      // The file is opened by the name it has, whatever case the caller's copy ends up in.
      EXPECT_EQ(lastCall.path, path) << c.name;
      EXPECT_TRUE(shown.List().empty()) << c.name;
    } else {
      // No such file: the plain-image path tells so.
      EXPECT_EQ(result, ReadResult::kFailed) << c.name;
      ASSERT_EQ(shown.List().size(), 1u) << c.name;
      // rfind with position 0 is a prefix test, because the system text after the blank line is
      // not checked here.
      EXPECT_EQ(shown.List()[0].text.rfind(L"Cannot open file:\n" + path + L"\n\n", 0), 0u)
          << c.name;
    }
  }
}

// Each case fixes the reader's result and left reason, then checks the record preset handed to the
// reader and the dialog that follows. Only kFailed shows a MountFailureDialog, and its detail
// falls back to kUnrecognized when the reason is empty.
TEST_F(DispatchTest, ReaderGetsThePresetRecordAndItsResultDecidesWhatIsShown) {
  const struct {
    ReadResult result;
    const wchar_t* reason;
    bool dialog;
    std::wstring shownReason;
  } cases[] = {
      {ReadResult::kDone, L"", false, L""},
      {ReadResult::kFailed, L"Failed to parse .cue file", true, L"Failed to parse .cue file"},
      {ReadResult::kFailed, L"", true, kUnrecognized},
      {ReadResult::kCancelled, L"", false, L""},  // a cancelled scan: already handled
      // Any other value is a failure the reader has handled, and is passed on as it is.
      {static_cast<ReadResult>(-1), L"half a reason", false, L""},
  };
  // The file exists but its contents are never parsed, since StandInReader<1> answers for the .cue
  // extension.
  const std::string iso = dir_.Write("disc.cue", std::string(40000, 'x'));
  for (const auto& c : cases) {
    ShownMessages shown;
    lastCall = {};
    answerWith = c.result;
    reasonToLeave = c.reason;
    // Stale text that must be gone by the time the reader is called.
    std::wcscpy(errorText, L"left over from the last mount");
    auto buffer = Buffer(FromUtf8(iso));
    MountDescriptor d;
    d.mediaKind = 9;  // whatever the record held before is gone
    EXPECT_EQ(DescribeImageWith(&d, buffer.data(), kStandIns), c.result);

    ASSERT_EQ(lastCall.reader, 1);
    const MountDescriptor& p = lastCall.preset;
    // Fields the dispatcher sets before calling any reader: process and thread ids, plain kind, a
    // session count of 1, and media kind, sector size and image file all zero.
    EXPECT_EQ(p.processId, platform::CurrentProcessId());
    EXPECT_EQ(p.threadId, platform::CurrentThreadId());
    EXPECT_EQ(p.imageKind, kImagePlain);
    EXPECT_EQ(p.reservedOne, 1);
    EXPECT_EQ(p.sessionCount, 1);
    EXPECT_EQ(p.mediaKind, 0);
    EXPECT_EQ(p.sectorSize, 0);
    EXPECT_EQ(p.imageFile, 0u);
    ASSERT_NE(lastCall.passThrough, nullptr);
    // The pass-through points at a 64-bit zero.
    EXPECT_EQ(lastCall.passValue, 0u);
    // The reader writes straight into the global errorText, not into a copy.
    EXPECT_EQ(lastCall.errorBuffer, errorText);
    EXPECT_EQ(lastCall.errorAtStart, L"") << "errorText is emptied before the reader runs";

    // In the -1 case a reason is left, yet nothing is shown, because that result counts as already
    // handled by the reader.
    if (c.dialog) {
      ASSERT_EQ(shown.List().size(), 1u);
      const ShownMessage& m = shown.List()[0];
      EXPECT_STREQ(m.kind, "MountFailureDialog");
      EXPECT_EQ(m.caption, L"Corvanth");
      EXPECT_EQ(m.text, MountFailureText(FromUtf8(iso)));
      EXPECT_EQ(m.detail, c.shownReason);
    } else {
      EXPECT_TRUE(shown.List().empty()) << static_cast<int>(c.result);
    }
    // A failing reader never hands over to the plain-image path.
    if (c.result != ReadResult::kDone) {
      EXPECT_EQ(d.sectorSize, 0) << static_cast<int>(c.result);
      EXPECT_EQ(d.imageFile, 0u) << static_cast<int>(c.result);
    }
  }
  // Restores the empty reason so that later tests' StandInReaders leave errorText empty.
  reasonToLeave = L"";
}

// No "Cannot open file" box appears for the missing x.iso, which shows the null check comes before
// any file is opened.
TEST_F(DispatchTest, NullRecordFailsAtOnceWithAnEmptyErrorText) {
  ShownMessages shown;
  std::wcscpy(errorText, L"stale");
  auto buffer = Buffer(Wide("x.iso"));
  EXPECT_EQ(DescribeImage(nullptr, buffer.data()), ReadResult::kFailed);
  EXPECT_EQ(errorText[0], L'\0');
  EXPECT_TRUE(shown.List().empty());
}

// The real readers refuse a data image under their extension; the refusal is theirs and the
// image is not mounted as a plain one instead.
TEST_F(DispatchTest, RealReaderRefusalNeverFallsBackToThePlainPath) {
  // The real readers need a genuine ISO 9660 image, which is built with xorriso.
  if (!HaveTool("xorriso")) GTEST_SKIP() << "xorriso is not installed";
  const std::string iso = MakeXorrisoIso(dir_, "data.iso");
  ASSERT_FALSE(iso.empty());
  // The same ISO is copied under three reader extensions. "ISZ" is uppercase to confirm the folded
  // match reaches the real reader.
  for (const char* name : {"disc.ISZ", "disc.nrg", "disc.mds"}) {
    std::filesystem::copy_file(iso, dir_.File(name));
    ShownMessages shown;
    auto buffer = Buffer(Wide(name));
    MountDescriptor d;
    const ReadResult result = DescribeImage(&d, buffer.data());
    // A refusal may be kFailed or another handled result. The test only requires that the image
    // was not mounted.
    EXPECT_NE(result, ReadResult::kDone) << name;
    EXPECT_EQ(d.imageFile, 0u) << name;
    for (const ShownMessage& m : shown.List())
      EXPECT_NE(m.text, L"Unsupported file format") << name;
    if (result == ReadResult::kFailed) {
      ASSERT_FALSE(shown.List().empty()) << name;
      const ShownMessage& last = shown.List().back();
      EXPECT_STREQ(last.kind, "MountFailureDialog") << name;
      // The detail is the reader's own reason when it left one, otherwise kUnrecognized.
      EXPECT_EQ(last.detail, errorText[0] ? std::wstring(errorText) : kUnrecognized) << name;
    }
  }
}

// --- Plain images: the failure table -----------------------------------------------------------

TEST_F(DispatchTest, FilesThatHoldNoKnownMediumAreUnsupported) {
  // The first 12 bytes of kSyncPattern, used to make files that begin like a raw sector.
  std::string sync(reinterpret_cast<const char*>(kSyncPattern), 12);
  const struct {
    const char* name;
    std::string contents;
  } cases[] = {
      {"eleven.iso", std::string(11, 'a')},
      {"empty.iso", ""},
      {"short-raw.bin", sync + std::string(2351 - 12, '\0')},
      {"zeros.img", std::string(65536, '\0')},
      {"notes.txt", std::string(5000, 'n')},
  };
  for (const auto& c : cases) {
    dir_.Write(c.name, c.contents);
    ShownMessages shown;
    auto buffer = Buffer(Wide(c.name));
    MountDescriptor d;
    EXPECT_EQ(DescribeImage(&d, buffer.data()), ReadResult::kFailed) << c.name;
    // A refused plain image leaves no handle and no media kind in the record.
    EXPECT_EQ(d.imageFile, 0u) << c.name;
    EXPECT_EQ(d.mediaKind, 0) << c.name;
    // Each of these cases, from empty to 64 KiB, ends in the same single information box.
    ExpectOnlyUnsupported(shown.List(), c.name);
  }
}

TEST_F(DispatchTest, UnopenableImageShowsString30WithTheSystemText) {
  // A directory named like an image opens with an access-denied error rather than not-found.
  std::filesystem::create_directories(dir_.File("folder.iso"));
  const struct {
    std::wstring path;
    std::wstring systemText;
  } cases[] = {
      {Wide("missing.iso"), L"The system cannot find the file specified.\r\n"},
      {Wide("no-folder/x.iso"), L"The system cannot find the file specified.\r\n"},
      {Wide("folder.iso"), L"Access is denied.\r\n"},
      // Windows shares do not exist here: no login dialog, just "not found".
      {L"\\\\server\\share\\dir\\x.iso", L"The system cannot find the path specified.\r\n"},
  };
  for (const auto& c : cases) {
    ShownMessages shown;
    auto buffer = Buffer(c.path);
    MountDescriptor d;
    EXPECT_EQ(DescribeImage(&d, buffer.data()), ReadResult::kFailed) << ToUtf8(c.path);
    ASSERT_EQ(shown.List().size(), 1u) << ToUtf8(c.path);
    const ShownMessage& m = shown.List()[0];
    EXPECT_STREQ(m.kind, "MessageBoxW");
    EXPECT_EQ(m.caption, L"Corvanth Portable");
    EXPECT_EQ(m.flags, platform::MB_TOPMOST | platform::MB_ICONERROR);
    // The text is the template, the path, a blank line and the system message with its CRLF.
    EXPECT_EQ(m.text, L"Cannot open file:\n" + c.path + L"\n\n" + c.systemText);
  }
}

TEST_F(DispatchTest, MessagesShownAfterALanguageSwitchUseTheNewLanguage) {
  // Language 2 translates the template, but the system message stays English. TearDown switches
  // back to language 0.
  SetCurrentLanguage(2);
  ShownMessages shown;
  auto buffer = Buffer(Wide("missing.iso"));
  MountDescriptor d;
  EXPECT_EQ(DescribeImage(&d, buffer.data()), ReadResult::kFailed);
  ASSERT_EQ(shown.List().size(), 1u);
  EXPECT_EQ(shown.List()[0].text, L"Die Datei kann nicht geöffnet werden:\n" + Wide("missing.iso") +
                                      L"\n\nThe system cannot find the file specified.\r\n");
}

// --- Plain images with a stand-in probe ---------------------------------------------------------

int probeCalls = 0;
// Path of the file that DeleteThenAccept and EmptyThenAccept alter after the probe has seen it.
std::string probeFile;
// The comma operator counts the call and then returns kMediaCd.
std::uint8_t AcceptAsCd(platform::Handle, std::uint8_t*) { return ++probeCalls, kMediaCd; }
// Sets the DVD-video byte so the test can check that it is copied into the record.
std::uint8_t AcceptAsDvdVideo(platform::Handle, std::uint8_t* dvdVideoByte) {
  *dvdVideoByte = 0x41;
  return kMediaDvd;
}
std::uint8_t FindNothing(platform::Handle, std::uint8_t*) { return ++probeCalls, kMediaUnknown; }
// Writes the byte before throwing, which lets the test check that output from a failed probe is
// discarded.
std::uint8_t ThrowError(platform::Handle, std::uint8_t* b) {
  *b = 7;
  throw std::runtime_error("corrupt volume");
}
// Throws a non-std exception, to check that any exception from a probe counts as unsupported.
std::uint8_t ThrowInt(platform::Handle, std::uint8_t*) { throw 42; }
// Accepts the medium only after removing the file, so the later open of the image handle fails.
std::uint8_t DeleteThenAccept(platform::Handle, std::uint8_t*) {
  std::filesystem::remove(probeFile);
  return kMediaCd;
}
std::uint8_t EmptyThenAccept(platform::Handle, std::uint8_t*) {
  std::filesystem::resize_file(probeFile, 0);
  return kMediaCd;
}

// 5000 bytes make 2 sectors of 2048, and the remaining 904 bytes are dropped. The record gets its
// own open handle that reads from offset 0.
TEST_F(DispatchTest, ProbedImageGetsItsSectorCountAndTheDriverItsOwnHandle) {
  const std::wstring path = FromUtf8(dir_.Write("five.iso", std::string(5000, 'd')));
  ShownMessages shown;
  MountDescriptor d;
  probeCalls = 0;
  ASSERT_EQ(DescribePlainImage(&d, path.c_str(), path.c_str(), AcceptAsCd), ReadResult::kDone);
  EXPECT_EQ(probeCalls, 1);
  EXPECT_EQ(d.sectorSize, 2048);
  EXPECT_EQ(d.sectorCount, 2u) << "a trailing partial sector is dropped";
  EXPECT_EQ(d.mediaKind, kMediaCd);
  EXPECT_TRUE(platform::IsValidHandle(d.imageFile));
  std::uint8_t first[4] = {};
  std::uint32_t got = 0;
  EXPECT_TRUE(platform::ReadFileAt(d.imageFile, 0, first, 4, &got));
  EXPECT_EQ(got, 4u);
  EXPECT_EQ(first[0], 'd');
  EXPECT_TRUE(shown.List().empty());
  // Closes the record's handle. Without it, the descriptor check in TearDown fails.
  ReleaseDescriptor(&d);

  MountDescriptor dvd;
  ASSERT_EQ(DescribePlainImage(&dvd, path.c_str(), path.c_str(), AcceptAsDvdVideo),
            ReadResult::kDone);
  EXPECT_EQ(dvd.mediaKind, kMediaDvd);
  EXPECT_EQ(dvd.dvdVideoByte, 0x41);
  ReleaseDescriptor(&dvd);
}

// The probe needs at least one whole sector: 2048 bytes for a cooked image, or 2352 bytes starting
// with the sync pattern for a raw one. One byte less skips the probe but still shows the
// unsupported box.
TEST_F(DispatchTest, ProbeRunsOnlyOnFilesOfAtLeastOneSector) {
  const std::string sync(reinterpret_cast<const char*>(kSyncPattern), 12);
  const struct {
    const char* name;
    std::string contents;
    int calls;
  } cases[] = {
      {"a.iso", std::string(2047, 'a'), 0},
      {"b.iso", std::string(2048, 'b'), 1},
      {"c.bin", sync + std::string(2351 - 12, 'c'), 0},
      {"d.bin", sync + std::string(2352 - 12, 'd'), 1},
  };
  for (const auto& c : cases) {
    const std::wstring path = FromUtf8(dir_.Write(c.name, c.contents));
    ShownMessages shown;
    MountDescriptor d;
    probeCalls = 0;
    EXPECT_EQ(DescribePlainImage(&d, path.c_str(), path.c_str(), FindNothing), ReadResult::kFailed)
        << c.name;
    EXPECT_EQ(probeCalls, c.calls) << c.name;
    ExpectOnlyUnsupported(shown.List(), c.name);
  }
}

// A kind already in the record stands: the probe only fills one that is still unknown.
TEST_F(DispatchTest, KindAlreadyInTheRecordSkipsTheProbe) {
  const std::wstring path = FromUtf8(dir_.Write("known.iso", std::string(5000, 'k')));
  ShownMessages shown;
  MountDescriptor d;
  d.mediaKind = kMediaDvd;
  probeCalls = 0;
  // The preset kind stands, so FindNothing is never called and the result is still kDone with 2
  // sectors.
  ASSERT_EQ(DescribePlainImage(&d, path.c_str(), path.c_str(), FindNothing), ReadResult::kDone);
  EXPECT_EQ(probeCalls, 0);
  EXPECT_EQ(d.mediaKind, kMediaDvd);
  EXPECT_EQ(d.sectorCount, 2u);
  ReleaseDescriptor(&d);

  // Too short for a sector size: still refused, whatever kind was there.
  const std::wstring tiny = FromUtf8(dir_.Write("tiny.iso", std::string(11, 't')));
  MountDescriptor t;
  t.mediaKind = kMediaDvd;
  EXPECT_EQ(DescribePlainImage(&t, tiny.c_str(), tiny.c_str(), FindNothing), ReadResult::kFailed);
  EXPECT_EQ(t.imageFile, 0u);
  // The count is still one because the earlier successful call showed nothing.
  EXPECT_EQ(shown.List().size(), 1u);
  EXPECT_EQ(shown.List().back().text, L"Unsupported file format");
}

TEST_F(DispatchTest, ProbeThatThrowsMeansUnsupported) {
  const std::wstring path = FromUtf8(dir_.Write("odd.iso", std::string(8192, 'o')));
  // Both a std::runtime_error and a thrown int must end the same way.
  for (MediumProbe probe : {ThrowError, ThrowInt}) {
    ShownMessages shown;
    MountDescriptor d;
    EXPECT_EQ(DescribePlainImage(&d, path.c_str(), path.c_str(), probe), ReadResult::kFailed);
    EXPECT_EQ(d.mediaKind, 0);
    EXPECT_EQ(d.dvdVideoByte, 0);
    ExpectOnlyUnsupported(shown.List(), "throwing probe");
  }
}

TEST_F(DispatchTest, ImageGoneOrEmptiedBeforeTheDriverOpenShowsTheMountFailure) {
  for (MediumProbe probe : {DeleteThenAccept, EmptyThenAccept}) {
    // Rewritten on each pass because DeleteThenAccept removes it. 6144 bytes make three 2048-byte
    // sectors.
    probeFile = dir_.Write("fleeting.iso", std::string(6144, 'f'));
    const std::wstring path = FromUtf8(probeFile);
    ShownMessages shown;
    MountDescriptor d;
    EXPECT_EQ(DescribePlainImage(&d, path.c_str(), path.c_str(), probe), ReadResult::kFailed);
    EXPECT_EQ(d.imageFile, 0u);
    ASSERT_EQ(shown.List().size(), 1u);
    EXPECT_STREQ(shown.List()[0].kind, "MountFailureDialog");
    EXPECT_EQ(shown.List()[0].text, MountFailureText(path));
    // The probe succeeded, so the failure surfaces as a mount dialog with the fallback detail
    // rather than as an open error.
    EXPECT_EQ(shown.List()[0].detail, kUnrecognized);
  }
}

// sectorCount is 32 bits: an image of more sectors must not wrap around to a small medium.
TEST_F(DispatchTest, ImageOfMoreSectorsThanThirtyTwoBitsHoldIsRefused) {
  const struct {
    std::uint64_t sectors;
    ReadResult result;
  } cases[] = {{0xFFFFFFFFull, ReadResult::kDone}, {0x100000000ull, ReadResult::kFailed}};
  for (const auto& c : cases) {
    const std::string file = dir_.Write("huge.iso", "");
    std::error_code error;
    // The error_code overload reports failure instead of throwing, so a file system without large
    // sparse files leads to a skip.
    std::filesystem::resize_file(file, c.sectors * 2048, error);
    if (error) GTEST_SKIP() << "this file system cannot hold a sparse file of 8 TiB";
    const std::wstring path = FromUtf8(file);
    ShownMessages shown;
    MountDescriptor d;
    EXPECT_EQ(DescribePlainImage(&d, path.c_str(), path.c_str(), AcceptAsCd), c.result);
    if (c.result == ReadResult::kDone) {
      EXPECT_EQ(d.sectorCount, 0xFFFFFFFFu);
      EXPECT_TRUE(shown.List().empty());
      ReleaseDescriptor(&d);
    } else {
      EXPECT_EQ(d.imageFile, 0u);
      ASSERT_EQ(shown.List().size(), 1u);
      EXPECT_EQ(shown.List()[0].detail, L"The image is larger than a disc can address.");
    }
    // Removed on each pass so the next case and the directory cleanup do not keep a huge sparse
    // file around.
    std::filesystem::remove(file);
  }
}

// --- Error texts --------------------------------------------------------------------------------

TEST_F(DispatchTest, FormatSystemErrorFillsTheTemplateAndCutsToTheBuffer) {
  // Filled with '#' beforehand, so any write beyond the error-text size would show.
  wchar_t out[700];
  std::wmemset(out, L'#', 700);
  // The %s and %d in the path come out literally, which shows the path is inserted as text and not
  // read as a format.
  FormatSystemError(out, platform::ERROR_ACCESS_DENIED, StringId::kCausedBy,
                    L"D:\\music\\%s%d.wav");
  EXPECT_EQ(std::wstring(out), L"Caused by: D:\\music\\%s%d.wav\r\nReason: Access is denied.\r\n");

  std::wmemset(out, L'#', 700);
  const std::wstring longPath = L"C:\\" + std::wstring(600, L'p') + L"\\x.wav";
  FormatSystemError(out, platform::ERROR_FILE_NOT_FOUND, StringId::kCausedBy, longPath.c_str());
  // A 610-character path is cut so the whole text is kErrorTextSize - 1 characters plus a
  // terminator.
  EXPECT_EQ(std::wcslen(out), kErrorTextSize - 1);
  EXPECT_EQ(std::wstring(out, 14), L"Caused by: C:\\");
  // Nothing at or past index kErrorTextSize is touched.
  for (std::size_t i = kErrorTextSize; i < 700; ++i) ASSERT_EQ(out[i], L'#') << i;
}

TEST_F(DispatchTest, OpenErrorWithAVeryLongPathIsCut) {
  ShownMessages shown;
  const std::wstring longPath = L"/" + std::wstring(700, L'q');
  // A 701-character path makes the shown text hit the error-text size.
  ShowOpenError(platform::ERROR_FILE_NOT_FOUND, StringId::kCannotOpenFile, longPath.c_str());
  ASSERT_EQ(shown.List().size(), 1u);
  EXPECT_EQ(shown.List()[0].text.size(), kErrorTextSize - 1);
  EXPECT_EQ(shown.List()[0].text.rfind(L"Cannot open file:\n/qqq", 0), 0u);
}

// The path inside the main text is cut to kMaxPath - 1 characters. A null or empty reason becomes
// kUnrecognized, and a 900-character reason is cut to kErrorTextSize - 1.
TEST_F(DispatchTest, MountErrorKeepsAPathOfMaxPathAndFallsBackToString29) {
  const std::wstring longPath = L"/" + std::wstring(400, L'r');
  const std::wstring longReason(900, L'z');
  const struct {
    const wchar_t* reason;
    std::wstring shown;
  } cases[] = {
      {nullptr, kUnrecognized},
      {L"", kUnrecognized},
      {L"Failed to parse .cue file", L"Failed to parse .cue file"},
      {longReason.c_str(), longReason.substr(0, kErrorTextSize - 1)},
  };
  for (const auto& c : cases) {
    ShownMessages shown;
    ShowMountError(longPath.c_str(), c.reason);
    ASSERT_EQ(shown.List().size(), 1u);
    EXPECT_EQ(shown.List()[0].text, MountFailureText(longPath.substr(0, kMaxPath - 1)));
    EXPECT_EQ(shown.List()[0].detail, c.shown);
  }
}

// --- Network shares -----------------------------------------------------------------------------

TEST_F(DispatchTest, ShareServerAndFolderComeFromThePath) {
  // The server is the text between a leading double backslash and the next backslash, empty when
  // none follows. The folder is everything before the last backslash, so "\\\\server" yields "\\".
  const struct {
    const wchar_t* path;
    const wchar_t* server;
    const wchar_t* folder;
  } cases[] = {
      {L"\\\\server\\share\\dir\\x.iso", L"server", L"\\\\server\\share\\dir"},
      {L"\\\\nas\\x.iso", L"nas", L"\\\\nas"},
      {L"\\\\server", L"", L"\\"},
      {L"\\\\\\x.iso", L"", L"\\\\"},
      {L"C:\\images\\x.iso", L"", L"C:\\images"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ShareServerName(c.path), c.server) << ToUtf8(c.path);
    EXPECT_EQ(ShareFolderOf(c.path), c.folder) << ToUtf8(c.path);
  }
  // No share is served in this test, so connecting returns path-not-found whatever the
  // credentials.
  EXPECT_EQ(ConnectNetworkShare(L"\\\\server\\share\\x.iso", L"user", L"secret", true),
            platform::ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(ConnectNetworkShare(L"\\\\server\\share\\x.iso", nullptr, nullptr, false),
            platform::ERROR_PATH_NOT_FOUND);
}

// --- The login retry for shares that refuse access ----------------------------------------------

// Answers the login dialog by pressing OK with each of presses in turn (stopping at the first
// that logs in), then answering finalAnswer; other boxes get OK.
class LoginScript {
 public:
  struct Press {
    const wchar_t* user;
    const wchar_t* password;
    bool remember;
  };
  // Each press calls the dialog's pressOk. A return of 0 means it logged in and stops the presses,
  // and finalAnswer then becomes the dialog's own result.
  LoginScript(std::vector<Press> presses, int finalAnswer) {
    // The previous sink is kept and put back by the destructor. The presses are captured by value,
    // so the caller's vector may go away.
    previous_ = platform::SetMessageSink([this, presses, finalAnswer](const ShownMessage& m) {
      shown.push_back(m);
      // Every message is recorded, and non-login boxes are answered with IDOK.
      if (std::string(m.kind) != "LoginDialog") return platform::IDOK;
      for (const Press& p : presses)
        if ((*m.pressOk)(p.user, p.password, p.remember) == 0) break;
      return finalAnswer;
    });
  }
  ~LoginScript() { platform::SetMessageSink(previous_); }

  std::vector<ShownMessage> shown;

 private:
  platform::MessageSink previous_;
};

// Serves kFolder, backed by the fixture's share directory, which holds a real ISO and accepts one
// fixed user and password. A GTEST_SKIP in SetUp still leaves TearDown to run.
class ShareTest : public DispatchTest {
 protected:
  void SetUp() override {
    DispatchTest::SetUp();
    if (!HaveTool("xorriso")) GTEST_SKIP() << "xorriso is not installed";
    ASSERT_FALSE(MakeXorrisoIso(dir_, "share/x.iso").empty());
    platform::posix::ServeShare(kFolder, dir_.File("share"), L"alice", L"s3cret");
  }
  void TearDown() override {
    // Shares are stopped before the base TearDown runs its descriptor check.
    platform::posix::StopServingShares();
    DispatchTest::TearDown();
  }

  static constexpr const wchar_t* kFolder = L"\\\\server\\share\\dir";
  const std::wstring image_ = std::wstring(kFolder) + L"\\x.iso";
  // Expected login prompt for the server named in kFolder.
  const std::wstring kPrompt = L"Enter your name and password for the server: \"server\".";
};

// Cancelling the dialog ends with kFailed, only the dialog shown, and no connection made.
TEST_F(ShareTest, CancelledLoginShowsNothingMore) {
  LoginScript script({}, 0);
  auto buffer = Buffer(image_);
  MountDescriptor d;
  EXPECT_EQ(DescribeImage(&d, buffer.data()), ReadResult::kFailed);
  ASSERT_EQ(script.shown.size(), 1u);
  EXPECT_STREQ(script.shown[0].kind, "LoginDialog");
  EXPECT_EQ(script.shown[0].caption, L"Login");
  EXPECT_EQ(script.shown[0].text, kPrompt);
  EXPECT_EQ(platform::posix::ShareConnectionFlags(kFolder), 0u);
}

// The wrong password shows access-denied as a box while the dialog stays open. The second press
// logs in with remember set, so the image mounts as a CD and the connection carries
// CONNECT_CMD_SAVECRED.
TEST_F(ShareTest, FailedConnectionKeepsTheDialogOpenUntilTheLoginSucceeds) {
  LoginScript script({{L"alice", L"wrong", false}, {L"alice", L"s3cret", true}}, 0);
  auto buffer = Buffer(image_);
  MountDescriptor d;
  ASSERT_EQ(DescribeImage(&d, buffer.data()), ReadResult::kDone);
  EXPECT_EQ(d.mediaKind, kMediaCd);
  EXPECT_EQ(d.sectorCount, std::filesystem::file_size(dir_.File("share/x.iso")) / 2048);
  EXPECT_TRUE(platform::IsValidHandle(d.imageFile));
  ReleaseDescriptor(&d);
  // The connection goes to the folder that holds the image, remembered as asked.
  EXPECT_EQ(platform::posix::ShareConnectionFlags(kFolder), platform::CONNECT_CMD_SAVECRED);
  ASSERT_EQ(script.shown.size(), 2u);
  EXPECT_STREQ(script.shown[0].kind, "LoginDialog");
  const ShownMessage& refusal = script.shown[1];
  EXPECT_STREQ(refusal.kind, "MessageBoxW");
  EXPECT_EQ(refusal.text, L"Access is denied.\r\n");
  EXPECT_EQ(refusal.caption, L"Corvanth Portable");
  EXPECT_EQ(refusal.flags, platform::MB_TOPMOST | platform::MB_ICONERROR);
}

// The share accepts empty credentials, and null fields with remember unset give a temporary
// connection.
TEST_F(ShareTest, EmptyFieldsConnectAsNoneForThisSessionOnly) {
  platform::posix::StopServingShares();
  platform::posix::ServeShare(kFolder, dir_.File("share"), L"", L"");
  LoginScript script({{nullptr, nullptr, false}}, 0);
  const platform::Handle h = OpenImageFile(image_.c_str());
  EXPECT_TRUE(platform::IsValidHandle(h));
  platform::CloseHandle(h);
  EXPECT_EQ(platform::posix::ShareConnectionFlags(kFolder), platform::CONNECT_TEMPORARY);
  EXPECT_EQ(script.shown.size(), 1u);
}

// Each case fails to open after the dialog, and the final box names access-denied, the refusal
// seen before the login, even when the later failure is a missing file.
TEST_F(ShareTest, LoginThatStillCannotOpenNamesTheFirstRefusal) {
  const struct {
    std::wstring path;
    std::vector<LoginScript::Press> presses;
    int answer;
  } cases[] = {
      // Logged in, but the file is not there.
      {std::wstring(kFolder) + L"\\gone.iso", {{L"alice", L"s3cret", false}}, 0},
      // OK pressed without a successful login.
      {image_, {}, 1},
      // The dialog could not be shown.
      {image_, {}, -1},
  };
  for (const auto& c : cases) {
    // A fresh share each time: a connection once made stays.
    platform::posix::StopServingShares();
    platform::posix::ServeShare(kFolder, dir_.File("share"), L"alice", L"s3cret");
    LoginScript script(c.presses, c.answer);
    auto buffer = Buffer(c.path);
    MountDescriptor d;
    EXPECT_EQ(DescribeImage(&d, buffer.data()), ReadResult::kFailed) << c.answer;
    ASSERT_EQ(script.shown.size(), 2u) << c.answer;
    EXPECT_STREQ(script.shown[0].kind, "LoginDialog");
    EXPECT_EQ(script.shown[1].text, L"Cannot open file:\n" + c.path + L"\n\nAccess is denied.\r\n")
        << c.answer;
  }
}

// A second share with a 300-character server name. The prompt is cut to kLoginPromptSize - 1
// characters, and the open still fails after a cancel.
TEST_F(ShareTest, LongServerNameIsCutToThePromptBuffer) {
  const std::wstring server(300, L's');
  const std::wstring folder = L"\\\\" + server + L"\\share";
  platform::posix::ServeShare(folder, dir_.File("share"), L"alice", L"s3cret");
  LoginScript script({}, 0);
  EXPECT_FALSE(platform::IsValidHandle(OpenImageFile((folder + L"\\x.iso").c_str())));
  ASSERT_EQ(script.shown.size(), 1u);
  EXPECT_EQ(script.shown[0].text.size(), platform::kLoginPromptSize - 1);
  EXPECT_EQ(script.shown[0].text.rfind(L"Enter your name and password for the server: \"sss", 0),
            0u);
}

}  // namespace
