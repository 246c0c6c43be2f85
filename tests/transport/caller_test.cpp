// Caller metadata from the environment, and request pacing across processes through the files in
// the state directory.
#include "transport/caller.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>

#include "base/failure.h"
#include "state/state_dir.h"
#include "support/fixtures.h"
#include "support/process.h"
#include "sys/platform.h"
#include "sys/platform_testing.h"

namespace dv {
namespace {

using dvtest::TempDir;

constexpr std::int64_t kSecond = 1000000000;
const char kBusy[] = "已有 CLI 请求执行中，请稍后重试";
const char kStale[] = "发现过期请求锁；确认没有运行中的请求后，使用 dv doctor 查看处理方法";

using dvtest::failureOf;

// The environment of one test, restored afterwards.
class ScopedEnvironment {
 public:
  explicit ScopedEnvironment(std::map<std::string, std::string> variables)
      : variables_(std::move(variables)) {
    setEnvironmentForTesting(&variables_);
  }
  ~ScopedEnvironment() { setEnvironmentForTesting(nullptr); }

 private:
  std::map<std::string, std::string> variables_;
};

// Where an agent is refused, any spelling of the agent type, and any caller metadata that fails
// the name pattern, counts as an agent.
TEST(CallerMetadata, AgentsFailClosed) {
  const struct {
    std::map<std::string, std::string> env;
    bool agent;
  } cases[] = {
      {{}, false},
      {{{"DV_CALLER_TYPE", "ai_agent"}}, true},
      {{{"DV_CALLER_TYPE", "AI_AGENT"}}, true},
      {{{"DV_CALLER_TYPE", "ai-agent"}}, true},
      {{{"DV_CALLER_TYPE", "Ai-Agent"}}, true},
      {{{"DV_CALLER_TYPE", " ai_agent"}}, true},
      {{{"DV_CALLER_TYPE", "ai_agent\t\n"}}, true},
      {{{"DV_CALLER_TYPE", "human"}}, false},
      {{{"DV_CALLER_TYPE", "ai_agents"}}, false},
      {{{"DV_CALLER_TYPE", "aiagent"}}, false},
      {{{"DV_CALLER_TYPE", " "}}, true},  // fails the name pattern
      {{{"DV_CALLER_NAME", "claude"}, {"DV_SKILL_NAME", "ops"}}, false},
      {{{"DV_CALLER_NAME", "bad name"}}, true},
      {{{"DV_SKILL_NAME", "1ops"}}, true},
      {{{"DV_SKILL_NAME", std::string(65, 'a')}}, true},
  };
  for (const auto& c : cases) {
    std::string trace;
    for (const auto& [k, v] : c.env) trace += k + "=[" + v + "] ";
    SCOPED_TRACE(trace);
    ScopedEnvironment env(c.env);
    EXPECT_EQ(callerIsAgent(), c.agent);
  }
}

TEST(CallerMetadata, ReadsAndChecksTheThreeVariables) {
  const std::string longest(64, 'a');
  struct Case {
    std::map<std::string, std::string> env;
    std::string message;
  };
  const Case cases[] = {
      {{}, ""},
      {{{"DV_CALLER_TYPE", "ai_agent"}, {"DV_CALLER_NAME", "claude"}, {"DV_SKILL_NAME", "ops"}},
       ""},
      {{{"DV_CALLER_NAME", "claude"}}, ""},
      {{{"DV_CALLER_TYPE", "AI_AGENT"}}, ""},
      {{{"DV_SKILL_NAME", longest}}, ""},
      {{{"DV_CALLER_TYPE", "ai_agent"}, {"DV_CALLER_NAME", "claude"}},
       "AI 调用必须提供调用者与技能名称"},
      {{{"DV_CALLER_TYPE", "ai_agent"}, {"DV_SKILL_NAME", "ops"}},
       "AI 调用必须提供调用者与技能名称"},
      {{{"DV_CALLER_NAME", "a.b"}}, "AI caller metadata 无效"},
      {{{"DV_CALLER_NAME", "a b"}}, "AI caller metadata 无效"},
      {{{"DV_CALLER_NAME", "1abc"}}, "AI caller metadata 无效"},
      {{{"DV_SKILL_NAME", longest + "a"}}, "AI caller metadata 无效"},
      {{{"DV_CALLER_TYPE", "agent\n"}}, "AI caller metadata 无效"},
      {{{"DV_CALLER_TYPE", "ai_agent"}, {"DV_CALLER_NAME", "bad name"}}, "AI caller metadata 无效"},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const auto& [k, v] : c.env) trace += k + "=" + v + " ";
    SCOPED_TRACE(trace);
    ScopedEnvironment env(c.env);
    APIClient client = siteClient();
    EXPECT_EQ(failureOf([&] { callerMetadata(client); }), c.message);
    if (c.message.empty()) {
      const auto value = [&](const char* name) {
        const auto it = c.env.find(name);
        return it == c.env.end() ? std::string() : it->second;
      };
      EXPECT_EQ(client.CallerType, value("DV_CALLER_TYPE"));
      EXPECT_EQ(client.CallerName, value("DV_CALLER_NAME"));
      EXPECT_EQ(client.SkillName, value("DV_SKILL_NAME"));
    }
  }
}

// A clock that stands still except when the code under test sleeps.
class FakeClock : public Clock {
 public:
  explicit FakeClock(std::int64_t now) : now_(now) { setClockForTesting(this); }
  ~FakeClock() override { setClockForTesting(nullptr); }
  std::int64_t nowNanoseconds() override { return now_; }
  void sleepNanoseconds(std::int64_t ns) override {
    slept_ += ns;
    now_ += ns;
  }
  std::int64_t slept() const { return slept_; }

 private:
  std::int64_t now_;
  std::int64_t slept_ = 0;
};

// A state directory of its own, as stateDir() finds it.
struct StateDir {
  TempDir root;
  ScopedEnvironment env{{{dvtest::kConfigHomeVariable, root.path()}}};
  std::string dir = root.path() + "/Dravon/cli";
  std::string lock = dir + "/request.lock";
  std::string last = dir + "/last-request";
};

bool exists(const std::string& path) {
  return fileStatus(path).has_value();
}

TEST(RateLimit, KeepsStartsOneSecondApart) {
  const std::int64_t now = 1700000000 * kSecond;
  struct Case {
    std::string name;
    std::optional<std::string> last;  // nullopt: no file
    std::int64_t sleep;
  };
  const Case cases[] = {
      {"no record", std::nullopt, 0},
      {"0.3 s ago", std::to_string(now - 3 * kSecond / 10), 7 * kSecond / 10},
      {"just now", std::to_string(now), kSecond},
      {"after white space", " \t\n" + std::to_string(now - kSecond / 2), kSecond / 2},
      {"2 s ago", std::to_string(now - 2 * kSecond), 0},
      {"10 s in the future", std::to_string(now + 10 * kSecond), 0},
      {"not a number", "soon", 0},
      {"empty", "", 0},
      {"beyond the range", "99999999999999999999", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StateDir state;
    if (c.last) {
      ASSERT_FALSE(stateDirectory(true).empty());
      dvtest::writeFile(state.last, *c.last);
    }
    FakeClock clock(now);
    rateLimit();
    EXPECT_EQ(clock.slept(), c.sleep);
    EXPECT_EQ(dvtest::readFile(state.last), std::to_string(now + c.sleep));
    EXPECT_FALSE(exists(state.lock));
  }
}

TEST(RateLimit, NeverTakesOrRemovesALockItDidNotCreate) {
  const std::int64_t now = 1700000000 * kSecond;
  struct Case {
    std::int64_t age;
    std::string message;
  };
  const Case cases[] = {
      {0, kBusy},
      {300 * kSecond, kBusy},
      {301 * kSecond, kStale},
      {-10 * kSecond, kBusy},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.age);
    StateDir state;
    ASSERT_FALSE(stateDirectory(true).empty());
    dvtest::writeFile(state.lock, "");
    dvtest::setModifiedTime(state.lock, now - c.age);
    dvtest::writeFile(state.last, "1");
    FakeClock clock(now);
    EXPECT_EQ(failureOf([] { rateLimit(); }), c.message);
    const auto lock = fileStatus(state.lock);
    ASSERT_TRUE(lock.has_value());
    EXPECT_EQ(lock->ModifiedNanoseconds, now - c.age);
    EXPECT_EQ(dvtest::readFile(state.last), "1");
  }
}

TEST(RateLimit, ReportsFilesItCannotMake) {
  {
    TempDir root;
    dvtest::writeFile(root.file("plain"), "");
    ScopedEnvironment env({{dvtest::kConfigHomeVariable, root.file("plain")}});
    EXPECT_EQ(failureOf([] { rateLimit(); }), "无法创建状态目录");
  }
  {
    StateDir state;
    ASSERT_FALSE(stateDirectory(true).empty());
    ASSERT_TRUE(makeDirectories(state.last));  // a directory where the record belongs
    EXPECT_EQ(failureOf([] { rateLimit(); }), "无法写入请求时间记录");
    EXPECT_FALSE(exists(state.lock));
  }
}

}  // namespace
}  // namespace dv
