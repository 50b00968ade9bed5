#include "install/publisher_trust.h"

#include "platform/registry.h"

namespace {

constexpr char kTrustedPublisherCertificates[] =
    "SOFTWARE\\Microsoft\\SystemCertificates\\TrustedPublisher\\Certificates\\";

std::uint8_t HexValue(char c) {
  return static_cast<std::uint8_t>(c <= '9' ? c - '0' : c - 'A' + 10);
}

void AppendU32(std::vector<std::uint8_t>* out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8)
    out->push_back(static_cast<std::uint8_t>(value >> shift));
}

void AppendProperty(std::vector<std::uint8_t>* out, std::uint32_t id, const std::uint8_t* data,
                    std::size_t size) {
  AppendU32(out, id);
  AppendU32(out, 1);
  AppendU32(out, static_cast<std::uint32_t>(size));
  out->insert(out->end(), data, data + size);
}

}  // namespace

std::string PublisherTrustKey() {
  return std::string(kTrustedPublisherCertificates) + kSigningThumbprint;
}

std::vector<std::uint8_t> PublisherTrustBlob() {
  std::uint8_t hash[20];
  for (std::size_t i = 0; i < sizeof hash; ++i)
    hash[i] = static_cast<std::uint8_t>(HexValue(kSigningThumbprint[2 * i]) << 4 |
                                        HexValue(kSigningThumbprint[2 * i + 1]));
  std::vector<std::uint8_t> blob;
  AppendProperty(&blob, kSha1HashProperty, hash, sizeof hash);
  AppendProperty(&blob, kEncodedCertificateProperty, kSigningCertificate, kSigningCertificateSize);
  return blob;
}

std::uint32_t SetPublisherTrust(bool add) {
  const auto root = platform::RegistryRoot::LocalMachine;
  if (!add) return platform::RegistryDeleteTreeA(root, PublisherTrustKey());
  const std::vector<std::uint8_t> blob = PublisherTrustBlob();
  return platform::RegistryWriteBinaryA(root, PublisherTrustKey(), "Blob", blob.data(),
                                        static_cast<std::uint32_t>(blob.size()));
}
