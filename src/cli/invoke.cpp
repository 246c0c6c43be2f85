#include "cli/invoke.h"

#include <optional>
#include <span>

#include "auth/credentials.h"
#include "auth/login.h"
#include "base/failure.h"
#include "base/json.h"
#include "base/json_decode.h"
#include "base/json_writer.h"
#include "cli/options.h"
#include "intake/validate.h"
#include "output/output.h"
#include "output/redact.h"
#include "plans/consume.h"
#include "plans/plan.h"
#include "state/private_files.h"
#include "transport/caller.h"
#include "transport/client.h"

namespace dv {

namespace {

// Adds the members of the parameter document to the command-line parameters; a name given on
// both sides is refused, whichever value would be used.
void mergeDocument(Value& params, Value document) {
  for (Value::Member& m : document.unorderedMembers()) {
    if (params.contains(m.Key)) fail("同一参数不能重复出现在命令行与 JSON 中");
    params.set(std::move(m.Key), std::move(m.Value));
  }
}

}  // namespace

void invokeOperation(const CatalogIndex& catalog, const std::vector<std::string>& words, Input& in,
                     Output& out) {
  // Which operation, with which options.
  const Operation& op = findOperation(catalog, words[0], words[1]);
  Options options = parseOptions(std::span(words).subspan(2), op);
  if (options.Help) {
    emitJson(out, [&](JsonWriter& w) { writeOperation(w, op); });
    return;
  }
  if (!op.Enabled) fail("该接口需要网站处理：" + std::string(op.Reason));

  // Which parameters: the command line and the private document, checked, never changed.
  if (!options.Input.empty())
    mergeDocument(options.Params, decodeObject(readInput(options.Input, in)));
  const Value& params = options.Params;
  validateInput(params, op);
  checkFields(options.Fields);

  // Which login: only a public read, or a write that merely makes a plan, goes on without one.
  const bool read = op.Risk == "read";
  const LoadedCredential login = loadCredential();
  if (!login.ok() && ((read && !op.Public) || options.Execute)) fail(login.Error);
  const std::string token = login.ok() ? login.Login.Token : std::string();

  // A write without --execute yields a plan and sends nothing.
  std::optional<CheckedApproval> approval;
  if (!read) {
    if (!options.Execute) {
      const Plan plan = makePlan(params, token, op);
      if (!options.PlanOut.empty()) writePrivate(options.PlanOut, planFileText(plan));
      emitJson(out, [&](JsonWriter& w) { writePlan(w, plan); });
      return;
    }
    if (options.ApprovedPlan.empty()) {
      fail("写操作必须提供 --approved-plan；先生成计划并由用户批准");
    }
    approval = checkApproval(params, token, options.ApprovedPlan, op);
  } else if (options.Execute || !options.ApprovedPlan.empty() || !options.PlanOut.empty()) {
    fail("只读接口不使用执行或审批参数");
  }

  // Exactly one request, paced across processes, under the call's deadline; never retried.
  rateLimit();
  APIClient client = siteClient(token);
  callerMetadata(client);
  const HttpRequest request = client.prepare(params, op);
  // The approval is spent last, so a busy pacing lock, bad caller metadata or a request that
  // cannot be made leaves it unspent.
  if (approval) spendApproval(*approval);
  const Deadline deadline = std::chrono::steady_clock::now() + options.Timeout;
  const JsonDocument reply = client.send(deadline, request);

  // What is shown: masked (the login token too), projected, in the chosen format.
  emitReply(out, reply, {token}, options.Fields, options.Output);
}

}  // namespace dv
