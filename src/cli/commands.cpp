/*
 * Holds the functions behind the top-level commands and the table that ties them to their words. A
 * caller gets a row from findCommand and passes a CommandCall to its Run, which takes words,
 * streams and the catalog from that call. Some functions build their JSON document here, while
 * others check or trim the words and hand over to another unit. Any first word that no row names
 * falls through to the service functions, so unknown commands are detected there and not during
 * routing.
 */
#include "cli/commands.h"

#include <span>

#include "base/build_config.h"
#include "base/failure.h"
#include "base/json.h"
#include "cli/auth_command.h"
#include "cli/discovery.h"
#include "cli/invoke.h"
#include "output/output.h"
#include "plans/approve.h"
#include "sys/platform.h"

namespace dv {

std::vector<std::string> CommandCall::rest() const {
  // The offset is 0 for an empty list because begin() + 1 would pass end(). With words `api list`
  // the result is just "list".
  return std::vector<std::string>(words_.begin() + (words_.empty() ? 0 : 1), words_.end());
}

const CatalogIndex& CommandCall::catalog() {
  // Loads once and then returns the same object, so the reference stays good as long as this call
  // object lives. If loadCatalog throws, nothing is stored and the next request tries again.
  if (!catalog_) catalog_ = loadCatalog();
  return *catalog_;
}

namespace {

// Declared ahead because the table refers to help and help walks the table.
void help(CommandCall& call);

void api(CommandCall& call) {
  apiCommand(call.catalog(), call.rest(), call.out());
}

void auth(CommandCall& call) {
  authCommand(call.catalog(), call.in(), call.rest(), call.out());
}

void doctor(CommandCall& call) {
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
  emit(call.out(), doc, "json");
}

void approve(CommandCall& call) {
  const std::vector<std::string>& words = call.words();
  // The count includes the command's own word: `approve --plan FILE` is 3.
  if (words.size() != 3 || words[1] != "--plan") fail("使用 dv approve --plan plan.json");
  // Checked before approvePlan, so without an output handle the plan is not even looked at.
  if (!call.out().handle().has_value()) fail("批准需要交互终端");
  approvePlan(words[2], call.in(), call.out());
}

void version(CommandCall& call) {
  Value doc = Value::object();
  doc.set("catalog_sha256", text(catalogHash()));
  // Value::integer is given a signed 64-bit number, hence the cast from the unsigned size.
  doc.set("operations", Value::integer(static_cast<std::int64_t>(call.catalog().size())));
  doc.set("version", text(kVersion));
  emit(call.out(), doc, "json");
}

void completionLine(CommandCall& call) {
  // Checks only that one shell name follows; whether that name is supported is decided in
  // `completion`.
  if (call.words().size() != 2) fail("选择 powershell 或 bash");
  completion(call.catalog(), commandWords(), call.words()[1], call.out());
}

// One word is a service: its rows are listed. Two or more are a service, an Action and options.
void serviceOrOperation(CommandCall& call) {
  // There is at least one word here, since `run` selects help when there are none; words[0] below
  // relies on that.
  const std::vector<std::string>& words = call.words();
  if (words.size() >= 2) {
    invokeOperation(call.catalog(), words, call.in(), call.out());
    return;
  }
  Value list = Value::array();
  const CatalogIndex& catalog = call.catalog();
  for (const std::size_t i : catalog.rowsOf(words[0])) {
    const CatalogIndex::Row op = catalog.row(i);
    Value row = Value::object();
    row.set("action", text(op.Action));
    row.set("enabled", Value::boolean(op.Enabled));
    row.set("risk", text(op.Risk));
    row.set("title", text(op.Title));
    list.push(std::move(row));
  }
  // A mistyped command such as `dv docter` also arrives here, as a service name without rows, so
  // an empty list is an error and not an empty answer.
  if (list.items().empty()) fail("未知服务，使用 dv api list");
  emit(call.out(), list, "json");
}

// In help's order. The operation call has two rows so that approval stands between making a plan
// and executing it. "help" is no completion word.
constexpr Command kCommands[] = {
    {.Words = {"api"},
     .Completed = true,
     .Usage = {"dv api list | search <keyword> | describe <service> <Action>"},
     .Run = api},
    {.Usage = {"dv <service> <Action> --help", "dv <service> <Action> --id 123 --output json",
               "dv <service> <Action> --input private.json --plan-out plan.json"},
     .Run = serviceOrOperation},
    {.Words = {"approve"},
     .Completed = true,
     .Usage = {"dv approve --plan plan.json"},
     .Run = approve},
    {.Usage = {"dv <service> <Action> --input private.json --execute --approved-plan plan.json"},
     .Run = serviceOrOperation},
    {.Words = {"auth"},
     .Completed = true,
     .Usage = {"dv auth import --input -", "dv auth login", "dv auth status | whoami | logout"},
     .Run = auth},
    {.Words = {"doctor"}, .Completed = true, .Usage = {"dv doctor"}, .Run = doctor},
    {.Words = {"completion"},
     .Completed = true,
     .Usage = {"dv completion powershell|bash"},
     .Run = completionLine},
    {.Words = {"version", "--version"}, .Completed = true, .Run = version},
    {.Words = {"help", "--help"}, .Run = help},
};

void help(CommandCall& call) {
  Value usage = Value::array();
  for (const Command& command : kCommands) {
    // Unset places are empty views and are skipped, so a row with no Usage, such as version, adds
    // no line.
    for (std::string_view line : command.Usage) {
      if (!line.empty()) usage.push(text(line));
    }
  }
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
  emit(call.out(), doc, "json");
}

}  // namespace

const Command& findCommand(std::string_view word) {
  const Command* unnamed = nullptr;
  for (const Command& command : kCommands) {
    // Remembers the first row without words but keeps scanning, because named rows follow it:
    // `approve` stands after the first unnamed row and must still win. Both unnamed rows have the
    // same Run, so either would serve for routing.
    if (command.Words[0].empty() && unnamed == nullptr) unnamed = &command;
    for (std::string_view w : command.Words) {
      // The empty test keeps an empty command-line word from matching the unused second place of a
      // row such as `api`; it gets the unnamed row instead.
      if (!w.empty() && w == word) return command;
    }
  }
  // Relies on the table having at least one row without words; if the last such row were removed,
  // this would dereference null.
  return *unnamed;
}

std::vector<std::string_view> commandWords() {
  std::vector<std::string_view> words;
  for (const Command& command : kCommands) {
    // Only the first word is offered, so `--version` works but is not completed. A row marked
    // Completed must therefore have its first word set.
    if (command.Completed) words.push_back(command.Words[0]);
  }
  return words;
}

}  // namespace dv
