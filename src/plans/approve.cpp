#include "plans/approve.h"

#include "base/failure.h"
#include "base/utf8.h"
#include "catalog/catalog.h"
#include "intake/identity.h"
#include "intake/validate.h"
#include "output/output.h"
#include "output/redact.h"
#include "plans/plan.h"
#include "state/private_files.h"
#include "state/state_dir.h"
#include "sys/platform.h"

namespace dv {

namespace {

constexpr std::string_view kAlreadyExecuted = "该计划已经执行，不能再次批准";
constexpr std::string_view kNotApproved = "未批准；未发送请求";

bool exists(const std::string& path) {
  return fileStatus(path).has_value();
}

// One line from the console, up to and including its line feed; false when the input fails or
// ends before a line feed.
bool readLine(Input& in, std::string& line) {
  char buf[4096];
  for (;;) {
    const std::ptrdiff_t n = in.read(buf, sizeof buf);
    if (n <= 0) return false;
    const std::string_view chunk(buf, static_cast<std::size_t>(n));
    const std::size_t lf = chunk.find('\n');
    if (lf != std::string_view::npos) {
      line.append(chunk.substr(0, lf + 1));
      return true;
    }
    line.append(chunk);
  }
}

}  // namespace

void approvePlan(const std::string& planPath, Input& in, Output& out) {
  if (callerIsAgent()) {
    fail("AI 调用不能批准执行计划；由用户在自己的终端运行 dv approve");
  }
  if (!terminal(in) || !terminal(out)) {
    fail("批准操作需要用户自己的交互终端，禁止管道、标准输入文件或 --yes");
  }
  const Plan plan = readPlan(planPath);

  // The catalog is decoded again, so the plan is judged against the operation as shipped.
  const CatalogIndex catalog = loadCatalog();
  const std::optional<std::size_t> row = catalog.find(plan.Service, plan.Action);
  const Operation* op = row ? &catalog.operation(*row) : nullptr;
  if (op == nullptr || !op->Enabled || op->Risk == "read" || op->Risk != plan.Risk ||
      op->Method != plan.Method) {
    fail("计划操作不允许批准");
  }
  const std::string marker = consumptionMarkerPath(plan.Digest);
  if (exists(marker)) fail(std::string(kAlreadyExecuted));

  // Showing the plan and the prompt must succeed before any answer counts.
  const std::string phrase =
      "EXECUTE " + plan.Service + " " + plan.Action + " " + plan.Digest.substr(0, 12);
  // The target stays visible: the path and the resource IDs keep their digits.
  std::vector<MemberPath> targets{{"path"}};
  for (std::string& name : resourceIdParameters(*op)) {
    targets.push_back({"parameters", std::move(name)});
  }
  try {
    emit(out, redact(planValue(plan), {}, targets), "json");
    writeOut(out, "确认目标、费用和影响后，输入：" + phrase + "\n> ");
  } catch (const Failure&) {
    fail(std::string(kNotApproved));
  }
  std::string line;
  if (!readLine(in, line) || trimUnicodeSpace(line) != phrase) fail(std::string(kNotApproved));

  const std::string key = localKey();
  const std::string record = approvalRecord(key, plan);
  if (exists(marker)) fail(std::string(kAlreadyExecuted));
  approvalsDirectory(true);
  writePrivate(approvalPath(plan.Digest), record);
  writeOut(out, "已批准；10 分钟内仅可执行一次，参数和登录凭据必须保持一致。\n");
}

}  // namespace dv
