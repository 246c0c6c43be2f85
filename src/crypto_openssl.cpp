// The crypto seam on OpenSSL's libcrypto.
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <memory>

#include "crypto.h"
#include "failure.h"

namespace dv {

namespace {

const unsigned char* bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// Lets unique_ptr release the cipher context on every path, including when fail throws.
struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// Sealing and opening share these sizes, in bytes; changing either makes previously sealed data
// unreadable.
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;

}  // namespace

// The one-shot digest of OpenSSL 3 starts the provider machinery (and reads the system
// configuration), which costs milliseconds; the direct SHA-256 functions do not.
std::string sha256(std::string_view data) {
  // The result is 32 raw bytes, not hexadecimal text.
  std::string out(SHA256_DIGEST_LENGTH, '\0');
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  SHA256_CTX ctx;
  SHA256_Init(&ctx);
  SHA256_Update(&ctx, data.data(), data.size());
  SHA256_Final(reinterpret_cast<unsigned char*>(out.data()), &ctx);
#pragma GCC diagnostic pop
  return out;
}

// Returns the 32 raw bytes of the MAC, or throws. The length OpenSSL reports is checked as well as
// its return value.
std::string hmacSha256(std::string_view key, std::string_view data) {
  std::string out(32, '\0');
  unsigned int len = 0;
  if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), bytes(data), data.size(),
           reinterpret_cast<unsigned char*>(out.data()), &len) == nullptr ||
      len != 32) {
    fail("HMAC 计算失败");
  }
  return out;
}

// A request for zero bytes returns an empty string without touching the generator; a generator
// failure throws, so callers never get the zero-filled buffer.
std::string randomBytes(std::size_t n) {
  std::string out(n, '\0');
  if (n > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1) {
    fail("系统随机数不可用");
  }
  return out;
}

// Seals with AES-256-GCM under a fresh random nonce for each call, since repeating a nonce under
// one key breaks GCM. `aad` is authenticated but not stored, so opening needs the same bytes
// again.
std::string aesGcmSeal(std::string_view key, std::string_view plain, std::string_view aad) {
  if (key.size() != 32) fail("加密密钥无效");
  const std::string nonce = randomBytes(kNonceSize);
  // The layout is nonce, ciphertext, tag. GCM ciphertext is as long as its plaintext, so 5 bytes
  // of text seal into 12 + 5 + 16 = 33.
  std::string out(kNonceSize + plain.size() + kTagSize, '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  std::copy(nonce.begin(), nonce.end(), out.begin());
  CipherContext ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  int tail = 0;
  // The order matters: key and nonce, then the additional data (a null output marks it as such),
  // then the text, and the tag only after the final step.
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes(key), o) != 1 ||
      EVP_EncryptUpdate(ctx.get(), nullptr, &len, bytes(aad), static_cast<int>(aad.size())) != 1 ||
      EVP_EncryptUpdate(ctx.get(), o + kNonceSize, &len, bytes(plain),
                        static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), o + kNonceSize + len, &tail) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize,
                          o + kNonceSize + plain.size()) != 1) {
    fail("本机凭据加密失败");
  }
  return out;
}

// Reverses aesGcmSeal. It reports failure by returning false rather than throwing, and `plain` is
// assigned only after the tag has verified.
bool aesGcmOpen(std::string_view key, std::string_view sealed, std::string_view aad,
                std::string& plain) {
  // The minimum of 28 bytes keeps the subtraction below from wrapping; exactly 28 is a sealed
  // empty text.
  if (key.size() != 32 || sealed.size() < kNonceSize + kTagSize) return false;
  const std::size_t n = sealed.size() - kNonceSize - kTagSize;
  std::string out(n, '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  // Copied because the control call takes a non-const pointer.
  std::string tag(sealed.substr(kNonceSize + n));
  CipherContext ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  int tail = 0;
  // The expected tag must be set before the final step, which compares it. Until that succeeds,
  // the bytes in `out` are unauthenticated.
  const bool ok =
      ctx &&
      EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes(key), bytes(sealed)) == 1 &&
      EVP_DecryptUpdate(ctx.get(), nullptr, &len, bytes(aad), static_cast<int>(aad.size())) == 1 &&
      EVP_DecryptUpdate(ctx.get(), o, &len, bytes(sealed) + kNonceSize, static_cast<int>(n)) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1 &&
      EVP_DecryptFinal_ex(ctx.get(), o + len, &tail) == 1;
  // Wipes the rejected plaintext before its memory is released.
  if (!ok) {
    OPENSSL_cleanse(out.data(), out.size());
    return false;
  }
  plain = std::move(out);
  return true;
}

// Different lengths return at once, so the length is not hidden; for equal lengths the time does
// not depend on where the bytes differ.
bool constantTimeEqual(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace dv
