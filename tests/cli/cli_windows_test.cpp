// The real dv.exe where Windows decides: the state directory under the roaming application data.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "support/process.h"

namespace dv {
namespace {

TEST(Cli, DoctorStateDirectory) {
  auto stateDirectory = [](const std::map<std::string, std::string>& env) {
    const dvtest::Run r = dvtest::runDv({"doctor"}, dvtest::withEnv(env));
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string key = "\"state_directory\": \"";
    const std::size_t at = r.out.find(key);
    EXPECT_NE(at, std::string::npos) << r.out;
    return r.out.substr(at + key.size(), r.out.find('"', at + key.size()) - at - key.size());
  };
  // Written as JSON, so each backslash is doubled.
  EXPECT_EQ(stateDirectory({{"APPDATA", "C:\\Users\\u\\AppData\\Roaming"}}),
            "C:\\\\Users\\\\u\\\\AppData\\\\Roaming\\\\Dravon\\\\cli");
  EXPECT_EQ(stateDirectory({{"APPDATA", "D:\\"}, {"XDG_CONFIG_HOME", "/x/cfg"}}),
            "D:\\\\Dravon\\\\cli");
  EXPECT_EQ(stateDirectory({{"XDG_CONFIG_HOME", "/x/cfg"}, {"HOME", "/h"}}), ".dravon-cli");
}

}  // namespace
}  // namespace dv
