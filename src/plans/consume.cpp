/*
 * Matches a plan against the live call and its approval record, then passes the record and marker
 * paths to the step that spends the approval.
 */
#include "plans/consume.h"

#include "base/failure.h"
#include "plans/consume_testing.h"
#include "plans/plan.h"
#include "state/private_files.h"
#include "sys/crypto.h"
#include "sys/platform.h"

namespace dv {

CheckedApproval checkApproval(const Value& params, std::string_view token,
                              const std::string& planPath, const Operation& op) {
  const Plan plan = readPlan(planPath);
  if (plan.Service != op.Service || plan.Action != op.Action || plan.Method != op.Method ||
      plan.Risk != op.Risk) {
    fail("批准的操作不匹配");
  }
  // Recomputed from this call's parameters and token, so a changed parameter or another login
  // gives a different digest.
  if (!constantTimeEqual(planDigest(params, token, plan), plan.Digest)) {
    fail("参数、账号或计划已改变；请重新生成并批准");
  }
  const std::string recordPath = approvalPath(plan.Digest);
  std::string record;
  try {
    // A record is 64 hexadecimal digits, well within this limit.
    record = readPrivate(recordPath, 128);
  } catch (const Failure&) {
    fail("需要用户批准执行计划，或该计划已经执行");
  }
  if (!constantTimeEqual(record, approvalRecord(localKey(), plan))) fail("批准记录无效");
  return {.RecordPath = recordPath, .MarkerPath = consumptionMarkerPath(plan.Digest)};
}

void spendApproval(const CheckedApproval& approval) {
  // The marker comes first: if the process dies before the record is deleted, the marker still
  // blocks a second spend and a new approval.
  Created marker = createExclusive(approval.MarkerPath);
  if (marker.Outcome != CreateOutcome::Created) fail("批准已经消费，禁止再次执行同一计划");
  marker.File.close();
  if (removeFile(approval.RecordPath) != RemoveOutcome::Removed) fail("批准已被其他进程消费");
}

void consumeApproval(const Value& params, std::string_view token, const std::string& planPath,
                     const Operation& op) {
  spendApproval(checkApproval(params, token, planPath, op));
}

}  // namespace dv
