// The crypto seam on Windows' BCrypt (Cryptography API: Next Generation).
#include <windows.h>
// (windows.h first: bcrypt.h relies on its definitions.)
#include <bcrypt.h>

#include <memory>

#include "base/failure.h"
#include "sys/crypto.h"

namespace dv {

namespace {

// With these sizes a 100-byte plaintext seals to 12 + 100 + 16 = 128 bytes: nonce at offset 0,
// ciphertext at 12, tag at 112. aesGcmSeal and aesGcmOpen both derive their offsets from them, so
// changing one makes data sealed earlier fail to open.
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
constexpr std::size_t kDigestSize = 32;

// NTSTATUS is signed: errors and warnings have the top bit set and so are negative, while success
// and informational codes are zero or above.
bool succeeded(NTSTATUS status) {
  return status >= 0;
}

// BCrypt takes PUCHAR even for buffers it only reads, hence the const_cast. The same helper also
// yields output pointers, which is valid only when the view comes from a non-const std::string.
PUCHAR bytes(std::string_view s) {
  return reinterpret_cast<PUCHAR>(const_cast<char*>(s.data()));
}

// Narrows to the 32-bit count BCrypt takes, so the size has to be bounded beforehand: digest feeds
// its data in chunks, and the GCM functions reject lengths above 0x7FFFFFFF.
ULONG length(std::string_view s) {
  return static_cast<ULONG>(s.size());
}

// An algorithm provider, opened on first use and kept for the life of the process (opening
// one costs far more than using it).
class Provider {
 public:
  Provider(LPCWSTR algorithm, ULONG flags) {
    // A provider that cannot be opened does not throw here; it leaves a null handle, which digest
    // and gcmKey test before they use it.
    if (!succeeded(BCryptOpenAlgorithmProvider(&handle_, algorithm, nullptr, flags))) {
      handle_ = nullptr;
    }
  }
  ~Provider() {
    if (handle_ != nullptr) BCryptCloseAlgorithmProvider(handle_, 0);
  }
  // A copy would close the same handle twice.
  Provider(const Provider&) = delete;
  Provider& operator=(const Provider&) = delete;
  BCRYPT_ALG_HANDLE get() const { return handle_; }

 private:
  BCRYPT_ALG_HANDLE handle_ = nullptr;
};

// BCrypt handles are plain void pointers, so unique_ptr<void> can own them; the deleter is not run
// for null, and each early return releases the handle.
struct HashDestroyer {
  void operator()(void* h) const { BCryptDestroyHash(h); }
};
using HashHandle = std::unique_ptr<void, HashDestroyer>;

struct KeyDestroyer {
  void operator()(void* k) const { BCryptDestroyKey(k); }
};
using KeyHandle = std::unique_ptr<void, KeyDestroyer>;

// SHA-256 of `data`, keyed (HMAC) when `hmac` is set; false when BCrypt fails.
bool digest(std::string_view key, std::string_view data, bool hmac, std::string& out) {
  // HMAC is chosen when the provider is opened, not per hash, so the two modes need a provider
  // each. Function-local statics make concurrent first calls open them once.
  static const Provider plain(BCRYPT_SHA256_ALGORITHM, 0);
  static const Provider keyed(BCRYPT_SHA256_ALGORITHM, BCRYPT_ALG_HANDLE_HMAC_FLAG);
  const Provider& provider = hmac ? keyed : plain;
  if (provider.get() == nullptr || key.size() > 0x7FFFFFFF) return false;
  BCRYPT_HASH_HANDLE raw = nullptr;
  // The null object buffer with size 0 lets BCrypt allocate the hash object's memory itself.
  if (!succeeded(BCryptCreateHash(provider.get(), &raw, nullptr, 0, hmac ? bytes(key) : nullptr,
                                  hmac ? length(key) : 0, 0))) {
    return false;
  }
  HashHandle hash(raw);
  // BCryptHashData takes a 32-bit length, so long input goes in pieces of at most 1 GiB: 2.5 GiB
  // takes three calls of 1, 1 and 0.5 GiB. Empty data skips the loop and still gives the digest of
  // the empty message.
  while (!data.empty()) {
    const std::string_view chunk = data.substr(0, 1u << 30);
    if (!succeeded(BCryptHashData(raw, bytes(chunk), length(chunk), 0))) return false;
    data.remove_prefix(chunk.size());
  }
  out.assign(kDigestSize, '\0');
  return succeeded(BCryptFinishHash(raw, bytes(out), kDigestSize, 0));
}

// An AES-256 key in GCM mode; empty when BCrypt fails.
KeyHandle gcmKey(std::string_view key) {
  static const Provider aes(BCRYPT_AES_ALGORITHM, 0);
  // The chaining mode belongs to the provider and is inherited by keys made from it, so it must be
  // set before the first key is generated. The sizeof counts bytes, including the wide string's
  // terminator, as the property call expects.
  static const bool gcm = aes.get() != nullptr &&
                          succeeded(BCryptSetProperty(
                              aes.get(), BCRYPT_CHAINING_MODE,
                              reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_GCM)),
                              sizeof(BCRYPT_CHAIN_MODE_GCM), 0));
  BCRYPT_KEY_HANDLE raw = nullptr;
  if (!gcm || !succeeded(BCryptGenerateSymmetricKey(aes.get(), &raw, nullptr, 0, bytes(key),
                                                    length(key), 0))) {
    return KeyHandle(nullptr);
  }
  return KeyHandle(raw);
}

// The result only points into `nonce`, `aad` and `tag`, so all three must outlive the BCrypt call
// it is passed to. Encryption writes through the tag pointer; decryption reads the expected tag
// from it.
BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO gcmInfo(std::string_view nonce, std::string_view aad,
                                              PUCHAR tag) {
  BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info;
  BCRYPT_INIT_AUTH_MODE_INFO(info);
  info.pbNonce = bytes(nonce);
  info.cbNonce = length(nonce);
  info.pbAuthData = aad.empty() ? nullptr : bytes(aad);
  info.cbAuthData = length(aad);
  info.pbTag = tag;
  info.cbTag = kTagSize;
  return info;
}

}  // namespace

std::string sha256(std::string_view data) {
  std::string out;
  if (!digest({}, data, false, out)) fail("SHA-256 计算失败");
  return out;
}

std::string hmacSha256(std::string_view key, std::string_view data) {
  std::string out;
  if (!digest(key, data, true, out)) fail("HMAC 计算失败");
  return out;
}

std::string randomBytes(std::size_t n) {
  std::string out(n, '\0');
  for (std::size_t done = 0; done < n;) {
    const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(n - done, 1u << 30));
    if (!succeeded(
            BCryptGenRandom(nullptr, bytes(out) + done, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
      fail("系统随机数不可用");
    }
    done += chunk;
  }
  return out;
}

std::string aesGcmSeal(std::string_view key, std::string_view plain, std::string_view aad) {
  // BCrypt would also accept 16 or 24 bytes as an AES key and quietly use AES-128 or AES-192.
  if (key.size() != 32) fail("加密密钥无效");
  if (plain.size() > 0x7FFFFFFF || aad.size() > 0x7FFFFFFF) fail("本机凭据加密失败");
  // A nonce must not repeat under one key, or GCM loses both secrecy and authenticity; a fresh one
  // is drawn for each call and travels in front of the ciphertext.
  const std::string nonce = randomBytes(kNonceSize);
  std::string out(kNonceSize + plain.size() + kTagSize, '\0');
  std::copy(nonce.begin(), nonce.end(), out.begin());
  KeyHandle k = gcmKey(key);
  PUCHAR cipher = bytes(out) + kNonceSize;
  // The tag pointer aims at the last 16 bytes of `out`, so the encrypt call puts the tag in its
  // final place.
  BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info = gcmInfo(nonce, aad, cipher + plain.size());
  ULONG written = 0;
  // Empty plaintext is passed as null with length 0; the call still produces a tag, which covers
  // the associated data.
  if (!k ||
      !succeeded(BCryptEncrypt(k.get(), plain.empty() ? nullptr : bytes(plain), length(plain),
                               &info, nullptr, 0, plain.empty() ? nullptr : cipher, length(plain),
                               &written, 0)) ||
      written != plain.size()) {
    fail("本机凭据加密失败");
  }
  return out;
}

bool aesGcmOpen(std::string_view key, std::string_view sealed, std::string_view aad,
                std::string& plain) {
  // The lower bound also protects the subtraction below: for a 20-byte input, 20 - 28 would wrap
  // to a huge unsigned size.
  if (key.size() != 32 || sealed.size() < kNonceSize + kTagSize || sealed.size() > 0x7FFFFFFF ||
      aad.size() > 0x7FFFFFFF) {
    return false;
  }
  const std::size_t n = sealed.size() - kNonceSize - kTagSize;
  const std::string_view nonce = sealed.substr(0, kNonceSize);
  const std::string_view cipher = sealed.substr(kNonceSize, n);
  // Copied because gcmInfo wants a mutable pointer, while `sealed` is a read-only view.
  std::string tag(sealed.substr(kNonceSize + n));
  std::string out(n, '\0');
  KeyHandle k = gcmKey(key);
  BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info = gcmInfo(nonce, aad, bytes(tag));
  ULONG written = 0;
  const bool ok = k &&
                  succeeded(BCryptDecrypt(k.get(), n == 0 ? nullptr : bytes(cipher), length(cipher),
                                          &info, nullptr, 0, n == 0 ? nullptr : bytes(out),
                                          length(out), &written, 0)) &&
                  written == n;
  // On failure the buffer may hold plaintext that was never authenticated, so it is wiped, and the
  // caller's `plain` is left untouched. SecureZeroMemory is not optimised away as a plain memset
  // could be.
  if (!ok) {
    SecureZeroMemory(out.data(), out.size());
    return false;
  }
  plain = std::move(out);
  return true;
}

bool constantTimeEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Differences accumulate with OR and there is no early exit: one unequal pair, such as 'a' ^ 'b'
  // = 3, keeps the value nonzero to the end. The volatile keeps the compiler from cutting the loop
  // short.
  volatile unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    difference = difference | static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return difference == 0;
}

}  // namespace dv
