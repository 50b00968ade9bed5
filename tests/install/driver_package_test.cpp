// The driver package's resource choice, the publisher trust entry (its certificate checked by
// openssl, its key written to and removed from a registry of the test's own) and the refusal
// for a user who is not an administrator.
#include "install/driver_package.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "install/driver_setup.h"
#include "install/publisher_trust.h"
#include "platform/dialogs.h"
#include "platform/registry.h"
#include "support/caught_messages.h"
#include "support/fake_setup_api.h"
#include "support/process_env.h"
#include "support/temp_dir.h"

namespace {

std::uint32_t U32At(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
         static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

TEST(PackageResourceId, ChosenByMajorVersion) {
  const struct {
    std::uint32_t major;
    int first;
  } cases[] = {{5, 10}, {4, 10}, {6, 20}, {10, 20}};
  for (const auto& c : cases)
    for (int member = 0; member < 3; ++member)
      EXPECT_EQ(PackageResourceId(member, c.major), c.first + member) << c.major;
}

TEST(PublisherTrust, BlobHoldsHashThenCertificate) {
  const std::vector<std::uint8_t> blob = PublisherTrustBlob();
  ASSERT_EQ(blob.size(), 12 + 20 + 12 + kSigningCertificateSize);
  EXPECT_EQ(U32At(blob, 0), kSha1HashProperty);
  EXPECT_EQ(U32At(blob, 4), 1u);
  EXPECT_EQ(U32At(blob, 8), 20u);
  EXPECT_EQ(U32At(blob, 32), kEncodedCertificateProperty);
  EXPECT_EQ(U32At(blob, 36), 1u);
  EXPECT_EQ(U32At(blob, 40), kSigningCertificateSize);
  EXPECT_TRUE(std::equal(blob.begin() + 44, blob.end(), kSigningCertificate));
  char hex[41] = {};
  for (int i = 0; i < 20; ++i) std::snprintf(hex + 2 * i, 3, "%02X", blob[12 + i]);
  EXPECT_STREQ(hex, kSigningThumbprint);
  EXPECT_EQ(
      PublisherTrustKey(),
      std::string("SOFTWARE\\Microsoft\\SystemCertificates\\TrustedPublisher\\Certificates\\") +
          kSigningThumbprint);
}

// The thumbprint is the certificate's SHA-1, and the certificate signs code.
TEST(PublisherTrust, CertificateMatchesItsThumbprint) {
  if (!HaveTool("openssl")) GTEST_SKIP() << "openssl is not installed";
  TempDir dir;
  std::ofstream(dir.File("signer.der"), std::ios::binary)
      .write(reinterpret_cast<const char*>(kSigningCertificate), kSigningCertificateSize);
  std::string out;
  ASSERT_EQ(RunCommand("openssl x509 -inform DER -in " + Quote(dir.File("signer.der")) +
                           " -noout -fingerprint -sha1 -ext extendedKeyUsage",
                       &out),
            0)
      << out;
  std::string digits;
  const std::size_t at = out.find('=');
  for (std::size_t i = at + 1; i < out.size() && out[i] != '\n'; ++i)
    if (out[i] != ':') digits += out[i];
  EXPECT_EQ(digits, kSigningThumbprint);
  EXPECT_NE(out.find("Code Signing"), std::string::npos) << out;
}

TEST(PublisherTrust, WrittenAndRemoved) {
  TempDir dir;
  EnvVar config("XDG_CONFIG_HOME", dir.Path());
  const auto root = platform::RegistryRoot::LocalMachine;
  const std::string narrowKey = PublisherTrustKey();
  const std::wstring key(narrowKey.begin(), narrowKey.end());
  ASSERT_EQ(SetPublisherTrust(true), 0u);
  ASSERT_EQ(SetPublisherTrust(true), 0u);
  std::vector<std::uint8_t> blob(4096);
  std::uint32_t size = static_cast<std::uint32_t>(blob.size());
  ASSERT_TRUE(platform::RegistryReadValue(root, key, L"Blob", blob.data(), &size));
  blob.resize(size);
  EXPECT_EQ(blob, PublisherTrustBlob());
  EXPECT_EQ(SetPublisherTrust(false), 0u);
  size = 4096;
  EXPECT_FALSE(platform::RegistryReadValue(root, key, L"Blob", blob.data(), &size));
  EXPECT_EQ(SetPublisherTrust(false), 2u);  // ERROR_FILE_NOT_FOUND
}

TEST(SetUpDriver, RefusedWithoutAdministratorRights) {
  TempDir dir;
  EnvVar temp("TMPDIR", dir.Path());
  EnvVar config("XDG_CONFIG_HOME", dir.Path());
  for (const DriverAction action : {DriverAction::Install, DriverAction::Remove}) {
    FakeSetupApi api;
    int restart = 0, result = -1;
    const auto shown =
        CatchMessages([&] { result = SetUpDriver(action, &restart, 0, api, false); });
    EXPECT_EQ(result, 0);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_STREQ(shown[0].kind, "MessageBoxA");
    EXPECT_EQ(shown[0].text,
              L"You must be logged in as an administrator when installing/uninstalling driver.");
    EXPECT_EQ(shown[0].flags, platform::MB_ICONERROR);
    EXPECT_EQ(api.calls, 0);
    EXPECT_EQ(restart, 0);
    EXPECT_FALSE(std::filesystem::exists(dir.File("corvanth")));
  }
}

}  // namespace
