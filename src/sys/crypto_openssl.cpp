// The crypto seam on OpenSSL's libcrypto, the system's shared library, loaded by the first call
// that needs it: commands without cryptography start without its tables (which would otherwise
// be relocated at every start), and the system's updates of the library reach dv as they reach
// every other program.
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/opensslv.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>

#include "base/failure.h"
#include "sys/crypto.h"
#include "sys/openssl_environment.h"
#include "sys/platform.h"

// The function types and constants come from the headers at build time, but the code behind them
// is loaded by name at run time, so both must be of the same major version.
static_assert(OPENSSL_VERSION_MAJOR == 3, "the seam loads libcrypto.so.3");

namespace dv {

namespace {

// The functions of libcrypto the seam calls. SHA-256 uses the direct functions: the one-shot
// digest of OpenSSL 3 starts the provider machinery (and reads the system configuration), which
// costs milliseconds.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
struct Libcrypto {
  // decltype uses only the declaration's type and makes no reference to the symbol, so the table
  // does not make the program link against libcrypto.
  decltype(&::SHA256_Init) sha256Init;
  decltype(&::SHA256_Update) sha256Update;
  decltype(&::SHA256_Final) sha256Final;
  decltype(&::HMAC) hmac;
  decltype(&::EVP_sha256) evpSha256;
  decltype(&::RAND_bytes) randBytes;
  decltype(&::EVP_CIPHER_CTX_new) cipherNew;
  decltype(&::EVP_CIPHER_CTX_free) cipherFree;
  decltype(&::EVP_CIPHER_CTX_ctrl) cipherControl;
  decltype(&::EVP_aes_256_gcm) aes256Gcm;
  decltype(&::EVP_EncryptInit_ex) encryptInit;
  decltype(&::EVP_EncryptUpdate) encryptUpdate;
  decltype(&::EVP_EncryptFinal_ex) encryptFinal;
  decltype(&::EVP_DecryptInit_ex) decryptInit;
  decltype(&::EVP_DecryptUpdate) decryptUpdate;
  decltype(&::EVP_DecryptFinal_ex) decryptFinal;
  decltype(&::OPENSSL_cleanse) cleanse;
  decltype(&::CRYPTO_memcmp) memcmp;
};
#pragma GCC diagnostic pop

// `F` is deduced from the table field and the address is cast to it unchecked. The name string and
// the field must therefore denote the same function; the compiler cannot notice a mismatch.
template <typename F>
void resolve(void* library, const char* name, F& function) {
  void* address = librarySymbol(library, name);
  if (address == nullptr) fail("无法加载加密库 libcrypto.so.3；请安装 libssl3");
  function = reinterpret_cast<F>(address);
}

// Loaded once; a failure to load is reported to every caller until a load succeeds.
const Libcrypto& libcrypto() {
  // If the initialiser throws, the static stays uninitialised and the next call runs it again;
  // once it succeeds, the table is fixed. The language also makes concurrent first calls wait for
  // one another.
  static const Libcrypto lib = [] {
    // Must come before the load, since OpenSSL consults these variables once it is loaded and
    // initialised.
    removeOpenSslEnvironment();
    void* h = loadLibrary("libcrypto.so.3");
    if (h == nullptr) fail("无法加载加密库 libcrypto.so.3；请安装 libssl3");
    Libcrypto l{};
    resolve(h, "SHA256_Init", l.sha256Init);
    resolve(h, "SHA256_Update", l.sha256Update);
    resolve(h, "SHA256_Final", l.sha256Final);
    resolve(h, "HMAC", l.hmac);
    resolve(h, "EVP_sha256", l.evpSha256);
    resolve(h, "RAND_bytes", l.randBytes);
    resolve(h, "EVP_CIPHER_CTX_new", l.cipherNew);
    resolve(h, "EVP_CIPHER_CTX_free", l.cipherFree);
    resolve(h, "EVP_CIPHER_CTX_ctrl", l.cipherControl);
    resolve(h, "EVP_aes_256_gcm", l.aes256Gcm);
    resolve(h, "EVP_EncryptInit_ex", l.encryptInit);
    resolve(h, "EVP_EncryptUpdate", l.encryptUpdate);
    resolve(h, "EVP_EncryptFinal_ex", l.encryptFinal);
    resolve(h, "EVP_DecryptInit_ex", l.decryptInit);
    resolve(h, "EVP_DecryptUpdate", l.decryptUpdate);
    resolve(h, "EVP_DecryptFinal_ex", l.decryptFinal);
    resolve(h, "OPENSSL_cleanse", l.cleanse);
    resolve(h, "CRYPTO_memcmp", l.memcmp);
    return l;
  }();
  return lib;
}

const unsigned char* bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

struct CipherContext {
  // `ctx` may be null after construction, so users test it before the first cipher call;
  // EVP_CIPHER_CTX_free accepts null.
  CipherContext() : lib(libcrypto()), ctx(lib.cipherNew()) {}
  ~CipherContext() { lib.cipherFree(ctx); }
  CipherContext(const CipherContext&) = delete;
  CipherContext& operator=(const CipherContext&) = delete;
  // Must stay declared before `ctx`: members are initialised in declaration order, and `ctx` is
  // created through `lib`.
  const Libcrypto& lib;
  EVP_CIPHER_CTX* ctx;
};

// 12 bytes is OpenSSL's default nonce length for GCM, which is why neither function below sets a
// length before init.
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;

}  // namespace

std::string sha256(std::string_view data) {
  const Libcrypto& lib = libcrypto();
  std::string out(SHA256_DIGEST_LENGTH, '\0');
  SHA256_CTX ctx;
  lib.sha256Init(&ctx);
  lib.sha256Update(&ctx, data.data(), data.size());
  lib.sha256Final(reinterpret_cast<unsigned char*>(out.data()), &ctx);
  return out;
}

std::string hmacSha256(std::string_view key, std::string_view data) {
  const Libcrypto& lib = libcrypto();
  std::string out(32, '\0');
  unsigned int len = 0;
  // HMAC returns null on failure; the length it reports is checked too, so a result other than 32
  // bytes is never returned.
  if (lib.hmac(lib.evpSha256(), key.data(), static_cast<int>(key.size()), bytes(data), data.size(),
               reinterpret_cast<unsigned char*>(out.data()), &len) == nullptr ||
      len != 32) {
    fail("HMAC 计算失败");
  }
  return out;
}

std::string randomBytes(std::size_t n) {
  const Libcrypto& lib = libcrypto();
  std::string out(n, '\0');
  if (n > 0 &&
      lib.randBytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1) {
    fail("系统随机数不可用");
  }
  return out;
}

std::string aesGcmSeal(std::string_view key, std::string_view plain, std::string_view aad) {
  // encryptInit receives a bare pointer and reads 32 bytes from it, so a shorter key would be read
  // past its end.
  if (key.size() != 32) fail("加密密钥无效");
  const std::string nonce = randomBytes(kNonceSize);
  std::string out(kNonceSize + plain.size() + kTagSize, '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  // Has to precede encryptInit, which is given `o`, the start of `out`, as its nonce.
  std::copy(nonce.begin(), nonce.end(), out.begin());
  CipherContext c;
  const Libcrypto& lib = c.lib;
  int len = 0;
  int tail = 0;
  // The order is fixed by GCM: init, associated data (a null output marks it as such), plaintext,
  // final, and only then can the tag be fetched. Ciphertext is as long as plaintext, so final adds
  // no bytes and the tag goes at 12 + plain.size(). The first failing step skips the rest.
  if (c.ctx == nullptr || lib.encryptInit(c.ctx, lib.aes256Gcm(), nullptr, bytes(key), o) != 1 ||
      lib.encryptUpdate(c.ctx, nullptr, &len, bytes(aad), static_cast<int>(aad.size())) != 1 ||
      lib.encryptUpdate(c.ctx, o + kNonceSize, &len, bytes(plain),
                        static_cast<int>(plain.size())) != 1 ||
      lib.encryptFinal(c.ctx, o + kNonceSize + len, &tail) != 1 ||
      lib.cipherControl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTagSize, o + kNonceSize + plain.size()) !=
          1) {
    fail("本机凭据加密失败");
  }
  return out;
}

bool aesGcmOpen(std::string_view key, std::string_view sealed, std::string_view aad,
                std::string& plain) {
  // Anything shorter than nonce plus tag is refused before `n` is computed; exactly 28 bytes is
  // valid and opens to an empty text.
  if (key.size() != 32 || sealed.size() < kNonceSize + kTagSize) return false;
  const std::size_t n = sealed.size() - kNonceSize - kTagSize;
  std::string out(n, '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  // The control call takes a non-const pointer, so the tag is copied out of the view.
  std::string tag(sealed.substr(kNonceSize + n));
  CipherContext c;
  const Libcrypto& lib = c.lib;
  int len = 0;
  int tail = 0;
  // decryptUpdate writes plaintext before anything is verified; the expected tag must be set
  // before decryptFinal, which makes the comparison. Until that returns 1, the contents of `out`
  // must not be used.
  const bool ok =
      c.ctx != nullptr &&
      lib.decryptInit(c.ctx, lib.aes256Gcm(), nullptr, bytes(key), bytes(sealed)) == 1 &&
      lib.decryptUpdate(c.ctx, nullptr, &len, bytes(aad), static_cast<int>(aad.size())) == 1 &&
      lib.decryptUpdate(c.ctx, o, &len, bytes(sealed) + kNonceSize, static_cast<int>(n)) == 1 &&
      lib.cipherControl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1 &&
      lib.decryptFinal(c.ctx, o + len, &tail) == 1;
  // Covers a wrong key, altered data and a library error alike: the unverified plaintext is wiped
  // and `plain` keeps its old value.
  if (!ok) {
    lib.cleanse(out.data(), out.size());
    return false;
  }
  plain = std::move(out);
  return true;
}

bool constantTimeEqual(std::string_view a, std::string_view b) {
  // The sizes are compared first because memcmp reads a.size() bytes from both; unequal lengths
  // return at once without loading the library.
  return a.size() == b.size() && libcrypto().memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace dv
