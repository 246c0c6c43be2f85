// Consumption raced by forked copies of this test process.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "plans/consume.h"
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

class ConsumeAcrossProcesses : public dvtest::ConsumeFixture {};

TEST_F(ConsumeAcrossProcesses, EightProcessesOneWinner) {
  approve();
  std::vector<pid_t> children;
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  for (int i = 0; i < 8; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      char c;
      close(go[1]);
      if (read(go[0], &c, 1) < 0) _exit(3);
      const std::string message = consume(params());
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
  EXPECT_EQ(winners, 1);
  EXPECT_EQ(losers, 7);
}

}  // namespace
}  // namespace dv
