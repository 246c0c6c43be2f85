// The crypto seam, on whichever library this platform uses (OpenSSL or BCrypt): known answers
// from the standards, and the refusals of the authenticated cipher.
#include "sys/crypto.h"
#include "base/encoding.h"

#include <gtest/gtest.h>

#include <set>

#include "support/process.h"

namespace dv {
namespace {

// Takes two digits at a time and turns each pair into one byte, so "cea7" gives 0xCE and 0xA7. A
// last digit without a partner is dropped, and std::stoi throws on a pair that does not start with
// a hex digit.
std::string unhex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  return out;
}

// The short texts fit one 64-byte block with their padding; the million bytes run through
// thousands, so a fault in carrying the state or the length from block to block would show there.
TEST(Crypto, Sha256KnownAnswers) {
  const struct {
    std::string data;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) EXPECT_EQ(hexLower(sha256(c.data)), c.digest);
}

TEST(Crypto, HmacSha256KnownAnswers) {
  // RFC 4231 test cases 1, 2 and 6 (a key longer than the block).
  const struct {
    std::string key;
    std::string data;
    const char* mac;
  } cases[] = {
      {std::string(20, '\x0b'), "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"Jefe", "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {"", "", "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"},
  };
  // The last case has neither key nor data, so zero lengths must pass through to the library and
  // still give a MAC.
  for (const auto& c : cases) EXPECT_EQ(hexLower(hmacSha256(c.key, c.data)), c.mac);
}

TEST(Crypto, RandomBytesHaveTheLengthAskedForAndDiffer) {
  EXPECT_EQ(randomBytes(0), "");
  std::set<std::string> seen;
  for (int i = 0; i < 8; ++i) {
    const std::string r = randomBytes(32);
    EXPECT_EQ(r.size(), 32u);
    seen.insert(r);
  }
  // The set drops duplicates, so a size of 8 means that no two draws were equal. With 32 random
  // bytes a chance match is out of the question.
  EXPECT_EQ(seen.size(), 8u);
}

TEST(Crypto, AesGcmOpensAKnownAnswer) {
  // Test case 14 of McGrew and Viega's GCM paper: a zero key and nonce, one zero block.
  const std::string key(32, '\0');
  // Sealed bytes are laid out as nonce (12), ciphertext, tag (16), here 12 + 16 + 16 = 44 bytes.
  // Sealing picks its own nonce, so a known answer can be checked by opening alone.
  const std::string sealed = std::string(12, '\0') + unhex("cea7403d4d606b6e074ec5d3baf39d18") +
                             unhex("d0d1c8a799996bf0265b98b5d48ab919");
  std::string plain;
  ASSERT_TRUE(aesGcmOpen(key, sealed, "", plain));
  EXPECT_EQ(plain, std::string(16, '\0'));
}

TEST(Crypto, AesGcmRoundTripsAndRefusesEveryChange) {
  const std::string key = randomBytes(32);
  const std::string aad = "dravon-cli.user-seal.v1.2026";
  for (const std::string& plain : {std::string(), std::string("secret"), std::string(5000, 'z')}) {
    const std::string sealed = aesGcmSeal(key, plain, aad);
    ASSERT_EQ(sealed.size(), 12 + plain.size() + 16);
    // Starts with a text so that the empty plaintext is tested too: opening must replace it by "".
    std::string opened = "unchanged";
    ASSERT_TRUE(aesGcmOpen(key, sealed, aad, opened));
    EXPECT_EQ(opened, plain);
    EXPECT_NE(aesGcmSeal(key, plain, aad), sealed);  // a fresh nonce every time
  }

  const std::string sealed = aesGcmSeal(key, "secret", aad);
  std::string otherKey = key;
  otherKey[0] ^= 1;
  // Each row changes one argument of a call that would succeed. For "secret" the sealed form has
  // 12 + 6 + 16 = 34 bytes: index 0 is in the nonce, 12 is the first ciphertext byte and the last
  // byte is in the tag. A length of 27 is one short of nonce plus tag.
  const struct {
    const char* name;
    std::string key;
    std::string sealed;
    std::string aad;
  } refusals[] = {
      {"another key", otherKey, sealed, aad},
      {"other associated data", key, sealed, "dravon-cli.user-seal.v1.2027"},
      {"no associated data", key, sealed, ""},
      {"nonce altered", key, std::string(1, sealed[0] ^ 1) + sealed.substr(1), aad},
      {"ciphertext altered", key,
       sealed.substr(0, 12) + std::string(1, sealed[12] ^ 1) + sealed.substr(13), aad},
      {"tag altered", key, sealed.substr(0, sealed.size() - 1) + std::string(1, sealed.back() ^ 1),
       aad},
      {"cut short", key, sealed.substr(0, sealed.size() - 1), aad},
      {"shorter than nonce and tag", key, sealed.substr(0, 27), aad},
      {"a key of the wrong size", key.substr(0, 16), sealed, aad},
  };
  for (const auto& r : refusals) {
    std::string plain = "unchanged";
    EXPECT_FALSE(aesGcmOpen(r.key, r.sealed, r.aad, plain)) << r.name;
    // A refusal leaves the output as it was, so a caller never sees plaintext whose tag did not
    // match.
    EXPECT_EQ(plain, "unchanged") << r.name;
  }
}

// The texts with a NUL inside are built with their length; a comparison that stopped at the NUL
// would take "a\0c" and "a\0d" for equal. Results are tested here, not timing.
TEST(Crypto, ConstantTimeEqualComparesWholeTexts) {
  const struct {
    std::string a;
    std::string b;
    bool equal;
  } cases[] = {
      {"", "", true},
      {"abc", "abc", true},
      {std::string("a\0c", 3), std::string("a\0c", 3), true},
      {"abc", "abd", false},
      {"abc", "ab", false},
      {std::string("a\0c", 3), std::string("a\0d", 3), false},
  };
  for (const auto& c : cases) EXPECT_EQ(constantTimeEqual(c.a, c.b), c.equal) << c.a;
}

#ifndef _WIN32
// A configuration that would make libcrypto fail (a provider module that does not exist) is not
// read, whatever OPENSSL_CONF says: a plan, which needs random bytes and a MAC, is still made.
TEST(Crypto, TheEnvironmentDoesNotConfigureLibcrypto) {
  const dvtest::TempDir dir;
  dvtest::writeFile(dir.file("openssl.cnf"),
                    "config_diagnostics = 1\nopenssl_conf = init\n[init]\nproviders = list\n"
                    "[list]\nmissing = missing\n[missing]\nmodule = /nonexistent/module.so\n"
                    "activate = 1\n");
  // Run as a child process, since libcrypto reads its configuration once, when it is initialised,
  // and this process may have done that already.
  const dvtest::Run r = dvtest::runDv({"server", "Reboot", "--id", "1"},
                                      dvtest::withEnv({{"XDG_CONFIG_HOME", dir.file("config")},
                                                       {"OPENSSL_CONF", dir.file("openssl.cnf")},
                                                       {"OPENSSL_MODULES", dir.path()}}));
  EXPECT_EQ(r.status, 0) << r.err;
}
#endif

}  // namespace
}  // namespace dv
