// The Win32 side of the platform seam. Runs in the Windows test binary (under Wine in CI).
#include <windows.h>
// (windows.h first: the headers below rely on its definitions.)
#include <aclapi.h>
#include <dpapi.h>
#include <gtest/gtest.h>
#include <sddl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/failure.h"
#include "state/private_files.h"
#include "state/seal.h"
#include "support/fixtures.h"
#include "support/process.h"
#include "sys/platform.h"
#include "sys/platform_testing.h"

namespace dv {
namespace {

// The refusals are compared as whole texts, so a change of wording in the platform code has to be
// made here too. Two of them also serve as keys in DecidesByEntryType, where the message selects
// the expected FailureKind.
constexpr char kTooBroad[] = "私有文件权限过宽；仅允许当前用户、SYSTEM、Administrators";
constexpr char kUnconfirmed[] = "私有文件存在无法确认的授权规则";
constexpr char kNullDacl[] = "私有文件不允许空 DACL";
constexpr char kSealFailed[] = "Windows 当前用户凭据加密/解密失败";

using dvtest::failureKindOf;
using dvtest::failureOf;

// Asks for the length first, then converts into a string of that size. The length is passed
// explicitly, so no terminator is counted and a NUL inside the text is kept. For an empty text the
// first call returns 0 and the result is empty.
std::wstring wide(const std::string& s) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

// ---- Sealing ----

// Seals with CryptProtectData as another program would: other entropy, or none.
std::string sealForeign(std::string_view data, const char* entropy) {
  // DATA_BLOB has no const form, hence the casts; CryptProtectData only reads its input and
  // entropy.
  DATA_BLOB in{static_cast<DWORD>(data.size()),
               reinterpret_cast<BYTE*>(const_cast<char*>(data.data()))};
  // The entropy is taken without its terminating NUL. With a null pointer the blob stays empty and
  // is not passed at all, which is how a program without entropy calls the function.
  DATA_BLOB extra{entropy == nullptr ? 0u : static_cast<DWORD>(std::strlen(entropy)),
                  reinterpret_cast<BYTE*>(const_cast<char*>(entropy))};
  DATA_BLOB out{0, nullptr};
  EXPECT_NE(CryptProtectData(&in, nullptr, entropy == nullptr ? nullptr : &extra, nullptr, nullptr,
                             CRYPTPROTECT_UI_FORBIDDEN, &out),
            0);
  // The system allocated the output, so it is copied before LocalFree releases it.
  std::string sealed(reinterpret_cast<const char*>(out.pbData), out.cbData);
  LocalFree(out.pbData);
  return sealed;
}

TEST(Dpapi, SealsAndUnsealsExactBytes) {
  for (const std::string& plain : {std::string("x"), std::string("a\0b\xff\x80", 5),
                                   std::string(4096, 'k'), std::string(60000, '\x01')}) {
    const std::string sealed = dpapi(plain, true);
    // A single byte is likely to turn up in the sealed bytes by chance, so the search for the
    // plaintext is made from four bytes upwards.
    if (plain.size() >= 4) {
      EXPECT_EQ(sealed.find(plain), std::string::npos);
    }
    EXPECT_EQ(dpapi(sealed, false), plain);
  }
}

// The size limit applies to the result as well as to what goes in: the 60000 bytes of the test
// above leave room for what sealing adds, while 65536 bytes do not.
TEST(Dpapi, RefusesEmptyInputAndOversizedOutput) {
  EXPECT_EQ(failureOf([] { dpapi("", true); }), "空凭据");
  EXPECT_EQ(failureOf([] { dpapi("", false); }), "空凭据");
  // The sealed form of 64 KiB is larger than 64 KiB.
  EXPECT_EQ(failureOf([] { dpapi(std::string(65536, 'a'), true); }), "凭据大小异常");
}

TEST(Dpapi, RefusesAnythingButItsOwnSealedBytes) {
  const std::string plain = "the login";
  const std::string sealed = dpapi(plain, true);
  // Flips the lowest bit of one byte in a copy, the smallest change there is; `sealed` itself
  // stays usable for the other rows.
  auto flipped = [&](std::size_t at) {
    std::string altered = sealed;
    altered[at] ^= 0x01;
    return altered;
  };
  // The two foreign rows are sealed for this same user by the same system call, so being the right
  // user must not be enough to open them: the entropy has to match too. The altered and shortened
  // rows show that the bytes are checked as a whole before anything is returned.
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"the first byte altered", flipped(0)},
      {"a byte near the end altered", flipped(sealed.size() - 30)},
      {"the last byte altered", flipped(sealed.size() - 1)},
      {"cut short", sealed.substr(0, sealed.size() - 1)},
      {"sealed under other entropy", sealForeign(plain, "dravon-cli.user-seal.v1.2027")},
      {"sealed without entropy", sealForeign(plain, nullptr)},
      {"never sealed", "not sealed at all"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failureOf([&] { dpapi(c.bytes, false); }), kSealFailed) << c.name;
    EXPECT_EQ(failureKindOf([&] { dpapi(c.bytes, false); }), FailureKind::Unsealable) << c.name;
  }
}

// ---- The current user ----

TEST(CurrentSid, IsTheStringSidOfTheProcessUser) {
  const std::string sid = currentSID();
  // rfind with position 0 looks at the start alone, so this is a prefix test. The conversion
  // further down then proves that the rest is a well-formed SID.
  EXPECT_EQ(sid.rfind("S-1-5-", 0), 0u) << sid;
  EXPECT_EQ(currentSID(), sid);
  PSID parsed = nullptr;
  ASSERT_NE(ConvertStringSidToSidW(wide(sid).c_str(), &parsed), 0);
  LocalFree(parsed);
}

// wideString gets a bare pointer, so each array ends in 0. Half a surrogate pair becomes U+FFFD
// (EF BF BD) and the text around it is kept. The whole pair D83D DE00 is U+1F600: 0x3D shifted
// left by 10 is 0xF400, plus 0x200, plus 0x10000. Of the 300 letters 256 remain.
TEST(WideString, DecodesUtf16AndCutsAfter256Units) {
  const std::wstring long300(300, L'a');
  const wchar_t loneHigh[] = {0xD800, L'x', 0};
  const wchar_t loneLow[] = {L'x', 0xDC00, 0};
  const wchar_t pair[] = {0xD83D, 0xDE00, 0};
  const struct {
    const wchar_t* text;
    std::string utf8;
  } cases[] = {
      {L"S-1-5-18", "S-1-5-18"},   {L"", ""},
      {L"\u7528\u6237", "用户"},   {long300.c_str(), std::string(256, 'a')},
      {loneHigh, "\xEF\xBF\xBDx"}, {loneLow, "x\xEF\xBF\xBD"},
      {pair, "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(wideString(c.text), c.utf8);
}

// ---- The access-list decision ----

const std::string kUser = "S-1-5-21-1000-2000-3000-1001";
// Differs from kUser in the last number alone, so a comparison that stopped at the shared part
// would let it through. Neither SID needs an account on the machine, since turning the text into a
// SID looks nothing up.
const std::string kOtherUser = "S-1-5-21-1000-2000-3000-1002";

// Returns the refusal of checkPrivateDescriptor, or "" when the descriptor is accepted. Text that
// does not parse also returns "", which would look like acceptance, so that path records a failure
// of its own.
std::string checkSddl(const std::string& sddl) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (ConvertStringSecurityDescriptorToSecurityDescriptorW(wide(sddl).c_str(), SDDL_REVISION_1, &sd,
                                                           nullptr) == 0) {
    ADD_FAILURE() << "SDDL not understood: " << sddl;
    return "";
  }
  const std::string message = failureOf([&] { checkPrivateDescriptor(sd, kUser); });
  LocalFree(sd);
  return message;
}

// In these texts O: is the owner and D: the access list; an entry starts with A for allow or D for
// deny, and ID marks it as inherited. Deny entries pass for anybody because they grant nothing,
// and an empty list passes because it lets nobody in. An allow entry is refused for anyone but the
// user, SYSTEM (SY) and Administrators (BA), inherited or not. The owner must be one of the same
// three, since an owner can rewrite the list.
TEST(CheckPrivateDescriptor, DecidesBySddl) {
  const std::string u = kUser;
  const struct {
    const char* name;
    std::string sddl;
    std::string message;
  } cases[] = {
      {"owner only", "O:" + u + "D:P(A;;FA;;;" + u + ")", ""},
      {"plus SYSTEM and Administrators",
       "O:" + u + "D:P(A;;FA;;;" + u + ")(A;;FA;;;SY)(A;;FA;;;BA)", ""},
      {"read-only for the user", "O:" + u + "D:P(A;;FR;;;" + u + ")", ""},
      {"no entries", "O:" + u + "D:P", ""},
      {"owned by SYSTEM", "O:SYD:P(A;;FA;;;" + u + ")", ""},
      {"owned by Administrators", "O:BAD:P(A;;FA;;;" + u + ")", ""},
      {"deny entry for Everyone", "O:" + u + "D:P(D;;FA;;;WD)(A;;FA;;;" + u + ")", ""},
      {"inherited allow for the user", "O:" + u + "D:(A;ID;FA;;;" + u + ")", ""},
      {"plus Everyone", "O:" + u + "D:P(A;;FA;;;" + u + ")(A;;FR;;;WD)", kTooBroad},
      {"plus Authenticated Users", "O:" + u + "D:P(A;;FA;;;" + u + ")(A;;FR;;;AU)", kTooBroad},
      {"plus Users", "O:" + u + "D:P(A;;FA;;;" + u + ")(A;;FR;;;BU)", kTooBroad},
      {"plus another user", "O:" + u + "D:P(A;;FA;;;" + kOtherUser + ")", kTooBroad},
      {"inherited allow for Everyone", "O:" + u + "D:(A;;FA;;;" + u + ")(A;ID;FA;;;WD)", kTooBroad},
      {"owned by Everyone", "O:WDD:P(A;;FA;;;" + u + ")", kUnconfirmed},
      {"owned by another user", "O:" + kOtherUser + "D:P(A;;FA;;;" + u + ")", kUnconfirmed},
  };
  for (const auto& c : cases) EXPECT_EQ(checkSddl(c.sddl), c.message) << c.name;
}

// Entries that SDDL cannot spell everywhere (callback, object and audit types, null lists) are
// built by hand: header, access mask, for object types a zero flags word, then the SID.
struct RawAce {
  // One of the *_ACE_TYPE constants; it becomes the first byte of the entry and decides where the
  // SID goes.
  BYTE type;
  std::string sid;
};

// The list itself: the entries given, a null list (present, but no list at all) or none.
enum class List { Entries, Null, Absent };

// Builds a descriptor that holds pointers, not copies: sd_ refers to the list inside acl_ and to
// an owner SID kept in sids_. The object must therefore stay alive, and in its place, for as long
// as the pointer from get() is used.
class RawDescriptor {
 public:
  RawDescriptor(const std::string& owner, const std::vector<RawAce>& aces, List list) {
    std::vector<std::vector<BYTE>> entries;
    DWORD aclSize = sizeof(ACL);
    for (const RawAce& a : aces) {
      PSID sid = sidFor(a.sid);
      const bool object =
          a.type == ACCESS_ALLOWED_OBJECT_ACE_TYPE || a.type == ACCESS_DENIED_OBJECT_ACE_TYPE;
      // A plain entry has 4 bytes of header and 4 of access mask before the SID, which makes 8. An
      // object entry has a 4-byte flags word in between, which makes 12; left at zero, it says
      // that no GUIDs follow.
      const DWORD sidOffset = object ? 12 : 8;
      std::vector<BYTE> e(sidOffset + GetLengthSid(sid), 0);
      e[0] = a.type;
      // The entry's size goes into bytes 2 and 3, low byte first. For Everyone the SID has 12
      // bytes, so a plain entry is 20 bytes long: byte 2 is 20 and byte 3 is 0. Byte 1, the flags,
      // stays 0, so the entry does not count as inherited.
      e[2] = static_cast<BYTE>(e.size());
      e[3] = static_cast<BYTE>(e.size() >> 8);
      const DWORD mask = FILE_ALL_ACCESS;
      std::memcpy(e.data() + 4, &mask, 4);
      CopySid(GetLengthSid(sid), e.data() + sidOffset, sid);
      aclSize += static_cast<DWORD>(e.size());
      entries.push_back(std::move(e));
    }
    // The buffer gets its final size here, with 8 bytes to spare, and is not resized afterwards:
    // the descriptor will point into it, and a reallocation would leave that pointer dangling.
    acl_.assign(aclSize + 8, 0);
    auto* acl = reinterpret_cast<PACL>(acl_.data());
    // Object entries are accepted only in a list of the directory-service revision, so this
    // revision is used for the list and for each entry added.
    EXPECT_NE(InitializeAcl(acl, static_cast<DWORD>(acl_.size()), ACL_REVISION_DS), 0);
    for (auto& e : entries) {
      // MAXDWORD appends at the end, so the entries keep the order in which the case lists them.
      EXPECT_NE(AddAce(acl, ACL_REVISION_DS, MAXDWORD, e.data(), static_cast<DWORD>(e.size())), 0);
    }
    InitializeSecurityDescriptor(&sd_, SECURITY_DESCRIPTOR_REVISION);
    // An empty owner text leaves the descriptor without an owner, which the check has to refuse
    // rather than pass over.
    if (!owner.empty()) SetSecurityDescriptorOwner(&sd_, sidFor(owner), FALSE);
    // Absent skips the call, so the descriptor does not claim to have a list; Null claims one and
    // gives a null pointer. Windows grants everyone full access in both cases, quite unlike a list
    // with no entries, which grants none.
    if (list != List::Absent) {
      SetSecurityDescriptorDacl(&sd_, TRUE, list == List::Entries ? acl : nullptr, FALSE);
    }
  }
  ~RawDescriptor() {
    for (PSID s : sids_) LocalFree(s);
  }
  const void* get() const { return &sd_; }

 private:
  // Converts the text and remembers the result for the destructor to free. Freeing it sooner would
  // break the descriptor, which keeps the owner's address.
  PSID sidFor(const std::string& text) {
    PSID sid = nullptr;
    EXPECT_NE(ConvertStringSidToSidW(wide(text).c_str(), &sid), 0) << text;
    sids_.push_back(sid);
    return sid;
  }
  std::vector<PSID> sids_;
  std::vector<BYTE> acl_;
  SECURITY_DESCRIPTOR sd_{};
};

// An allow entry of the callback or object kind is refused even for the user: it grants access
// under conditions that the check does not weigh. The deny forms of the same kinds pass. An audit
// entry, which is neither allow nor deny, is refused as unconfirmed.
TEST(CheckPrivateDescriptor, DecidesByEntryType) {
  const std::string everyone = "S-1-1-0";
  const RawAce user{ACCESS_ALLOWED_ACE_TYPE, kUser};
  const struct {
    const char* name;
    std::string owner;
    std::vector<RawAce> aces;
    std::string message;
    List list = List::Entries;
  } cases[] = {
      {"plain allow entries", kUser, {user, {ACCESS_ALLOWED_ACE_TYPE, "S-1-5-18"}}, ""},
      {"deny-object entry", kUser, {{ACCESS_DENIED_OBJECT_ACE_TYPE, everyone}, user}, ""},
      {"deny-callback entry", kUser, {{ACCESS_DENIED_CALLBACK_ACE_TYPE, everyone}, user}, ""},
      {"allow entry for Everyone", kUser, {user, {ACCESS_ALLOWED_ACE_TYPE, everyone}}, kTooBroad},
      {"allow-callback entry for the user",
       kUser,
       {{ACCESS_ALLOWED_CALLBACK_ACE_TYPE, kUser}},
       kUnconfirmed},
      {"allow-object entry for the user",
       kUser,
       {{ACCESS_ALLOWED_OBJECT_ACE_TYPE, kUser}},
       kUnconfirmed},
      {"audit entry", kUser, {user, {SYSTEM_AUDIT_ACE_TYPE, everyone}}, kUnconfirmed},
      {"no owner", "", {user}, kUnconfirmed},
      {"null DACL", kUser, {}, kNullDacl, List::Null},
      {"no DACL at all", kUser, {}, kNullDacl, List::Absent},
  };
  // The messages for a missing or null list are not in this map, so for those rows the text alone
  // is compared.
  const std::map<std::string, FailureKind> kinds = {{kTooBroad, FailureKind::TooOpen},
                                                    {kUnconfirmed, FailureKind::NotOwned}};
  for (const auto& c : cases) {
    RawDescriptor sd(c.owner, c.aces, c.list);
    EXPECT_EQ(failureOf([&] { checkPrivateDescriptor(sd.get(), kUser); }), c.message) << c.name;
    if (kinds.count(c.message) != 0) {
      EXPECT_EQ(failureKindOf([&] { checkPrivateDescriptor(sd.get(), kUser); }),
                kinds.at(c.message))
          << c.name;
    }
  }
}

// ---- Real files ----

TEST(CheckPrivatePath, RefusesMissingFilesAndBadPaths) {
  dvtest::TempDir dir;
  EXPECT_EQ(failureOf([&] { checkPrivatePath(dir.file("missing")); }), "无法核验私有文件权限");
  EXPECT_EQ(failureKindOf([&] { checkPrivatePath(dir.file("missing")); }),
            FailureKind::Unverifiable);
  // The length 3 keeps the NUL in the name. Passed on as a C string, the path would end at "a" and
  // a different file would be judged.
  EXPECT_EQ(failureOf([&] { checkPrivatePath(dir.file(std::string("a\0b", 3))); }), "文件路径无效");
}

// The file has the program's own access list: protected, three entries, none inherited.
void expectPrivateAccessList(const std::string& path) {
  EXPECT_EQ(failureOf([&] { checkPrivatePath(path); }), "");
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  // The list returned points into the descriptor, so the single LocalFree of `sd` releases both,
  // and `dacl` must not be used after it.
  ASSERT_EQ(GetNamedSecurityInfoW(wide(path).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                  nullptr, nullptr, &dacl, nullptr, &sd),
            ERROR_SUCCESS);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(sd, &control, &revision);
  // A protected list takes no entries from the parent folder, so a later change to the folder's
  // access cannot widen the file's.
  EXPECT_NE(control & SE_DACL_PROTECTED, 0);
  EXPECT_EQ(dacl->AceCount, 3);
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    ASSERT_NE(GetAce(dacl, i, &ace), 0);
    EXPECT_EQ(static_cast<ACE_HEADER*>(ace)->AceFlags & INHERITED_ACE, 0);
  }
  LocalFree(sd);
}

// A file made by the program is private from its first moment, and secureNewFile makes any file
// so. (A handle opened under an inherited access list would keep its rights.)
TEST(SecureNewFile, LeavesOnlyTheThreePrincipals) {
  if (dvtest::underWine()) GTEST_SKIP() << dvtest::kWineHasNoAccessLists;
  dvtest::TempDir dir;
  const std::string made = dir.file("made.bin");
  ASSERT_EQ(createExclusive(made).Outcome, CreateOutcome::Created);
  expectPrivateAccessList(made);
  const std::string plain = dir.file("plain.bin");
  dvtest::writeFile(plain, "x");
  secureNewFile(plain);
  expectPrivateAccessList(plain);
}

// Replaces the file's access list by the one in `sddl`, as another program might.
void setAccessList(const std::string& path, const std::string& sddl) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  ASSERT_NE(ConvertStringSecurityDescriptorToSecurityDescriptorW(wide(sddl).c_str(),
                                                                 SDDL_REVISION_1, &sd, nullptr),
            0);
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted);
  // SetNamedSecurityInfoW takes a pointer to non-const characters, hence a copy of its own.
  std::wstring w = wide(path);
  EXPECT_EQ(SetNamedSecurityInfoW(w.data(), SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                  nullptr, nullptr, dacl, nullptr),
            ERROR_SUCCESS);
  LocalFree(sd);
}

// The open file is judged by its own descriptor, as it is now, exactly as its path would be.
TEST(CheckPrivateFile, JudgesTheOpenFileLikeItsPath) {
  dvtest::TempDir dir;
  const std::string path = dir.file("f.bin");
  dvtest::writeFile(path, "x");
  // Both handles are opened before the access list changes and stay open through the changes, so a
  // verdict remembered from the time of opening would differ from the path's.
  File reader = openExisting(path, OpenMode::Read);
  File writer = openExisting(path, OpenMode::Write);
  ASSERT_TRUE(reader.valid() && writer.valid());
  // The steps build on each other: the file as it was made, then made private, then opened to
  // Everyone. For the first step no particular verdict is expected, just the same one by path and
  // by handle. The last step leaves the file too open, which is asserted after the loop.
  const std::function<void()> changes[] = {
      [] {},
      [&] { secureNewFile(path); },
      [&] { setAccessList(path, "D:P(A;;FA;;;" + currentSID() + ")(A;;FR;;;WD)"); },
  };
  for (const auto& change : changes) {
    change();
    const std::string byPath = failureOf([&] { checkPrivatePath(path); });
    EXPECT_NE(byPath, "无法核验私有文件权限");  // the descriptor was read and judged
    EXPECT_EQ(failureOf([&] { checkPrivateFile(reader); }), byPath);
    EXPECT_EQ(failureOf([&] { checkPrivateFile(writer); }), byPath);
  }
  EXPECT_EQ(failureOf([&] { checkPrivatePath(path); }), kTooBroad);
  EXPECT_EQ(failureOf([] { checkPrivateFile(File()); }), "无法核验私有文件权限");
  EXPECT_EQ(failureKindOf([] { checkPrivateFile(File()); }), FailureKind::Unverifiable);
}

// ---- Consoles ----

class HandleInputStub : public Input {
 public:
  // Lends a handle to terminal() without owning it; the test closes the handle. Reading returns
  // -1, since the question has to be answered from the handle alone.
  explicit HandleInputStub(HANDLE h) : h_(h) {}
  std::ptrdiff_t read(char*, std::size_t) override { return -1; }
  std::optional<NativeHandle> handle() const override { return reinterpret_cast<NativeHandle>(h_); }

 private:
  HANDLE h_;
};

TEST(Terminal, IsFalseForPipesFilesAndMissingStreams) {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  ASSERT_NE(CreatePipe(&read, &write, nullptr, 0), 0);
  dvtest::TempDir dir;
  dvtest::writeFile(dir.file("f"), "x");
  HANDLE file =
      CreateFileW(wide(dir.file("f")).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(terminal(HandleInputStub(read)));
  EXPECT_FALSE(terminal(*handleOutput(reinterpret_cast<NativeHandle>(write))));
  EXPECT_FALSE(terminal(HandleInputStub(file)));
  // A missing stream can show up as INVALID_HANDLE_VALUE or as a null handle, so both are tried.
  // StringInput and StringOutput stand for streams held in memory.
  EXPECT_FALSE(terminal(HandleInputStub(INVALID_HANDLE_VALUE)));
  EXPECT_FALSE(terminal(HandleInputStub(nullptr)));
  EXPECT_FALSE(terminal(StringInput("x")));
  EXPECT_FALSE(terminal(StringOutput()));
  CloseHandle(read);
  CloseHandle(write);
  CloseHandle(file);
}

// A console of this process's own (created when it has none), with a fresh screen buffer.
class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without a console window a console is allocated, and the test is skipped if that fails as
    // well. GoogleTest still calls TearDown after a skip, so screen_ begins as
    // INVALID_HANDLE_VALUE and is closed only when it was really made.
    if (GetConsoleWindow() == nullptr && AllocConsole() == 0) GTEST_SKIP() << "no console here";
    screen_ = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                        CONSOLE_TEXTMODE_BUFFER, nullptr);
    if (screen_ == INVALID_HANDLE_VALUE) GTEST_SKIP() << "no console available";
  }
  void TearDown() override {
    if (screen_ != INVALID_HANDLE_VALUE) CloseHandle(screen_);
  }
  // Reads from the top left corner, where the first text written to a fresh buffer begins, and
  // trims the result to the count the console reports.
  std::wstring screenText(DWORD n) {
    std::wstring text(n, L'\0');
    DWORD got = 0;
    ReadConsoleOutputCharacterW(screen_, text.data(), n, COORD{0, 0}, &got);
    text.resize(got);
    return text;
  }
  HANDLE screen_ = INVALID_HANDLE_VALUE;
};

TEST_F(ConsoleTest, IsATerminal) {
  EXPECT_TRUE(terminal(*handleOutput(reinterpret_cast<NativeHandle>(screen_))));
}

TEST_F(ConsoleTest, ShowsUtf8TextEvenWhenASequenceIsSplitAcrossWrites) {
  auto out = handleOutput(reinterpret_cast<NativeHandle>(screen_));
  const std::string text = "批准 ok";  // 批 is E6 89 B9
  // This write ends after E6 89, in the middle of the first character. The output has to hold
  // those two bytes back and join them to the B9 that opens the next write; converting each write
  // on its own would show replacement characters.
  ASSERT_TRUE(out->write(text.substr(0, 2)));
  ASSERT_TRUE(out->write(text.substr(2)));
  EXPECT_EQ(screenText(5), L"\u6279\u51c6 ok");
}

TEST_F(ConsoleTest, ReadsTypedLinesAsUtf8WithLineFeeds) {
  // CONIN$ is the console's input even when standard input is redirected. Write access is needed
  // to put key events into it.
  HANDLE in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(in, INVALID_HANDLE_VALUE);
  // Events left from earlier would otherwise become part of the line.
  FlushConsoleInputBuffer(in);
  std::vector<INPUT_RECORD> keys;
  // Every character is entered as a press and a release, so the six characters here make 12
  // records. The carriage return is sent as the Enter key, which completes the line for a console
  // that reads by lines.
  for (wchar_t c : std::wstring(L"\u6279\u51c6 ok\r")) {
    INPUT_RECORD r{};
    r.EventType = KEY_EVENT;
    r.Event.KeyEvent.bKeyDown = TRUE;
    r.Event.KeyEvent.wRepeatCount = 1;
    r.Event.KeyEvent.wVirtualKeyCode = c == L'\r' ? VK_RETURN : 0;
    r.Event.KeyEvent.uChar.UnicodeChar = c;
    keys.push_back(r);
    r.Event.KeyEvent.bKeyDown = FALSE;
    keys.push_back(r);
  }
  DWORD written = 0;
  ASSERT_NE(WriteConsoleInputW(in, keys.data(), static_cast<DWORD>(keys.size()), &written), 0);
  auto input = handleInput(reinterpret_cast<NativeHandle>(in));
  EXPECT_TRUE(terminal(*input));
  std::string line;
  // In UTF-8 the line has 3 + 3 + 1 + 2 + 1 = 10 bytes, so at least four reads are needed and
  // characters may be cut between them.
  char buf[3];  // smaller than the line: the rest waits for the next read
  while (line.find('\n') == std::string::npos) {
    const std::ptrdiff_t n = input->read(buf, sizeof buf);
    // An end or an error stops the test here; otherwise the loop would wait for ever for a line
    // feed.
    ASSERT_GT(n, 0);
    line.append(buf, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(line, "批准 ok\n");
  CloseHandle(in);
}

// ---- Command lines ----

TEST(CommandLine, SplitsByTheCRuntimeRules) {
  // The first word, the program's name, is left out of the result. Backslashes are special only in
  // front of a quotation mark: a pair stands for one, and one left over makes the mark literal.
  // Three and a mark thus give \" while two and a mark give one backslash and close the quotes.
  // Elsewhere they stay as they are, as in a\\b\. A doubled mark inside quotes gives one mark.
  const struct {
    std::wstring line;
    std::vector<std::string> words;
  } cases[] = {
      {L"dv.exe", {}},
      {L"dv.exe version", {"version"}},
      {L"\"C:\\Program Files\\dv\\dv.exe\" api  list ", {"api", "list"}},
      {L"C:\\dv\\dv.exe\t a\tb", {"a", "b"}},
      {L"dv \"a b\" c", {"a b", "c"}},
      {L"dv a\"b c\"d", {"ab cd"}},
      {L"dv \"\"", {""}},
      {L"dv a\\\\b\\", {"a\\\\b\\"}},
      {L"dv \"a\\\"b\"", {"a\"b"}},
      {L"dv a\\\\\\\"b", {"a\\\"b"}},
      {L"dv \"a\\\\\" b", {"a\\", "b"}},
      {L"dv \"a\"\"b\"", {"a\"b"}},
      {L"dv \"unterminated", {"unterminated"}},
      {L"dv \u7528\u6237 --input -", {"用户", "--input", "-"}},
      {L"dv \xD83D\xDE00 \xD800", {"\xF0\x9F\x98\x80", "\xEF\xBF\xBD"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(commandLineWordsFrom(c.line), c.words) << std::string(c.line.begin(), c.line.end());
  }
}

TEST(CommandLine, QuotedWordsReadBackUnchanged) {
  const std::wstring words[] = {L"plain",
                                L"",
                                L"a b",
                                L"a\"b",
                                L"a\\b",
                                L"a\\",
                                L"a b\\",
                                L"a\\\"b",
                                L"\\\\s\\share\\",
                                L"tab\there",
                                L"\"\"",
                                L"\u7528 \u6237",
                                L"https://www.dravon.example/clientarea?view=cli&user_code=AB-CD"};
  for (const std::wstring& w : words) {
    if (w.find_first_of(L" \t\"") == std::wstring::npos && !w.empty()) {
      EXPECT_EQ(quoteArgument(w), w);  // nothing to quote: passed on as it is
    }
    // The word is placed before another one, so a closing mark that is missing or escaped would
    // swallow "end" and the count would no longer be 2.
    const std::vector<std::string> got = commandLineWordsFrom(L"dv " + quoteArgument(w) + L" end");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(wide(got[0]), w);
    EXPECT_EQ(got[1], "end");
  }
}

// ---- Files ----

TEST(Files, CreateExclusivelyAndReopenWithoutTruncating) {
  dvtest::TempDir dir;
  const std::string path = dir.file("new.bin");
  Created first = createExclusive(path);
  ASSERT_EQ(first.Outcome, CreateOutcome::Created);
  ASSERT_TRUE(first.File.writeAll("content"));
  ASSERT_TRUE(first.File.flushToDisk());
  ASSERT_TRUE(first.File.close());
  EXPECT_EQ(createExclusive(path).Outcome, CreateOutcome::Exists);
  // A missing folder is reported as Failed, not as Exists, which would say that the name is taken.
  EXPECT_EQ(createExclusive(dir.file("no/such/dir")).Outcome, CreateOutcome::Failed);
  // Opening for writing starts at the first byte and keeps the rest, so writing "C" turns
  // "content" into "Content".
  File again = openExisting(path, OpenMode::Write);
  ASSERT_TRUE(again.valid());
  ASSERT_TRUE(again.writeAll("C"));
  again.close();
  File reader = openExisting(path, OpenMode::Read);
  ASSERT_TRUE(reader.valid());
  char buf[64];
  EXPECT_EQ(std::string(buf, static_cast<std::size_t>(reader.read(buf, sizeof buf))), "Content");
  EXPECT_EQ(reader.read(buf, sizeof buf), 0);
  EXPECT_FALSE(openExisting(dir.file("missing"), OpenMode::Read).valid());
}

TEST(Files, StatusNamesTheFileAndTellsMissingApart) {
  dvtest::TempDir dir;
  const std::string path = dir.file("f.bin");
  dvtest::writeFile(path, "12345");
  const auto byPath = fileStatus(path);
  ASSERT_TRUE(byPath.has_value());
  EXPECT_TRUE(byPath->Regular);
  EXPECT_FALSE(byPath->Directory || byPath->Symlink);
  EXPECT_EQ(byPath->Size, 5);
  // Ten minutes allow for clocks that differ a little. Windows counts file times from 1601, so a
  // time not converted to the epoch of nowNanoseconds would be centuries off.
  EXPECT_LT(std::llabs(byPath->ModifiedNanoseconds - nowNanoseconds()), 600 * 1000000000LL);
  File f = openExisting(path, OpenMode::Read);
  const auto byHandle = f.status();
  ASSERT_TRUE(byHandle.has_value());
  // Device and Id together tell whether two statuses speak of the same file, however it was
  // reached.
  EXPECT_EQ(byHandle->Device, byPath->Device);
  EXPECT_EQ(byHandle->Id, byPath->Id);

  const auto directory = fileStatus(dir.path());
  ASSERT_TRUE(directory.has_value());
  EXPECT_TRUE(directory->Directory);
  EXPECT_FALSE(directory->Regular);

  // Windows has one error for a missing file and another for a missing folder on the way to it;
  // both have to count as missing.
  for (const std::string& missingPath : {dir.file("missing"), dir.file("missing/below")}) {
    bool missing = false;
    EXPECT_FALSE(fileStatus(missingPath, &missing).has_value());
    EXPECT_TRUE(missing) << missingPath;
  }
}

TEST(Files, DirectoriesRenameRemoveAndPlainWrites) {
  dvtest::TempDir dir;
  const std::string deep = joinPath(dir.file("a/b"), "c");
  ASSERT_TRUE(makeDirectories(deep));
  EXPECT_TRUE(fileStatus(deep)->Directory);
  // Folders that exist already are a success, while a file standing at the path or on the way to
  // it is a failure.
  EXPECT_TRUE(makeDirectories(deep));
  dvtest::writeFile(dir.file("plain"), "x");
  EXPECT_FALSE(makeDirectories(dir.file("plain")));
  EXPECT_FALSE(makeDirectories(dir.file("plain/below")));

  ASSERT_TRUE(writePlainFile(dir.file("target"), "a longer old content"));
  // The second text is shorter on purpose: without truncation the file would read "shortger old
  // content".
  ASSERT_TRUE(writePlainFile(dir.file("target"), "short"));
  EXPECT_EQ(dvtest::readFile(dir.file("target")), "short");
  ASSERT_TRUE(writePlainFile(dir.file("source"), "new"));
  ASSERT_TRUE(renameReplacing(dir.file("source"), dir.file("target")));
  EXPECT_EQ(dvtest::readFile(dir.file("target")), "new");
  // The first rename used up the source, so the second has nothing to move and must leave the
  // target alone.
  EXPECT_FALSE(renameReplacing(dir.file("source"), dir.file("target")));

  EXPECT_EQ(removeFile(dir.file("target")), RemoveOutcome::Removed);
  EXPECT_EQ(removeFile(dir.file("target")), RemoveOutcome::Missing);
}

TEST(Files, NeverFollowAFinalLink) {
  dvtest::TempDir dir;
  const std::string target = dir.file("target");
  const std::string link = dir.file("link");
  dvtest::writeFile(target, "kept");
  // The flag lets an ordinary user make links where the system permits it. The attributes are
  // asked for as well, so that a call which reports success without leaving a link behind also
  // leads to a skip.
  if (CreateSymbolicLinkW(wide(link).c_str(), wide(target).c_str(),
                          SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) == 0 ||
      GetFileAttributesW(wide(link).c_str()) == INVALID_FILE_ATTRIBUTES) {
    GTEST_SKIP() << "symbolic links cannot be made here";
  }
  const auto status = fileStatus(link);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(status->Symlink);
  EXPECT_FALSE(status->Regular);
  EXPECT_FALSE(openExisting(link, OpenMode::Read).valid());
  EXPECT_FALSE(openExisting(link, OpenMode::Write).valid());
  EXPECT_EQ(createExclusive(link).Outcome, CreateOutcome::Exists);
  EXPECT_FALSE(writePlainFile(link, "replaced"));
  EXPECT_EQ(dvtest::readFile(target), "kept");
  // Neither judged nor restricted through the link: the target keeps its own access list.
  secureNewFile(target);
  // The target has just been made private, so following the link would end in acceptance; the
  // refusal shows that the link itself was judged.
  EXPECT_EQ(failureOf([&] { checkPrivatePath(link); }), "无法核验私有文件权限");
  // Now the target is opened to Everyone. Had secureNewFile gone through the link, the target
  // would be private afterwards and the last check would no longer find it too open.
  setAccessList(target, "D:(A;;FA;;;WD)");
  EXPECT_EQ(failureOf([&] { secureNewFile(link); }), "无法建立当前用户私有文件 DACL");
  EXPECT_EQ(failureOf([&] { checkPrivatePath(target); }),
            "私有文件权限过宽；仅允许当前用户、SYSTEM、Administrators");
}

TEST(Paths, JoinParentAndStateDirectory) {
  EXPECT_EQ(joinPath("C:\\Users\\u", "cli"), "C:\\Users\\u\\cli");
  // A separator already at the end is not doubled, whichever slash it is.
  EXPECT_EQ(joinPath("C:\\", "cli"), "C:\\cli");
  EXPECT_EQ(joinPath("a/", "b"), "a/b");
  // The root keeps its backslash, because "C:" alone means the current directory of that drive.
  // For the same reason the parent of C:name is "C:", and a bare name has the parent ".".
  const struct {
    const char* path;
    const char* parent;
  } parents[] = {
      {"C:\\a\\b.bin", "C:\\a"}, {"C:\\a", "C:\\"}, {"a/b", "a"}, {"\\a", "\\"}, {"name", "."},
      {"C:name", "C:"}};
  for (const auto& p : parents) EXPECT_EQ(parentDirectory(p.path), p.parent) << p.path;

  // Read before the replacement below takes effect: this is the real folder, which the fallback
  // cases must arrive at.
  const std::string own = environment("APPDATA");
  ASSERT_FALSE(own.empty());
  std::map<std::string, std::string> env = {{"APPDATA", "C:\\Users\\u\\AppData\\Roaming"}};
  // The pointer is kept, not a copy of the map: later changes to `env` take effect without another
  // call. It has to be reset to nullptr before `env` goes out of scope.
  setEnvironmentForTesting(&env);
  EXPECT_EQ(stateDir(), "C:\\Users\\u\\AppData\\Roaming\\Dravon\\cli");
  // Not absolute, or not there: the system's own roaming folder (what it gives this process as
  // %APPDATA%).
  for (const char* value : {"", "Roaming", "C:Roaming", "\\Users\\u\\AppData\\Roaming"}) {
    env = {{"APPDATA", value}};
    EXPECT_EQ(stateDir(), own + "\\Dravon\\cli") << value;
  }
  env.clear();
  EXPECT_EQ(stateDir(), own + "\\Dravon\\cli");
  env = {{"APPDATA", "\\\\server\\home\\u"}};
  EXPECT_EQ(stateDir(), "\\\\server\\home\\u\\Dravon\\cli");
  setEnvironmentForTesting(nullptr);
}

TEST(Environment, ReadsTheWideEnvironmentAsUtf8) {
  ASSERT_NE(SetEnvironmentVariableW(L"DV_TEST_VALUE", L"\u7528\u6237 x"), 0);
  EXPECT_EQ(environment("DV_TEST_VALUE"), "用户 x");
  // A null value deletes the variable, and a variable that does not exist reads as the empty text.
  SetEnvironmentVariableW(L"DV_TEST_VALUE", nullptr);
  EXPECT_EQ(environment("DV_TEST_VALUE"), "");
}

TEST(Description, NamesTheWindowsProvisions) {
  EXPECT_EQ(protectionDescription(), "Windows DPAPI 当前用户加密");
  EXPECT_EQ(platformName(), "windows/amd64");
}

// ---- Devices, pipes and long paths ----

TEST(DevicePaths, KnownByTheirForm) {
  // Judged by the text alone; nothing here needs to exist. Either slash counts, letter case does
  // not, and a dot after a share name or a blank after a device name does not hide it. A device
  // name is recognised after a drive and with an extension, as in C:\dv\nul.json. The rows with
  // false are near misses: "pipes" is an ordinary share, "COM10" has one digit too many, and a
  // folder named pipe on a drive is just a folder.
  const struct {
    const char* path;
    bool device;
  } cases[] = {
      {R"(\\.\pipe\dv)", true},
      {"//./pipe/dv", true},
      {R"(\/.\pipe\dv)", true},
      {R"(\\.\C:\dv\f.json)", true},
      {R"(\\?\pipe\dv)", true},
      {R"(\\?\GLOBALROOT\Device\NamedPipe\dv)", true},
      {R"(\??\pipe\dv)", true},
      {R"(\\localhost\pipe\dv)", true},
      {R"(\\127.0.0.1\PIPE\dv)", true},
      {R"(\\host\pipe.\dv)", true},
      {R"(\\host\MailSlot\dv)", true},
      {R"(\\?\UNC\localhost\pipe\dv)", true},
      {R"(\\?\UNC\.\pipe\dv)", true},
      {"NUL", true},
      {"con", true},
      {R"(C:\dv\nul.json)", true},
      {"CONOUT$", true},
      {"COM1", true},
      {"lpt9.txt", true},
      {"C:NUL", true},
      {"aux ", true},
      {R"(C:\dv\f.json)", false},
      {R"(\\?\C:\dv\f.json)", false},
      {R"(\\?\UNC\server\share\f.json)", false},
      {R"(\\server\share\f.json)", false},
      {R"(\\server\pipes\f.json)", false},
      {R"(dir\f.json)", false},
      {R"(pipe\dv)", false},
      {R"(C:\pipe\dv)", false},
      {"console.json", false},
      {"COM10", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isDevicePath(c.path), c.device) << c.path;
}

// A named pipe served by this test, which tells whether any client has connected to it.
class PipeServer {
 public:
  // The pipe is overlapped so that waiting for a client does not block the test. The event is of
  // the manual-reset kind: once a client has come it stays signalled, even after that client has
  // closed its end.
  explicit PipeServer(const std::wstring& name)
      : name_(name), event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    pipe_ = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                             PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
    overlapped_.hEvent = event_;
    // A pending connect returns 0 with ERROR_IO_PENDING, and the event reports the client later.
    // ERROR_PIPE_CONNECTED means that a client slipped in between creation and this call; the
    // event need not fire then, so connected_ records it.
    if (pipe_ != INVALID_HANDLE_VALUE && ConnectNamedPipe(pipe_, &overlapped_) == 0) {
      connected_ = GetLastError() == ERROR_PIPE_CONNECTED;
      listening_ = connected_ || GetLastError() == ERROR_IO_PENDING;
    }
  }
  ~PipeServer() {
    if (pipe_ != INVALID_HANDLE_VALUE) {
      // The pending connect refers to overlapped_ and its event, so it is cancelled and the pipe
      // closed before the event goes.
      CancelIo(pipe_);
      CloseHandle(pipe_);
    }
    CloseHandle(event_);
  }
  // The system holds the address of overlapped_ while the connect is pending, so the object must
  // not be copied.
  PipeServer(const PipeServer&) = delete;
  PipeServer& operator=(const PipeServer&) = delete;

  bool listening() const { return listening_; }
  bool clientConnected() const {
    // A timeout of zero asks for the event's state without waiting.
    return connected_ || WaitForSingleObject(event_, 0) == WAIT_OBJECT_0;
  }

 private:
  std::wstring name_;
  HANDLE event_;
  HANDLE pipe_ = INVALID_HANDLE_VALUE;
  OVERLAPPED overlapped_{};
  bool connected_ = false;
  bool listening_ = false;
};

// The process id keeps two test runs on one machine apart. The prefix is left to the callers,
// which need the name in several path forms.
std::wstring pipeName(const char* purpose) {
  return L"dv-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" + wide(purpose);
}

TEST(DevicePaths, APipeIsNeverOpened) {
  {
    // The server notices a client that opens the pipe.
    const std::wstring name = L"\\\\.\\pipe\\" + pipeName("probe");
    // A trial of the detector itself: if the server missed a client that does open the pipe, the
    // check at the end of this test would pass without proving anything.
    PipeServer probe(name);
    ASSERT_TRUE(probe.listening());
    const HANDLE client =
        CreateFileW(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(client, INVALID_HANDLE_VALUE);
    CloseHandle(client);
    EXPECT_TRUE(probe.clientConnected());
  }

  const std::wstring name = pipeName("target");
  PipeServer server(L"\\\\.\\pipe\\" + name);
  ASSERT_TRUE(server.listening());
  const std::string n(name.begin(), name.end());
  // Four spellings of the same pipe, which would all reach the server if they were handed to the
  // system.
  const std::string forms[] = {"\\\\.\\pipe\\" + n, "//./pipe/" + n,
                               "\\\\?\\GLOBALROOT\\Device\\NamedPipe\\" + n,
                               "\\\\localhost\\pipe\\" + n};
  for (const std::string& path : forms) {
    EXPECT_EQ(failureOf([&] { readPrivate(path, 65536); }), "私有文件类型或大小无效") << path;
    StringInput none("");
    EXPECT_EQ(failureOf([&] { readInput(path, none); }), "私有文件类型或大小无效") << path;
    EXPECT_EQ(failureOf([&] { writePrivate(path, "{}"); }),
              "文件已存在或无法安全创建；不覆盖现有文件")
        << path;
    EXPECT_FALSE(fileStatus(path).has_value()) << path;
    EXPECT_FALSE(openExisting(path, OpenMode::Read).valid()) << path;
    EXPECT_FALSE(openExisting(path, OpenMode::Write).valid()) << path;
    EXPECT_EQ(createExclusive(path).Outcome, CreateOutcome::Failed) << path;
    EXPECT_EQ(failureOf([&] { checkPrivatePath(path); }), "文件路径无效") << path;
    EXPECT_FALSE(writePlainFile(path, "x")) << path;
  }
  const dvtest::Run r = dvtest::runDv({"news", "News", "--input", forms[0]});
  EXPECT_EQ(r.err, dvtest::envelope("私有文件类型或大小无效"));
  // One check at the end is enough for all the calls above, since the server does not forget a
  // client that has gone.
  EXPECT_FALSE(server.clientConnected());
}

// Removes a directory tree that only the long form reaches.
void removeLongTree(const std::wstring& dir) {
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW((dir + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      // Following these two entries would send the recursion round in circles or up out of the
      // tree.
      if (name == L"." || name == L"..") continue;
      const std::wstring path = dir + L"\\" + name;
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        removeLongTree(path);
      } else {
        DeleteFileW(path.c_str());
      }
    } while (FindNextFileW(search, &found) != 0);
    // The search handle keeps the folder in use, so it is closed before the folder is removed. By
    // then the contents are gone, as RemoveDirectoryW requires.
    FindClose(search);
  }
  RemoveDirectoryW(dir.c_str());
}

TEST(Paths, BeyondThePlainLimitInTheLongForm) {
  const std::string d50(50, 'd');
  std::string drive = "C:\\x";
  std::string unc = "\\\\server\\share";
  while (drive.size() < 300) drive += "\\" + d50;
  while (unc.size() < 300) unc += "/" + d50;
  // The path starts with 4 characters and grows by 51 at a time, so it ends at 4 + 6 * 51 = 310,
  // past the 260 of MAX_PATH.
  EXPECT_EQ(systemPathForm(drive), L"\\\\?\\" + wide(drive));
  EXPECT_EQ(systemPathForm(drive + "\\.\\sub\\..\\f.json"), L"\\\\?\\" + wide(drive) + L"\\f.json");
  std::string uncBackslashes = unc;
  std::replace(uncBackslashes.begin(), uncBackslashes.end(), '/', '\\');
  EXPECT_EQ(systemPathForm(unc), L"\\\\?\\UNC\\" + wide(uncBackslashes.substr(2)));
  // A long relative path is made absolute from the current directory.
  wchar_t cwd[MAX_PATH];
  const DWORD n = GetCurrentDirectoryW(MAX_PATH, cwd);
  ASSERT_GT(n, 0u);
  std::wstring base(cwd, n);
  // Only the root of a drive comes with its backslash; any other directory needs one before the
  // relative path is appended.
  if (base.back() != L'\\') base += L'\\';
  std::string relative = "f";
  while (relative.size() < 300) relative = d50 + "\\" + relative;
  EXPECT_EQ(systemPathForm(relative), L"\\\\?\\" + base + wide(relative));
  // Short paths and the long forms themselves go on as they are.
  for (const std::string& as : {std::string("C:\\x\\f.json"), std::string("a/b/../f.json"),
                                std::string("\\\\?\\C:\\x\\f.json"), "\\\\?\\" + drive}) {
    EXPECT_EQ(systemPathForm(as), wide(as)) << as;
  }
  EXPECT_EQ(systemPathForm("\\\\.\\pipe\\dv"), std::nullopt);
  // Length does not hide a device name: the path is refused, not turned into a long form.
  EXPECT_EQ(systemPathForm(drive + "\\NUL"), std::nullopt);
}

// A plan file or parameter document deep in folders, its path far beyond MAX_PATH.
TEST(Paths, LongerThanMaxPath) {
  dvtest::TempDir dir;
  std::string deep = joinPath(dir.path(), "long");
  while (deep.size() < 400) deep = joinPath(deep, std::string(50, 'd'));
  const std::string path = joinPath(deep, "plan.json");
  const std::string renamed = joinPath(deep, "renamed.json");
  ASSERT_TRUE(makeDirectories(deep));
  ASSERT_TRUE(fileStatus(deep).has_value());
  EXPECT_TRUE(fileStatus(deep)->Directory);

  Created made = createExclusive(path);
  ASSERT_EQ(made.Outcome, CreateOutcome::Created);
  ASSERT_TRUE(made.File.writeAll("{\"id\":1}"));
  ASSERT_TRUE(made.File.close());
  ASSERT_TRUE(fileStatus(path).has_value());
  EXPECT_TRUE(fileStatus(path)->Regular);
  EXPECT_EQ(fileStatus(path)->Size, 8);
  File reader = openExisting(path, OpenMode::Read);
  ASSERT_TRUE(reader.valid());
  char buf[16];
  EXPECT_EQ(std::string(buf, static_cast<std::size_t>(reader.read(buf, sizeof buf))), "{\"id\":1}");
  // Closed before the rename, since Windows refuses to rename a file while a handle that does not
  // share deletion is open on it.
  reader.close();
  // The rename also frees the first name, which writePrivate needs below: it does not overwrite an
  // existing file.
  EXPECT_EQ(renameNoReplace(path, renamed), RenameOutcome::Renamed);

  // A file made by createExclusive is private from its first moment, so the private-file
  // reader reads it back; so is a private file written at such a path, in the private folders
  // that makeDirectories made (even under Wine, which gives a new file its folder's access list).
  StringInput none("");
  EXPECT_EQ(readInput(renamed, none), "{\"id\":1}");
  ASSERT_EQ(failureOf([&] { writePrivate(path, "{}"); }), "");
  EXPECT_EQ(readInput(path, none), "{}");
  // The program reads the document and refuses its parameter.
  const dvtest::Run r = dvtest::runDv({"news", "News", "--input", renamed});
  // The complaint about "id" can come only from the document's content, so the program has read
  // the file at its long path.
  EXPECT_EQ(r.err, dvtest::envelope("未知参数 id；先查看 --help"));
  EXPECT_EQ(removeFile(renamed), RemoveOutcome::Removed);
  removeLongTree(L"\\\\?\\" + wide(joinPath(dir.path(), "long")));
}

// ---- Interrupts ----

// Run by scripts/test-windows, which interrupts this process (Wine turns SIGINT into the
// console's Ctrl+C event) once "ready" exists, then checks that "registered" is gone, that
// "unregistered" is still there and that the status is 1.
TEST(Interrupt, RemovesRegisteredFilesAndEndsWithStatusOne) {
  const std::string dir = environment("DV_TEST_INTERRUPT_DIR");
  if (dir.empty()) GTEST_SKIP() << "run by scripts/test-windows";
  prepareProcess();
  // The names are registered before "ready" is written, so the script cannot interrupt too early.
  // The second name is registered and taken back, which shows that taking it back works and leaves
  // the first one in place.
  registerInterruptCleanup(joinPath(dir, "registered"));
  registerInterruptCleanup(joinPath(dir, "unregistered"));
  unregisterInterruptCleanup(joinPath(dir, "unregistered"));
  dvtest::writeFile(joinPath(dir, "ready"), "");
  // The interrupt is expected to end the process during this sleep; getting past it is the
  // failure.
  Sleep(60000);
  ADD_FAILURE() << "not interrupted";
}

// ---- Locks held by a live process ----

// The holder of the lock in LiveLock.ADeadHolderLeavesNoLock: started as a child of this test
// binary, it takes the lock named by DV_TEST_LOCK_PATH, says so and waits to be killed.
TEST(LiveLock, HolderForAnotherTest) {
  const std::string path = environment("DV_TEST_LOCK_PATH");
  if (path.empty()) GTEST_SKIP() << "started by LiveLock.ADeadHolderLeavesNoLock";
  // Kept in a local variable so that the lock's handle stays open until the process is killed.
  LiveLock held = takeLiveLock(path);
  ASSERT_EQ(held.Outcome, LockOutcome::Taken);
  // Written after the lock is taken, so the waiting parent never looks for a lock that is not
  // there yet.
  dvtest::writeFile(path + ".ready", "");
  Sleep(60000);
  ADD_FAILURE() << "not killed";
}

// The holder keeps the file open, unshared and deleted on close: while it lives the lock is
// busy, and however it ends (here TerminateProcess, as a crash would) the file goes with it.
TEST(LiveLock, ADeadHolderLeavesNoLock) {
  dvtest::TempDir dir;
  const std::string path = dir.file("credential.lock");
  wchar_t self[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  // CreateProcessW may write into the command line, so it is a modifiable string. The program's
  // path is quoted because it may contain spaces, and the filter limits the child to the holder
  // test.
  std::wstring line =
      L"\"" + std::wstring(self) + L"\" --gtest_filter=LiveLock.HolderForAnotherTest";
  // The child inherits this variable because no environment block is passed to it. It is removed
  // again right after the start, so that this process does not keep it.
  ASSERT_NE(SetEnvironmentVariableW(L"DV_TEST_LOCK_PATH", wide(path).c_str()), 0);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE,
                                      CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi);
  SetEnvironmentVariableW(L"DV_TEST_LOCK_PATH", nullptr);
  ASSERT_NE(started, 0);
  // Waits up to 3000 * 10 ms = 30 s for the child to start and take the lock.
  for (int i = 0; i < 3000 && !fileStatus(path + ".ready").has_value(); ++i) Sleep(10);
  ASSERT_TRUE(fileStatus(path + ".ready").has_value()) << "the holder never took the lock";

  EXPECT_TRUE(fileStatus(path).has_value());
  EXPECT_EQ(takeLiveLock(path).Outcome, LockOutcome::Busy);
  TerminateProcess(pi.hProcess, 9);
  // TerminateProcess returns before the process is really gone, and its handles, the lock's among
  // them, are closed only as it ends.
  WaitForSingleObject(pi.hProcess, 10000);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  // Allows one more second for the deletion to become visible.
  for (int i = 0; i < 100 && fileStatus(path).has_value(); ++i) Sleep(10);
  EXPECT_FALSE(fileStatus(path).has_value()) << "the system deletes the lock with its holder";
  LiveLock mine = takeLiveLock(path);
  EXPECT_EQ(mine.Outcome, LockOutcome::Taken);
  releaseLiveLock(path, mine.File);
  EXPECT_FALSE(fileStatus(path).has_value());
}

TEST(LiveLock, ALeftoverFileIsTakenOverAndAnythingElseRefused) {
  dvtest::TempDir dir;
  const std::string path = dir.file("credential.lock");
  dvtest::writeFile(path, "");  // left by a build that kept no handle open
  LiveLock taken = takeLiveLock(path);
  ASSERT_EQ(taken.Outcome, LockOutcome::Taken);
  // The lock is busy even for the process that holds it, so taking it twice in one program does
  // not succeed.
  EXPECT_EQ(takeLiveLock(path).Outcome, LockOutcome::Busy);
  releaseLiveLock(path, taken.File);
  EXPECT_FALSE(fileStatus(path).has_value());

  const std::string folder = dir.file("folder.lock");
  ASSERT_TRUE(makeDirectories(folder));
  // A folder gives Failed and not Busy, since no holder will ever release it.
  EXPECT_EQ(takeLiveLock(folder).Outcome, LockOutcome::Failed);
  EXPECT_TRUE(fileStatus(folder).has_value()) << "what stood there stays";
}

// ---- The state directory ----

// A directory is trusted as a private file is: its owner and access list must name no one but
// the user, SYSTEM and Administrators.
TEST(StateDirectory, TrustedOnlyWithAPrivateAccessList) {
  dvtest::TempDir dir;
  const std::string mine = dir.file("mine");
  ASSERT_TRUE(makePrivateDirectory(mine));
  EXPECT_EQ(directoryTrust(mine), DirectoryTrust::Trusted);
  EXPECT_FALSE(makePrivateDirectory(mine)) << "it exists already";
  EXPECT_EQ(directoryTrust(dir.file("missing")), DirectoryTrust::Missing);
  // A path whose parent does not exist counts as missing too, not as untrusted.
  EXPECT_EQ(directoryTrust(dir.file("missing\\below")), DirectoryTrust::Missing);
  // The folders made on the way to one are as private.
  const std::string deep = dir.file("made\\on\\the-way");
  ASSERT_TRUE(makeDirectories(deep));
  // The folders in between are checked as well as the last one: whoever may write to a parent
  // could replace what lies below it.
  for (const std::string& d : {dir.file("made"), dir.file("made\\on"), deep}) {
    EXPECT_EQ(directoryTrust(d), DirectoryTrust::Trusted) << d;
  }

  // One that everyone may write to.
  PSECURITY_DESCRIPTOR sd = nullptr;
  ASSERT_NE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
                (L"D:P(A;;FA;;;" + wide(currentSID()) + L")(A;;FA;;;WD)").c_str(), SDDL_REVISION_1,
                &sd, nullptr),
            0);
  // The access list is given at creation, so the folder is open to everyone from the start. The
  // descriptor is only referred to here and must live until CreateDirectoryW has returned.
  SECURITY_ATTRIBUTES open{sizeof(SECURITY_ATTRIBUTES), sd, FALSE};
  const std::string shared = dir.file("shared");
  ASSERT_NE(CreateDirectoryW(wide(shared).c_str(), &open), 0);
  LocalFree(sd);
  EXPECT_EQ(directoryTrust(shared), DirectoryTrust::Untrusted);

  // A file is not a directory.
  dvtest::writeFile(dir.file("file"), "");
  // Something does stand at this path, so the answer is Untrusted rather than Missing.
  EXPECT_EQ(directoryTrust(dir.file("file")), DirectoryTrust::Untrusted);
}

// ---- Crash reports ----

// Run as a child by the test below: a fault after the process was prepared.
TEST(Crash, FaultAfterPreparing) {
  if (environment("DV_TEST_CRASH").empty()) GTEST_SKIP() << "run by Crash.EndsAtOnceWithoutAReport";
  prepareProcess();
  // volatile keeps the compiler from dropping the write that is meant to fault.
  volatile int* nowhere = nullptr;
  *nowhere = 1;
  ADD_FAILURE() << "no fault";
}

// A fault ends the process with its code and nothing else happens: no error dialogue, no
// debugger or error report that prints or saves the process's memory (under Wine a fault
// otherwise starts its debugger, which prints the registers and the stack).
TEST(Crash, EndsAtOnceWithoutAReport) {
  wchar_t self[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  ASSERT_GT(n, 0u);
  // A path that was cut off returns the full buffer size, so a smaller number shows that it is
  // complete.
  ASSERT_LT(n, static_cast<DWORD>(MAX_PATH));
  std::string program;
  for (DWORD i = 0; i < n; ++i) program += static_cast<char>(self[i]);  // an ASCII build path
  dvtest::RunOptions options;
  options.env = {{"DV_TEST_CRASH", "1"}};
  const dvtest::Run r =
      dvtest::runProgram(program, {"--gtest_filter=Crash.FaultAfterPreparing"}, options);
  // An unhandled fault leaves its exception code as the exit status. The code has its top bit set
  // and would be negative as an int, so both sides are compared as DWORD.
  EXPECT_EQ(static_cast<DWORD>(r.status), static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
  for (const char* report : {"Unhandled", "Backtrace", "exception"}) {
    EXPECT_EQ(r.err.find(report), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find(report), std::string::npos) << r.out;
  }
}

// ---- The program ----

TEST(Program, RunsAndReportsFailuresWithItsStatus) {
  const dvtest::Run ok = dvtest::runDv({"version"});
  EXPECT_EQ(ok.status, 0) << ok.err;
  // The output has to begin with this key, whatever follows it. In the failing run below the
  // output stays empty and the error goes to the other stream, so that a reader of the output
  // never mistakes it for a result.
  EXPECT_EQ(ok.out.rfind("{\n  \"catalog_sha256\": ", 0), 0u) << ok.out;
  EXPECT_EQ(ok.err, "");
  const dvtest::Run bad = dvtest::runDv({"completion", "fish"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_NE(bad.err.find("\"CLI_ERROR\""), std::string::npos) << bad.err;
}

// All that a started program writes to one of its pipes.
std::string readAll(File& f) {
  // Stops at the end of the pipe, where read gives 0, and at an error, where it is negative. The
  // end comes when the writer closes the pipe, so the call blocks until then.
  std::string out;
  char buf[4096];
  for (std::ptrdiff_t n; (n = f.read(buf, sizeof buf)) > 0;) out.append(buf, n);
  return out;
}

TEST(StartedProcess, RunsTheDvBesideItWithItsWordsAndPipes) {
  const std::string dv = joinPath(parentDirectory(ownExecutablePath()), "dv.exe");
  // A word with a space and a quotation mark reaches the program as one word.
  Process search;
  ASSERT_TRUE(search.start(dv, {"api", "search", "no \"such\" words"}, {{"DV_TEST_UNUSED", "x"}}));
  // Closed at once, so a program that reads its input meets the end instead of waiting.
  search.Input.close();
  EXPECT_EQ(readAll(search.Output), "[]\n");
  EXPECT_EQ(search.wait(), 0);

  Process failing;
  ASSERT_TRUE(failing.start(dv, {"no-such-service"}, {}));
  failing.Input.close();
  EXPECT_EQ(readAll(failing.Output), "");
  EXPECT_NE(readAll(failing.Error).find("未知服务，使用 dv api list"), std::string::npos);
  EXPECT_EQ(failing.wait(), 1);

  // One that waits for its input ends when told to, while another thread waits for it.
  Process waiting;
  // "--input -" makes the program read its standard input. The pipe is left open and nothing is
  // written to it, so the program cannot finish by itself.
  ASSERT_TRUE(waiting.start(dv, {"news", "News", "--input", "-"}, {}));
  int status = 0;
  std::thread waiter([&] { status = waiting.wait(); });
  // Gives the other thread a tenth of a second to be inside wait() before the program is ended.
  sleepNanoseconds(100000000);
  waiting.end();
  // Joined before `status` is read, because the other thread writes it without a lock.
  waiter.join();
  EXPECT_EQ(status, 1);
  // Ended from outside: it wrote no error envelope.
  EXPECT_EQ(readAll(waiting.Error), "");

  Process missing;
  EXPECT_FALSE(missing.start(joinPath(parentDirectory(dv), "no-such.exe"), {}, {}));
}

}  // namespace
}  // namespace dv
