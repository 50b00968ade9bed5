#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "audio/md5.h"
#include "audio/seek_cache.h"
#include "audio_fixture.h"
#include "dispatch/dispatch.h"
#include "platform/bytes.h"
#include "platform/text.h"
#include "support/process_env.h"

namespace {

std::string Hex(const Md5Digest& d) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (auto b : d) s += {digits[b >> 4], digits[b & 15]};
  return s;
}

TEST(Md5, MatchesTheRfc1321Vectors) {
  const std::pair<const char*, const char*> vectors[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& [text, digest] : vectors) {
    EXPECT_EQ(Hex(Md5Of(text, std::strlen(text))), digest) << '"' << text << '"';
    // Fed in uneven pieces, across block boundaries.
    Md5 md5;
    for (const char* p = text; *p; ++p) md5.Update(p, 1);
    EXPECT_EQ(Hex(md5.Finish()), digest) << '"' << text << "\" byte by byte";
  }
}

TEST(Crc32Mpeg2, HasTheStandardCheckValue) {
  const char* check = "123456789";
  EXPECT_EQ(Crc32Mpeg2(reinterpret_cast<const std::uint8_t*>(check), 9), 0x0376E6E7u);
  EXPECT_EQ(Crc32Mpeg2(nullptr, 0), 0xFFFFFFFFu);
}

TEST(ScrambleCacheBytes, IsItsOwnInverseAndRepeatsEvery16Bytes) {
  std::vector<std::uint8_t> zeros(48, 0);
  ScrambleCacheBytes(zeros.data(), zeros.size());
  EXPECT_NE(zeros, std::vector<std::uint8_t>(48, 0));
  EXPECT_TRUE(std::equal(zeros.begin(), zeros.begin() + 16, zeros.begin() + 16));
  ScrambleCacheBytes(zeros.data(), zeros.size());
  EXPECT_EQ(zeros, std::vector<std::uint8_t>(48, 0));
}

SeekCacheKey Key(std::uint8_t first) {
  SeekCacheKey k;
  for (int i = 0; i < 16; ++i) k[i] = static_cast<std::uint8_t>(first + i);
  return k;
}

const std::vector<SeekEntry> kEntries = {{0, 42}, {4096, 1000}, {8192, 2100}, {10000, 3000}};

TEST(SeekCache, PathIsTheLetterAndTheKeyInUpperCaseHex) {
  CacheFolders folders;
  wchar_t path[kMaxPath];
  ASSERT_TRUE(MakeSeekCachePath(L'F', Key(0), path));
  EXPECT_EQ(platform::ToUtf8(path),
            folders.SeekTableFolder() + "/F000102030405060708090A0B0C0D0E0F.qvk");
  EXPECT_TRUE(std::filesystem::is_directory(folders.SeekTableFolder()))
      << "both folders are made on the way";
  ASSERT_TRUE(MakeSeekCachePath(L'W', Key(0xF0), path));
  EXPECT_EQ(std::filesystem::path(platform::ToUtf8(path)).filename(),
            "WF0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFF.qvk");
}

TEST(SeekCache, GoesToTheUsersCacheFolderNotToTheDataFolders) {
  // Not the first folder of XDG_DATA_DIRS, which holds read-only data, nor XDG_DATA_HOME: the
  // tables are a cache, in $XDG_CACHE_HOME/corvanth.
  CacheFolders folders;
  const std::string dataDirs = folders.Root().File("data-dirs");
  const std::string dataHome = folders.Root().File("data-home");
  std::filesystem::create_directories(dataDirs);
  std::filesystem::create_directories(dataHome);
  EnvVar dirs("XDG_DATA_DIRS", dataDirs + ":/usr/share");
  EnvVar home("XDG_DATA_HOME", dataHome);
  StoreSeekCache(kEntries, L'F', Key(1), 1, 2, 3);
  const auto files = folders.CacheFiles();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0], folders.UserCacheFolder() +
                          "/corvanth/seektable/F0102030405060708090A0B0C0D0E0F10.qvk");
  EXPECT_TRUE(std::filesystem::is_empty(dataDirs));
  EXPECT_TRUE(std::filesystem::is_empty(dataHome));
  SeekCacheFile hit;
  EXPECT_TRUE(LoadSeekCache(L'F', Key(1), &hit));
}

TEST(SeekCache, WithoutXdgCacheHomeGoesToDotCacheInHome) {
  CacheFolders folders;
  const std::string home = folders.Root().File("home");
  EnvVar homeVar("HOME", home);
  for (const char* cacheHome : {"", "relative/cache"}) {
    SCOPED_TRACE(std::string("XDG_CACHE_HOME=") + cacheHome);
    EnvVar cacheVar("XDG_CACHE_HOME", cacheHome);  // empty or relative: not to be used
    std::filesystem::remove_all(home);
    StoreSeekCache(kEntries, L'W', Key(2), 1, 2, 3);
    EXPECT_TRUE(std::filesystem::is_regular_file(
        home + "/.cache/corvanth/seektable/W02030405060708090A0B0C0D0E0F1011.qvk"));
    SeekCacheFile hit;
    EXPECT_TRUE(LoadSeekCache(L'W', Key(2), &hit));
  }
  EXPECT_FALSE(std::filesystem::exists("relative")) << "nothing made below the working folder";
}

TEST(SeekCache, GoesToTheAllUsersFolderOnlyWhereItIsWritableForAll) {
  CacheFolders folders;
  const std::string system = folders.SystemCacheFolder() + "/corvanth";
  std::filesystem::create_directories(system);
  // Made by an administrator but not opened to every user: the user's folder.
  ::chmod(system.c_str(), 0755);
  StoreSeekCache(kEntries, L'F', Key(3), 1, 2, 3);
  EXPECT_EQ(folders.CacheFiles().size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(system + "/seektable"));
  std::filesystem::remove_all(folders.SeekTableFolder());

  // Writable for all (as /tmp is): the tables go there, in a folder every user can write in.
  ::chmod(system.c_str(), 01777);
  StoreSeekCache(kEntries, L'F', Key(3), 1, 2, 3);
  EXPECT_TRUE(folders.CacheFiles().empty()) << "nothing in the user's folder";
  struct stat st {};
  ASSERT_EQ(::stat((system + "/seektable").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 01777u);
  EXPECT_TRUE(std::filesystem::is_regular_file(system +
                                               "/seektable/F030405060708090A0B0C0D0E0F101112.qvk"));
  SeekCacheFile hit;
  EXPECT_TRUE(LoadSeekCache(L'F', Key(3), &hit));

  // A relative stand-in for /var/cache is not used.
  EnvVar relative("CORVANTH_SYSTEM_CACHE", "var/cache");
  StoreSeekCache(kEntries, L'F', Key(4), 1, 2, 3);
  EXPECT_EQ(folders.CacheFiles().size(), 1u);
}

TEST(SeekCache, StoresTheDocumentedLayoutAndLoadsItBack) {
  CacheFolders folders;
  StoreSeekCache(kEntries, L'F', Key(7), 4096, 5000, 10000);
  const auto files = folders.CacheFiles();
  ASSERT_EQ(files.size(), 1u);
  auto image = ReadWholeFile(files[0]);
  ASSERT_EQ(image.size(), 48u + 8 * kEntries.size());
  EXPECT_EQ(std::string(image.begin(), image.begin() + 4), "0KVQ");
  const std::uint32_t checksum = bytes::GetLe32(&image[4]);
  ScrambleCacheBytes(&image[8], image.size() - 8);
  EXPECT_EQ(checksum, Crc32Mpeg2(&image[8], image.size() - 8));
  EXPECT_EQ(bytes::GetLe32(&image[8]), kEntries.size());
  EXPECT_EQ(bytes::GetLe32(&image[12]), 4096u);
  EXPECT_EQ(bytes::GetLe32(&image[16]), 5000u);
  EXPECT_EQ(bytes::GetLe32(&image[20]), 10000u);
  EXPECT_EQ(bytes::GetLe64(&image[24]), 0u);
  EXPECT_TRUE(std::equal(image.begin() + 32, image.begin() + 48, Key(7).begin()));
  EXPECT_EQ(GetSeekEntry(&image[48], 1), (SeekEntry{4096, 1000}));

  SeekCacheFile hit;
  ASSERT_TRUE(LoadSeekCache(L'F', Key(7), &hit));
  EXPECT_EQ(hit.entries, kEntries);
  EXPECT_EQ(hit.codecParam1, 4096u);
  EXPECT_EQ(hit.codecParam2, 5000u);
  EXPECT_EQ(hit.codecParam3, 10000u);
  EXPECT_FALSE(LoadSeekCache(L'W', Key(7), &hit)) << "another codec letter is another file";
  EXPECT_FALSE(LoadSeekCache(L'F', Key(8), &hit)) << "no file for this key";
}

TEST(SeekCache, EveryTamperingIsAMiss) {
  CacheFolders folders;
  const SeekCacheKey key = Key(0x40);
  const auto good = EncodeSeekCache(kEntries, key, 1, 2, 3);
  // Rewrites the plain content and its checksum: a file that passes the CRC but lies.
  const auto resealed = [&](auto change) {
    auto image = good;
    ScrambleCacheBytes(&image[8], image.size() - 8);
    change(image);
    bytes::PutLe32(&image[4], Crc32Mpeg2(&image[8], image.size() - 8));
    ScrambleCacheBytes(&image[8], image.size() - 8);
    return image;
  };
  struct Case {
    const char* name;
    std::vector<std::uint8_t> image;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}});
  cases.push_back({"header only, short", {good.begin(), good.begin() + 20}});
  {
    auto image = good;
    image[0] = 'X';
    cases.push_back({"wrong magic", image});
  }
  for (std::size_t at : {8u, 20u, 33u, 50u, 79u}) {
    auto image = good;
    image[at] ^= 0x01;
    cases.push_back({"a byte changed after offset 8", image});
  }
  {
    auto image = good;
    image.push_back(0);
    image.push_back(0);
    cases.push_back({"size not a multiple of 4", image});
  }
  cases.push_back({"other key", EncodeSeekCache(kEntries, Key(0x41), 1, 2, 3)});
  cases.push_back({"entryCount larger than the file",
                   resealed([](auto& im) { bytes::PutLe32(&im[8], 1000000); })});
  cases.push_back(
      {"entryCount smaller than the file", resealed([](auto& im) { bytes::PutLe32(&im[8], 2); })});
  cases.push_back({"entryCount zero", resealed([](auto& im) { bytes::PutLe32(&im[8], 0); })});
  // A header-only file: zero entries, length consistent, checksum right.
  cases.push_back({"no entries at all", EncodeSeekCache({}, key, 1, 2, 3)});

  wchar_t path[kMaxPath];
  ASSERT_TRUE(MakeSeekCachePath(L'W', key, path));
  const std::string file = platform::ToUtf8(path);
  WriteWholeFile(file, good);
  SeekCacheFile hit;
  ASSERT_TRUE(LoadSeekCache(L'W', key, &hit)) << "the untouched file is a hit";
  for (const auto& c : cases) {
    WriteWholeFile(file, c.image);
    EXPECT_FALSE(LoadSeekCache(L'W', key, &hit)) << c.name;
  }
  // The next store replaces whatever was there.
  StoreSeekCache(kEntries, L'W', key, 1, 2, 3);
  EXPECT_TRUE(LoadSeekCache(L'W', key, &hit));
}

TEST(SeekCache, NoFolderMeansNoCacheAndNoComplaint) {
  CacheFolders folders;
  // The user's folder lies below a file: it cannot be made.
  WriteWholeFile(folders.Root().File("plain"), {1});
  ::setenv("XDG_CACHE_HOME", folders.Root().File("plain/home").c_str(), 1);
  StoreSeekCache(kEntries, L'F', Key(9), 1, 2, 3);
  SeekCacheFile hit;
  EXPECT_FALSE(LoadSeekCache(L'F', Key(9), &hit));
}

TEST(SeekCache, AStoreThatRunsOutOfDiskLeavesNoPartOfAFile) {
  CacheFolders folders;
  std::vector<SeekEntry> many;
  for (std::uint32_t i = 0; i <= 1000; ++i) many.push_back({i * 4096, i * 1500});
  // The disk is full after 4 KiB: the table of 1001 entries does not fit, a small one does.
  const auto storeOnAFullDisk = [&](const std::vector<SeekEntry>& entries) {
    const pid_t child = ::fork();
    if (child == 0) {
      ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead of ending the process
      const rlimit limit{4096, 4096};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(2);
      StoreSeekCache(entries, L'F', Key(11), 1, 2, 3);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  };
  storeOnAFullDisk(many);
  EXPECT_TRUE(folders.CacheFiles().empty()) << "neither the file nor a part of it stays";
  SeekCacheFile hit;
  EXPECT_FALSE(LoadSeekCache(L'F', Key(11), &hit));

  // A table stored before is left whole when its successor does not fit.
  storeOnAFullDisk(kEntries);
  ASSERT_EQ(folders.CacheFiles().size(), 1u);
  const auto before = ReadWholeFile(folders.CacheFiles()[0]);
  storeOnAFullDisk(many);
  ASSERT_EQ(folders.CacheFiles().size(), 1u);
  EXPECT_EQ(ReadWholeFile(folders.CacheFiles()[0]), before);
  ASSERT_TRUE(LoadSeekCache(L'F', Key(11), &hit));
  EXPECT_EQ(hit.entries, kEntries);
}

// The same on a file system that really is full: a small tmpfs as the user's cache folder,
// where this process may mount one (root); skipped elsewhere.
TEST(SeekCache, AStoreOnAFullFileSystemLeavesNoPartOfAFile) {
  CacheFolders folders;
  const std::string disk = folders.UserCacheFolder();
  std::filesystem::create_directories(disk);
  if (::getuid() != 0 || RunCommand("mount -t tmpfs -o size=16k,mode=0700 corvanth-full " +
                                    Quote(disk) + " 2>/dev/null") != 0)
    GTEST_SKIP() << "no small file system can be mounted here";
  struct Unmount {
    std::string at;
    ~Unmount() { RunCommand("umount " + Quote(at)); }
  } unmount{disk};
  std::vector<SeekEntry> many;  // some 160 KB of table: ten times the room there is
  for (std::uint32_t i = 0; i <= 20000; ++i) many.push_back({i * 4096, i * 1500});
  StoreSeekCache(many, L'F', Key(12), 1, 2, 3);
  EXPECT_TRUE(folders.CacheFiles().empty()) << "neither the file nor a part of it stays";
  SeekCacheFile hit;
  EXPECT_FALSE(LoadSeekCache(L'F', Key(12), &hit));

  StoreSeekCache(kEntries, L'F', Key(12), 1, 2, 3);
  ASSERT_EQ(folders.CacheFiles().size(), 1u);
  const auto before = ReadWholeFile(folders.CacheFiles()[0]);
  StoreSeekCache(many, L'F', Key(12), 1, 2, 3);
  ASSERT_EQ(folders.CacheFiles().size(), 1u) << "no part of the bigger table beside it";
  EXPECT_EQ(ReadWholeFile(folders.CacheFiles()[0]), before);
  ASSERT_TRUE(LoadSeekCache(L'F', Key(12), &hit));
  EXPECT_EQ(hit.entries, kEntries);
}

}  // namespace
