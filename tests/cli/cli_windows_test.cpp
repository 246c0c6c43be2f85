// The real dv.exe where Windows decides: the state directory under the roaming application data.
#include <gtest/gtest.h>

#include <cstdlib>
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
  // Without an absolute %APPDATA% (a stripped environment), the system's roaming folder, which
  // is what Windows puts in %APPDATA% for this process.
  const char* own = std::getenv("APPDATA");
  ASSERT_NE(own, nullptr);
  std::string expected;
  for (const char c : std::string(own) + "\\Dravon\\cli") {
    expected += c == '\\' ? std::string("\\\\") : std::string(1, c);
  }
  EXPECT_EQ(stateDirectory({{"XDG_CONFIG_HOME", "/x/cfg"}, {"HOME", "/h"}}), expected);
  EXPECT_EQ(stateDirectory({{"APPDATA", "Roaming"}}), expected);
  EXPECT_EQ(stateDirectory({{"APPDATA", "\\Users\\u"}}), expected);
}

}  // namespace
}  // namespace dv
