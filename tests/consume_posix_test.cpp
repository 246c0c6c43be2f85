// Consumption raced by forked copies of this test process.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "consume.h"
#include "plan.h"
#include "private_files.h"
#include "support/fixtures.h"
#include "support/operations.h"

namespace dv {
namespace {

using dvtest::failureOf;

constexpr const char* kNeedsApproval = "需要用户批准执行计划，或该计划已经执行";
constexpr const char* kSpent = "批准已经消费，禁止再次执行同一计划";

// Holds one destructive operation and a saved plan for id 7 and the login "token". Forked children
// inherit all of it, so they compete for the same record on disk.
class ConsumeAcrossProcesses : public ::testing::Test {
 protected:
  ConsumeAcrossProcesses()
      : op_(dvtest::operation("/v1/hosts/:id/reboot", {dvtest::param("id", "int", true)})) {
    op_.Risk = "destructive";
  }
  void SetUp() override {
    plan_ = makePlan(params(), "token", op_);
    path_ = state_.root() + "/plan.json";
    writePrivate(path_, planFileText(plan_));
  }
  static Value params(std::string_view id = "7") {
    return decodeObject("{\"id\":\"" + std::string(id) + "\"}");
  }
  void approve() { writePrivate(approvalPath(plan_.Digest), approvalRecord(localKey(), plan_)); }
  // An empty string means the approval was consumed; otherwise it is the failure message.
  std::string consume(const Value& p, std::string_view token = "token") {
    return failureOf([&] { consumeApproval(p, token, path_, op_); });
  }

  dvtest::ScopedState state_;
  Operation op_;
  Plan plan_;
  std::string path_;
};

TEST_F(ConsumeAcrossProcesses, EightProcessesOneWinner) {
  approve();
  std::vector<pid_t> children;
  // The pipe is a starting gate: children block in read until the last write end closes, which
  // gives them end of file.
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  for (int i = 0; i < 8; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      char c;
      // Each child must drop its own copy of the write end, or the gate would never open.
      close(go[1]);
      if (read(go[0], &c, 1) < 0) _exit(3);
      const std::string message = consume(params());
      // Exit code 0 is the winner, 1 an expected refusal and 2 any other message. A loser may find
      // the record already gone or the approval already spent, depending on timing. _exit skips
      // destructors, so a child does not tear down the shared state.
      _exit(message.empty() ? 0 : message == kSpent || message == kNeedsApproval ? 1 : 2);
    }
    children.push_back(pid);
  }
  close(go[0]);
  close(go[1]);  // every child starts at once
  int winners = 0, losers = 0;
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    winners += WEXITSTATUS(status) == 0;
    losers += WEXITSTATUS(status) == 1;
  }
  // One and seven make eight, so no child ended with code 2 or 3.
  EXPECT_EQ(winners, 1);
  EXPECT_EQ(losers, 7);
}

}  // namespace
}  // namespace dv
