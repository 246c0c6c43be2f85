#include "plans/consume.h"

#include <gtest/gtest.h>

#include "plans/consume_testing.h"
#include "plans/plan.h"
#include "state/private_files.h"
#include "support/consume_fixture.h"
#include "support/fixtures.h"
#include "support/operations.h"

namespace dv {
namespace {

using dvtest::failureOf;

using dvtest::kNeedsApproval;
using dvtest::kSpent;

class Consume : public dvtest::ConsumeFixture {};

TEST_F(Consume, ExactlyOnce) {
  EXPECT_EQ(consume(params()), kNeedsApproval);  // never approved
  approve();
  EXPECT_EQ(consume(params()), "");
  EXPECT_TRUE(fileStatus(consumptionMarkerPath(plan_.Digest)).has_value());
  EXPECT_FALSE(fileStatus(approvalPath(plan_.Digest)).has_value());
  EXPECT_EQ(consume(params()), kNeedsApproval);
}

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
  dvtest::writeFile(consumptionMarkerPath(plan_.Digest), "");
  EXPECT_EQ(consume(params()), kSpent);
  EXPECT_TRUE(fileStatus(approvalPath(plan_.Digest)).has_value());  // the record stays
}

}  // namespace
}  // namespace dv
