// The cryptographic primitives the program uses, behind one seam: OpenSSL's
// libcrypto on POSIX, the system's BCrypt on Windows. Nothing is hand-written.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dv {

// Raw 32-byte digests.
std::string sha256(std::string_view data);
std::string hmacSha256(std::string_view key, std::string_view data);

// `n` bytes from the system's cryptographic random source; throws Failure when it fails.
std::string randomBytes(std::size_t n);

// AES-256-GCM with a 12-byte random nonce and a 16-byte tag: the result is nonce, ciphertext,
// tag. `open` returns false when the key, the associated data or any byte does not match.
std::string aesGcmSeal(std::string_view key, std::string_view plain, std::string_view aad);
bool aesGcmOpen(std::string_view key, std::string_view sealed, std::string_view aad,
                std::string& plain);

// Compares in time that depends only on the lengths, not on where the texts differ.
bool constantTimeEqual(std::string_view a, std::string_view b);

}  // namespace dv
