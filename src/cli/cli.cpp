#include "cli/cli.h"

#include "base/build_config.h"
#include "base/failure.h"
#include "base/json.h"
#include "catalog/catalog.h"
#include "cli/auth_command.h"
#include "cli/discovery.h"
#include "cli/invoke.h"
#include "output/output.h"
#include "plans/approve.h"
#include "sys/platform.h"

namespace dv {

namespace {

Value text(std::string_view s) {
  return Value::string(std::string(s));
}

Value helpDocument() {
  static constexpr std::string_view kUsage[] = {
      "dv api list | search <keyword> | describe <service> <Action>",
      "dv <service> <Action> --help",
      "dv <service> <Action> --id 123 --output json",
      "dv <service> <Action> --input private.json --plan-out plan.json",
      "dv approve --plan plan.json",
      "dv <service> <Action> --input private.json --execute --approved-plan plan.json",
      "dv auth import --input -",
      "dv auth login",
      "dv auth status | whoami | logout",
      "dv doctor",
      "dv completion powershell|bash",
  };
  Value usage = Value::array();
  for (std::string_view line : kUsage) usage.push(text(line));
  Value doc = Value::object();
  doc.set("name", text("鸥岭 Dravon CLI"));
  doc.set("version", text(kVersion));
  doc.set("site", text(kSiteOrigin));
  doc.set("usage", std::move(usage));
  doc.set("write_policy",
          text("写操作先生成计划；由用户在交互终端批准；批准与参数和当前 JWT 绑定，10 "
               "分钟有效，一次使用。"));
  doc.set(
      "security",
      text("固定 HTTPS 主站、禁止重定向、自动脱敏、禁止未知 API 和身份参数、写操作无自动重试。"));
  return doc;
}

Value versionDocument(const Catalog& catalog) {
  Value doc = Value::object();
  doc.set("catalog_sha256", text(catalogHash()));
  doc.set("operations", Value::integer(static_cast<std::int64_t>(catalog.Operations.size())));
  doc.set("version", text(kVersion));
  return doc;
}

Value doctorDocument() {
  Value doc = Value::object();
  doc.set("credential_store", text(protectionDescription()));
  doc.set("network", text("仅 HTTPS " + std::string(kSiteHost) +
                          "；不读取代理环境；不跟随重定向；不自动重试。"));
  doc.set(
      "request_lock",
      text("若 request.lock 超过 5 分钟且确认没有 CLI 进程，可手动删除该文件；CLI 不自动删锁。"));
  doc.set("server_auth",
          text("主站 UserCheck + 资源归属检查；AI 元数据和本地策略不构成服务端权限。"));
  doc.set("site", text(kSiteOrigin));
  doc.set("state_directory", text(stateDir()));
  doc.set("version", text(kVersion));
  return doc;
}

Value serviceListing(const Catalog& catalog, std::string_view service) {
  Value list = Value::array();
  for (const Operation& op : catalog.Operations) {
    if (op.Service != service) continue;
    Value row = Value::object();
    row.set("action", text(op.Action));
    row.set("enabled", Value::boolean(op.Enabled));
    row.set("risk", text(op.Risk));
    row.set("title", text(op.Title));
    list.push(std::move(row));
  }
  if (list.items().empty()) fail("未知服务，使用 dv api list");
  return list;
}

}  // namespace

void run(const std::vector<std::string>& words, Input& in, Output& out) {
  const Catalog catalog = loadCatalog();
  const std::string_view first = words.empty() ? std::string_view() : words[0];
  const std::vector<std::string> rest(words.begin() + (words.empty() ? 0 : 1), words.end());

  if (words.empty() || first == "--help" || first == "help") {
    emit(out, helpDocument(), "json");
  } else if (first == "api") {
    apiCommand(catalog, rest, out);
  } else if (first == "auth") {
    authCommand(catalog, in, rest, out);
  } else if (first == "doctor") {
    emit(out, doctorDocument(), "json");
  } else if (first == "approve") {
    if (words.size() != 3 || words[1] != "--plan") fail("使用 dv approve --plan plan.json");
    if (!out.handle().has_value()) fail("批准需要交互终端");
    approvePlan(words[2], in, out);
  } else if (first == "version" || first == "--version") {
    emit(out, versionDocument(catalog), "json");
  } else if (first == "completion") {
    if (words.size() != 2) fail("选择 powershell 或 bash");
    completion(catalog, words[1], out);
  } else if (words.size() == 1) {
    emit(out, serviceListing(catalog, first), "json");
  } else {
    invokeOperation(catalog, words, in, out);
  }
}

int runMain(const std::vector<std::string>& words, Input& in, Output& out, Output& err) {
  std::string message;
  try {
    run(words, in, out);
    return 0;
  } catch (const Failure& f) {
    message = f.message();
  } catch (const std::bad_alloc&) {
    message = "内存不足";
  } catch (const std::exception&) {
    message = "内部错误";
  }
  Value error = Value::object();
  error.set("code", Value::string("CLI_ERROR"));
  error.set("message", Value::string(std::move(message)));
  Value envelope = Value::object();
  envelope.set("error", std::move(error));
  try {
    emit(err, envelope, "json");
  } catch (const Failure&) {
    // Nowhere left to report it; the status still tells.
  }
  return 1;
}

}  // namespace dv
