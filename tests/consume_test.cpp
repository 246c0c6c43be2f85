/*
 * Checks that an approval can be consumed once, and only by the call it was given for. Each test
 * starts with a plan for id 7 and the login "token" saved in plan.json, and approving writes a
 * record at a path derived from the plan's digest. Consuming compares the call with the plan and
 * the record, then leaves a marker and removes the record. Failures come back as text, and an
 * empty string means success.
 */
#include "consume.h"

#include <gtest/gtest.h>

#include "plan.h"
#include "private_files.h"
#include "support/fixtures.h"
#include "support/operations.h"

namespace dv {
namespace {

using dvtest::failureOf;

constexpr const char* kNeedsApproval = "需要用户批准执行计划，或该计划已经执行";
constexpr const char* kSpent = "批准已经消费，禁止再次执行同一计划";

class Consume : public ::testing::Test {
 protected:
  Consume() : op_(dvtest::operation("/v1/hosts/:id/reboot", {dvtest::param("id", "int", true)})) {
    op_.Risk = "destructive";
  }
  void SetUp() override {
    // Skipping in SetUp also skips the test body, so no test runs without its plan.
    if (dvtest::underWine()) GTEST_SKIP() << dvtest::kWineHasNoAccessLists;
    plan_ = makePlan(params(), "token", op_);
    path_ = state_.root() + "/plan.json";
    writePrivate(path_, planFileText(plan_));
  }
  static Value params(std::string_view id = "7") {
    return decodeObject("{\"id\":\"" + std::string(id) + "\"}");
  }
  void approve() { writePrivate(approvalPath(plan_.Digest), approvalRecord(localKey(), plan_)); }
  std::string consume(const Value& p, std::string_view token = "token") {
    return failureOf([&] { consumeApproval(p, token, path_, op_); });
  }

  dvtest::ScopedState state_;
  Operation op_;
  Plan plan_;
  std::string path_;
};

// The second attempt reports a missing approval, not a spent one, because success removed the
// record.
TEST_F(Consume, ExactlyOnce) {
  EXPECT_EQ(consume(params()), kNeedsApproval);  // never approved
  approve();
  EXPECT_EQ(consume(params()), "");
  EXPECT_TRUE(fileStatus(consumptionMarkerPath(plan_.Digest)).has_value());
  EXPECT_FALSE(fileStatus(approvalPath(plan_.Digest)).has_value());
  EXPECT_EQ(consume(params()), kNeedsApproval);
}

// One thing changes at a time: action, risk, id, then login, including an empty login. The final
// success needs the same record to have survived all of these refusals.
TEST_F(Consume, BoundToOperationParametersAndLogin) {
  approve();
  Operation other = op_;
  other.Action = "Other";
  EXPECT_EQ(failureOf([&] { consumeApproval(params(), "token", path_, other); }),
            "批准的操作不匹配");
  Operation riskier = op_;
  riskier.Risk = "financial";
  EXPECT_EQ(failureOf([&] { consumeApproval(params(), "token", path_, riskier); }),
            "批准的操作不匹配");
  EXPECT_EQ(consume(params("8")), "参数、账号或计划已改变；请重新生成并批准");
  EXPECT_EQ(consume(params(), "another-token"), "参数、账号或计划已改变；请重新生成并批准");
  EXPECT_EQ(consume(params(), ""), "参数、账号或计划已改变；请重新生成并批准");
  // Nothing was spent by the refusals.
  EXPECT_EQ(consume(params()), "");
}

TEST_F(Consume, RecordMustBeExact) {
  // An added newline, a wrong text of 64 characters and a missing first character are all invalid
  // records. A text of 129 characters is instead answered as if no approval existed.
  const std::string record = approvalRecord(localKey(), plan_);
  for (const std::string& stored : {record + "\n", std::string(64, '0'), record.substr(1)}) {
    removeFile(approvalPath(plan_.Digest));
    writePrivate(approvalPath(plan_.Digest), stored);
    EXPECT_EQ(consume(params()), "批准记录无效");
  }
  removeFile(approvalPath(plan_.Digest));
  writePrivate(approvalPath(plan_.Digest), std::string(129, 'a'));
  EXPECT_EQ(consume(params()), kNeedsApproval);
}

TEST_F(Consume, MarkerStopsAReplayedRecord) {
  approve();
  // An empty marker is enough, since its presence decides. It outweighs a valid record, so putting
  // the record back cannot allow a second run.
  dvtest::writeFile(consumptionMarkerPath(plan_.Digest), "");
  EXPECT_EQ(consume(params()), kSpent);
  EXPECT_TRUE(fileStatus(approvalPath(plan_.Digest)).has_value());  // the record stays
}

}  // namespace
}  // namespace dv
