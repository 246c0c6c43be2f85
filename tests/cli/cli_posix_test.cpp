// The real binary where POSIX decides: the state directory's variables and account, and a full
// device.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <map>
#include <string>

#include "support/process.h"

namespace dv {
namespace {

using dvtest::envelope;
using dvtest::runDv;

constexpr uid_t kNoAccountUid = 54321;

TEST(Cli, DoctorStateDirectory) {
  auto stateDirectory = [](const std::map<std::string, std::string>& env) {
    const dvtest::Run r = runDv({"doctor", "extra"}, dvtest::withEnv(env));
    EXPECT_EQ(r.status, 0);
    const std::string key = "\"state_directory\": \"";
    const std::size_t at = r.out.find(key);
    EXPECT_NE(at, std::string::npos) << r.out;
    return r.out.substr(at + key.size(), r.out.find('"', at + key.size()) - at - key.size());
  };
  EXPECT_EQ(stateDirectory({{"XDG_CONFIG_HOME", "/x/cfg"}, {"HOME", "/h"}}), "/x/cfg/Dravon/cli");
  EXPECT_EQ(stateDirectory({{"XDG_CONFIG_HOME", "relative"}, {"HOME", "/h"}}),
            "/h/.config/Dravon/cli");
  // A stripped environment, or a $HOME that is not absolute: the account's home directory.
  const struct passwd* account = getpwuid(geteuid());
  ASSERT_NE(account, nullptr);
  const std::string fromAccount = std::string(account->pw_dir) + "/.config/Dravon/cli";
  EXPECT_EQ(stateDirectory({}), fromAccount);
  EXPECT_EQ(stateDirectory({{"HOME", "relative"}, {"XDG_CONFIG_HOME", "cfg"}}), fromAccount);
  EXPECT_EQ(stateDirectory({{"HOME", ""}}), fromAccount);
  // Only a user without an account entry, and no variable, gets the relative folder.
  if (geteuid() == 0 && getpwuid(kNoAccountUid) == nullptr) {
    const dvtest::Run r = dvtest::runProgram(
        "/usr/bin/setpriv",
        {"--reuid=" + std::to_string(kNoAccountUid), "--regid=" + std::to_string(kNoAccountUid),
         "--clear-groups", DV_BINARY, "doctor"},
        dvtest::withEnv({}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\"state_directory\": \".dravon-cli\""), std::string::npos) << r.out;
  }

  const dvtest::Run r = runDv({"doctor"});
  EXPECT_NE(r.out.find("\"network\": \"仅 HTTPS www.dravon.example；不读取代理环境；不跟随重定向；"
                       "不自动重试。\""),
            std::string::npos);
  EXPECT_NE(r.out.find("\"site\": \"https://www.dravon.example\""), std::string::npos);
}

TEST(Cli, FailedWriteToStandardOutput) {
  const dvtest::Run r = dvtest::runProgram("/bin/sh", {"-c", DV_BINARY " version > /dev/full"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, envelope("输出写入失败"));
}

}  // namespace
}  // namespace dv
