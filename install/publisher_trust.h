#pragma once
// The driver publisher's certificate in the machine's Trusted Publishers store, so that Windows
// installs the signed driver package without asking.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr std::size_t kSigningCertificateSize = 899;
extern const std::uint8_t kSigningCertificate[kSigningCertificateSize];
// The SHA-1 thumbprint of kSigningCertificate, as the store names its entry.
inline constexpr char kSigningThumbprint[] = "186EE960E0D9717E1355C1741B9864431A81B7DE";

// Property ids of a serialized store element.
inline constexpr std::uint32_t kSha1HashProperty = 3;
inline constexpr std::uint32_t kEncodedCertificateProperty = 32;

// The key of the entry under HKEY_LOCAL_MACHINE.
std::string PublisherTrustKey();

// The "Blob" value of the entry: the property records { id, 1, length, bytes } of the SHA-1
// hash and of the encoded certificate, little-endian.
std::vector<std::uint8_t> PublisherTrustBlob();

// add: creates the entry (or opens it) and writes its blob; otherwise deletes it with all it
// holds. The registry's result code, 0 on success.
std::uint32_t SetPublisherTrust(bool add);
