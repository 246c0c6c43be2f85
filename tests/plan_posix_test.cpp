// Plan files and the approval key when POSIX permission bits let others read them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "plan.h"
#include "platform.h"
#include "private_files.h"
#include "support/fixtures.h"
#include "support/operations.h"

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
