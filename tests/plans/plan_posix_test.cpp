// Plan files and the approval key when POSIX permission bits let others read them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <cstdio>

#include "base/json_decode.h"
#include "plans/plan.h"
#include "state/private_files.h"
#include "support/fixtures.h"
#include "support/operations.h"
#include "support/process.h"
#include "sys/platform.h"

namespace dv {
namespace {

using dvtest::failureOf;

TEST(Plan, ReadRefusesAFileOthersMayRead) {
  dvtest::ScopedState state;
  Operation op =
      dvtest::operation("/cli-api/v1/server/:id/Reboot", {dvtest::param("id", "int", true)});
  op.Risk = "destructive";
  const Plan plan = makePlan(decodeObject(R"({"id":"1"})"), "", op);
  const std::string open = state.root() + "/open.json";
  dvtest::writeFile(open, planFileText(plan), 0644);
  EXPECT_EQ(failureOf([&] { readPlan(open); }),
            "私有文件权限过宽；仅允许当前用户、SYSTEM、Administrators");
}

// Processes that need the key when none exists race to create it: one file results, the winner
// returns what it holds, and a loser either reads it too or fails without replacing it.
TEST(ApprovalKey, ProcessesStartingAtOnceLeaveOneKey) {
  dvtest::ScopedState state;
  const std::string path = joinPath(stateDir(), "approval-key.bin");
  std::vector<std::unique_ptr<dvtest::Forked>> children;
  for (int i = 0; i < 6; ++i) {
    children.push_back(std::make_unique<dvtest::Forked>([&] {
      std::string key;
      const std::string message = failureOf([&] { key = localKey(); });
      if (!message.empty()) {
        if (message == "文件已存在或无法安全创建；不覆盖现有文件") return 1;
        std::fprintf(stderr, "unexpected: %s\n", message.c_str());
        return 2;
      }
      return key == localKey() ? 0 : 3;
    }));
  }
  int made = 0;
  for (auto& child : children) {
    const int status = child->wait();
    EXPECT_TRUE(status == 0 || status == 1) << status;
    made += status == 0;
  }
  EXPECT_GE(made, 1);
  EXPECT_EQ(localKey().size(), 32u);
}

TEST(ApprovalKey, RefusedOnceOthersMayReadIt) {
  dvtest::ScopedState state;
  localKey();
  const std::string path = joinPath(stateDir(), "approval-key.bin");
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  EXPECT_EQ(failureOf([] { localKey(); }),
            "审批密钥无法安全读取：私有文件权限过宽；仅允许当前用户、SYSTEM、Administrators");
}

}  // namespace
}  // namespace dv
