// A plan for a destructive test row, written privately, with helpers to approve and consume it;
// shared by the consumption tests of every platform.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/json_decode.h"
#include "plans/consume.h"
#include "plans/consume_testing.h"
#include "plans/plan.h"
#include "state/private_files.h"
#include "support/fixtures.h"
#include "support/operations.h"

namespace dvtest {

constexpr const char* kNeedsApproval = "需要用户批准执行计划，或该计划已经执行";
constexpr const char* kSpent = "批准已经消费，禁止再次执行同一计划";

// Holds one plan for host 7 and "token". Tests call approve() and then consume(), or leave out the
// approval or change an argument to provoke a refusal.
class ConsumeFixture : public ::testing::Test {
 protected:
  ConsumeFixture() : op_(operation("/v1/hosts/:id/reboot", {param("id", "int", true)})) {
    op_.Risk = "destructive";
  }
  void SetUp() override {
    // Skipping in SetUp also keeps the test body from running, so no test sees an empty plan_ or
    // path_.
    if (underWine()) GTEST_SKIP() << kWineHasNoAccessLists;
    plan_ = dv::makePlan(params(), "token", op_);
    path_ = state_.root() + "/plan.json";
    dv::writePrivate(path_, dv::planFileText(plan_));
  }
  static dv::Value params(std::string_view id = "7") {
    return dv::decodeObject("{\"id\":\"" + std::string(id) + "\"}");
  }
  void approve() {
    // writePrivate doesn't overwrite, so a second approve() throws while the first record still
    // exists.
    dv::writePrivate(dv::approvalPath(plan_.Digest), dv::approvalRecord(dv::localKey(), plan_));
  }
  // Returns the failure's message, or "" when the approval was consumed.
  std::string consume(const dv::Value& p, std::string_view token = "token") {
    return failureOf([&] { dv::consumeApproval(p, token, path_, op_); });
  }

  // Declared first, so the temporary environment is in place before the other members are built
  // and outlives them.
  ScopedState state_;
  dv::Operation op_;
  dv::Plan plan_;
  std::string path_;
};

}  // namespace dvtest
