/*
 * Describes the tools and carries out a call by running the dv program as a child process. A
 * ToolCall checks its arguments against the tool table when built; run then picks the command line
 * for the tool, and runDv starts dv, feeds it the parameters and collects its output. What dv
 * prints becomes a tool result, and a failure on the way becomes a result marked as an error. run
 * and cancel are meant for different threads, and the call's mutex guards the process pointer and
 * the cancelled flag they share.
 */
#include "mcp/tools.h"

#include <array>

#include "base/encoding.h"
#include "base/failure.h"
#include "base/json_decode.h"
#include "base/json_writer.h"
#include "base/message_ids.h"
#include "catalog/catalog.h"
#include "cli/commands.h"
#include "plans/plan.h"
#include "state/state_dir.h"
#include "sys/crypto.h"

namespace dv {

namespace {

// How much of dv's output a call keeps: its replies are at most 8 MiB before they are written
// indented; its error envelope is a few lines.
constexpr std::size_t kOutputLimit = 64 * 1024 * 1024;
constexpr std::size_t kErrorLimit = 64 * 1024;
// The ids dv_plan makes are 32 characters, 16 random bytes in hex, and so fit.
constexpr std::size_t kMaxPlanId = 64;

enum class ArgKind { Text, Object };

struct Argument {
  std::string_view Name;
  ArgKind Kind;
  bool Required;
  std::string_view Description;
};

// One row drives both the schema that toolList publishes and the checks in ToolCall's constructor,
// so the two agree.
struct Tool {
  std::string_view Name;
  std::string_view Description;
  std::array<Argument, 4> Args;  // the unused places have an empty name
  bool ReadOnly;
};

constexpr Argument kService{"service", ArgKind::Text, true, "服务 service，如 server"};
constexpr Argument kAction{"action", ArgKind::Text, true, "接口 action，如 Reboot"};
constexpr Argument kParameters{"parameters", ArgKind::Object, false,
                               "参数 parameters（JSON 对象）"};

// A tool added here also needs its branch in carryOut, where a name that matches no branch is
// treated as dv_execute. A fifth argument needs a larger Args array.
constexpr std::array<Tool, 6> kTools = {{
    {"dv_search",
     "搜索接口目录（search）：返回 service、action、risk 与标题。",
     {{{"keyword", ArgKind::Text, true, "关键词 keyword"}}},
     true},
    {"dv_describe", "查看一个接口的参数和说明（describe）。", {{kService, kAction}}, true},
    {"dv_read",
     "调用只读接口（read），结果已脱敏；risk 不是 read 的接口一律拒绝，什么也不发送。",
     {{kService,
       kAction,
       kParameters,
       {"fields", ArgKind::Text, false, "只返回这些字段 fields，如 \"status,data.id\""}}},
     true},
    {"dv_plan",
     "为写操作生成计划（plan），不发送请求；把 approve_command 交给用户在自己的终端运行批准。",
     {{kService, kAction, kParameters}},
     false},
    {"dv_execute",
     "用户批准后执行计划（execute）：parameters 与生成计划时相同；一个计划只执行一次。",
     {{{"plan_id", ArgKind::Text, true, "dv_plan 返回的 plan_id"}, kParameters}},
     false},
    {"dv_auth_status", "查看登录状态（auth status）。", {}, true},
}};

const Tool* findTool(std::string_view name) {
  for (const Tool& t : kTools) {
    if (t.Name == name) return &t;
  }
  return nullptr;
}

// The reference points into `args` or at a static empty string, so it must not outlive `args`. The
// constructor has checked that the argument is a string.
const std::string& textArg(const Value& args, std::string_view name) {
  static const std::string kNone;
  const Value* v = args.find(name);
  return v != nullptr ? v->text() : kNone;
}

// Without parameters dv still gets a document, "{}", because the command line tells it to read
// one.
std::string parametersText(const Value& args) {
  const Value* p = args.find("parameters");
  return p != nullptr ? toJson(*p, JsonWriter::Style::Compact) : std::string("{}");
}

// The value of a variable of this process's environment that the host set, else `fallback`.
std::string fromEnvironment(const char* name, std::string fallback) {
  std::string v = environment(name);
  // A variable set to the empty string counts as not set.
  return v.empty() ? fallback : v;
}

// The message of dv's error envelope, or empty when `err` holds none.
std::string envelopeMessage(const std::string& err) {
  const Decoded d = decodeValue(err, kLenientRules);
  const Value* error =
      d.Result == Decoded::Status::Ok && d.Value.isObject() ? d.Value.find("error") : nullptr;
  // Each step tolerates a missing or wrongly typed part, so that text which is not an envelope
  // gives an empty string and the caller falls back to its own message.
  const Value* message = error != nullptr && error->isObject() ? error->find("message") : nullptr;
  return message != nullptr && message->isString() ? message->text() : std::string();
}

// The service and Action that the tool reaches through dv's operation call, checked against the
// catalog: a word of dv's own commands or a row that is missing never gets there.
const Operation& operationOf(const CatalogIndex& catalog, const std::string& service,
                             const std::string& action) {
  // The service becomes dv's first argument, where the name of a command would select that command
  // and not an operation. An empty first word means that no command matched.
  if (!findCommand(service).Words[0].empty()) {
    fail("dv-mcp 只调用目录中的接口；该服务名是 dv 的命令");
  }
  return findOperation(catalog, service, action);
}

Value textContent(std::string text) {
  Value item = Value::object();
  item.set("text", Value::string(std::move(text)));
  // Qualified because the parameter `text` hides the function of that name.
  item.set("type", dv::text("text"));
  Value content = Value::array();
  content.push(std::move(item));
  return content;
}

// The message appears twice, as text content and with its id under "error", for clients that read
// either. This is a successful JSON-RPC reply whose isError is true.
Value failureResult(const std::string& message) {
  Value error = Value::object();
  error.set("id", text(messageId(message)));
  error.set("message", text(message));
  Value structured = Value::object();
  structured.set("error", std::move(error));
  Value result = Value::object();
  result.set("content", textContent(message));
  result.set("isError", Value::boolean(true));
  result.set("structuredContent", std::move(structured));
  return result;
}

// The result for a document dv printed: its text as it came, and the document itself.
Value documentResult(std::string printed) {
  Decoded d = decodeValue(printed, kLenientRules);
  Value result = Value::object();
  if (d.Result == Decoded::Status::Ok) {
    if (d.Value.isObject()) {
      result.set("structuredContent", std::move(d.Value));
    } else {
      // structuredContent has to be an object, so another value is wrapped: [1,2] becomes
      // {"result":[1,2]}. Output that is not JSON gets no structuredContent and is passed on as
      // text.
      Value wrapped = Value::object();
      wrapped.set("result", std::move(d.Value));
      result.set("structuredContent", std::move(wrapped));
    }
  }
  result.set("content", textContent(std::move(printed)));
  result.set("isError", Value::boolean(false));
  return result;
}

}  // namespace

std::string callerNameFrom(std::string_view clientName) {
  std::string name;
  for (const char c : clientName) {
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    const bool other = (c >= '0' && c <= '9') || c == '_' || c == '-';
    // Until a letter has been kept, everything else is skipped: "1-my host 2" becomes "myhost2".
    if (name.empty() ? letter : (letter || other)) name.push_back(c);
    if (name.size() == 64) break;
  }
  return name.empty() ? std::string("mcp-client") : name;
}

ToolSession toolSession(std::string_view clientName) {
  ToolSession s;
  // dv is looked for beside this program and not through the search path.
  s.Dv = joinPath(parentDirectory(ownExecutablePath()), programFileName("dv"));
  s.CallerName = fromEnvironment("DV_CALLER_NAME", callerNameFrom(clientName));
  s.SkillName = fromEnvironment("DV_SKILL_NAME", "dv-mcp");
  return s;
}

Value toolList() {
  Value tools = Value::array();
  for (const Tool& t : kTools) {
    Value properties = Value::object();
    Value required = Value::array();
    for (const Argument& a : t.Args) {
      if (a.Name.empty()) continue;
      Value property = Value::object();
      property.set("description", text(a.Description));
      property.set("type", text(a.Kind == ArgKind::Text ? "string" : "object"));
      properties.set(std::string(a.Name), std::move(property));
      if (a.Required) required.push(text(a.Name));
    }
    Value schema = Value::object();
    // Tells clients what the constructor enforces: an argument the tool does not list is refused.
    schema.set("additionalProperties", Value::boolean(false));
    schema.set("properties", std::move(properties));
    // Left out when empty, as for dv_auth_status, which takes no arguments.
    if (!required.items().empty()) schema.set("required", std::move(required));
    schema.set("type", text("object"));
    Value annotations = Value::object();
    annotations.set("readOnlyHint", Value::boolean(t.ReadOnly));
    // Set for dv_execute alone, the tool that carries out an approved write; dv_plan is not
    // read-only either but gets no such hint.
    if (t.Name == "dv_execute") annotations.set("destructiveHint", Value::boolean(true));
    Value tool = Value::object();
    tool.set("annotations", std::move(annotations));
    tool.set("description", text(t.Description));
    tool.set("inputSchema", std::move(schema));
    tool.set("name", text(t.Name));
    tools.push(std::move(tool));
  }
  Value result = Value::object();
  result.set("tools", std::move(tools));
  return result;
}

// The id becomes part of a file name. With no dot, slash or backslash allowed, it cannot lead out
// of the plans directory.
bool validPlanId(std::string_view id) {
  if (id.empty() || id.size() > kMaxPlanId) return false;
  for (const char c : id) {
    const bool ok =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::string approveCommand(const std::string& path) {
  // Quoted only when the console would split or read it otherwise.
  bool plain = !path.empty();
  for (const char c : path) {
    const auto u = static_cast<unsigned char>(c);
    // Bytes from 0x80 up belong to non-ASCII characters and need no quotes. A space or an
    // ampersand does: one such character makes the whole path quoted, and so does an empty path.
    const bool ok = u >= 0x80 || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                    (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.' || c == '/' ||
                    c == '\\' || c == ':';
    plain = plain && ok;
  }
  return "dv approve --plan " + (plain ? path : consoleQuoted(path));
}

// Keeps a reference to `session`, which must outlive the call. Every problem with name or
// arguments is thrown from here, before a process is started.
ToolCall::ToolCall(const ToolSession& session, std::string_view name, const Value* arguments)
    : session_(session), tool_(name) {
  const Tool* tool = findTool(name);
  if (tool == nullptr) throw InvalidCall{"unknown tool: " + std::string(name)};
  if (arguments != nullptr && !arguments->isObject()) {
    throw InvalidCall{"arguments must be an object"};
  }
  // Cloned because the message that holds the arguments is gone by the time the worker runs the
  // call.
  arguments_ = arguments != nullptr ? arguments->clone() : Value::object();
  for (const Value::Member& m : arguments_.members()) {
    const Argument* known = nullptr;
    for (const Argument& a : tool->Args) {
      // Unused places have an empty name; without the first test, an argument with an empty key
      // would match one of them.
      if (!a.Name.empty() && a.Name == m.Key) known = &a;
    }
    if (known == nullptr) throw InvalidCall{"unknown argument: " + m.Key};
    const bool fits = known->Kind == ArgKind::Text ? m.Value.isString() : m.Value.isObject();
    if (!fits) {
      throw InvalidCall{"argument " + m.Key + " must be " +
                        (known->Kind == ArgKind::Text ? "a string" : "an object")};
    }
  }
  // Checks presence only: an empty string satisfies a required text argument.
  for (const Argument& a : tool->Args) {
    if (a.Required && !arguments_.contains(a.Name)) {
      throw InvalidCall{"missing argument: " + std::string(a.Name)};
    }
  }
}

bool ToolCall::cancellable() const {
  return tool_ != "dv_execute";
}

void ToolCall::cancel() {
  std::lock_guard<std::mutex> hold(lock_);
  // The flag covers a cancellation that comes before dv is started, when there is no process to
  // end yet; runDv tests it under the same lock.
  cancelled_ = true;
  if (running_ != nullptr) running_->end();
}

// Runs on the server's worker thread, where an escaping exception would terminate the program. The
// order of the handlers matters: bad_alloc derives from std::exception and must be caught before
// it.
Value ToolCall::run() {
  try {
    return carryOut();
  } catch (const Failure& f) {
    return failureResult(f.message());
  } catch (const std::bad_alloc&) {
    return failureResult("内存不足");
  } catch (const std::exception&) {
    return failureResult("内部错误");
  }
}

// Returns dv's standard output when it exits with 0 and throws Failure otherwise. The lock is held
// while starting and while clearing the pointer, but not during the exchange, so that cancel can
// get in and end the process.
std::string ToolCall::runDv(const std::vector<std::string>& args, const std::string& input) {
  Process process;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Test, start and setting running_ share one hold of the lock: a cancellation either is seen
    // here or finds the process to end.
    if (cancelled_) fail("调用已取消");
    const std::vector<std::pair<std::string, std::string>> caller = {
        {"DV_CALLER_TYPE", "ai_agent"},
        {"DV_CALLER_NAME", session_.CallerName},
        {"DV_SKILL_NAME", session_.SkillName}};
    if (session_.Dv.empty() || !process.start(session_.Dv, args, caller)) {
      fail("无法启动 dv：dv-mcp 所在目录中没有可运行的 dv");
    }
    running_ = &process;
  }
  // dv is ended as soon as its output passes the limit.
  Process::Outputs got = process.exchange(input, kOutputLimit, kErrorLimit);
  const int status = process.wait();
  {
    std::lock_guard<std::mutex> hold(lock_);
    // `process` is a local, so the pointer must be cleared before this function returns, or a late
    // cancel would use a dead object.
    running_ = nullptr;
  }
  // Tested before the status, so that too much output is reported as such however dv ended.
  if (got.OutputOver) fail("dv 的输出超过 64 MiB");
  // The explicit move is needed: returning a member of a local would copy it, and this may be up
  // to 64 MiB.
  if (status == 0) return std::move(got.Output);
  // dv's own message, as its error envelope gives it.
  std::string message = status == 1 ? envelopeMessage(got.Error) : std::string();
  if (message.empty()) fail("dv 意外结束，没有给出结果");
  fail(std::move(message));
}

// Puts the approval command and the plan id beside the plan dv printed, since dv_execute later
// needs the id. When the output is not JSON, "plan" is left out and the other two remain.
Value ToolCall::planResult(const std::string& planId, const std::string& path,
                           std::string printed) {
  Decoded d = decodeValue(printed, kLenientRules);
  Value structured = Value::object();
  structured.set("approve_command", Value::string(approveCommand(path)));
  if (d.Result == Decoded::Status::Ok) structured.set("plan", std::move(d.Value));
  structured.set("plan_id", text(planId));
  Value result = Value::object();
  // The text is made from `structured` and so must come before the move below.
  result.set("content", textContent(toJson(structured, JsonWriter::Style::Indented)));
  result.set("isError", Value::boolean(false));
  result.set("structuredContent", std::move(structured));
  return result;
}

// The first three tools call dv's own commands with fixed leading words. The others put a service
// and action first and therefore go through operationOf.
Value ToolCall::carryOut() {
  const Value& a = arguments_;
  if (tool_ == "dv_search") {
    return documentResult(runDv({"api", "search", textArg(a, "keyword")}, ""));
  }
  if (tool_ == "dv_describe") {
    return documentResult(
        runDv({"api", "describe", textArg(a, "service"), textArg(a, "action")}, ""));
  }
  if (tool_ == "dv_auth_status") return documentResult(runDv({"auth", "status"}, ""));

  const CatalogIndex catalog = loadCatalog();
  if (tool_ == "dv_read") {
    // A reference into `catalog`, which must stay alive while `op` is used.
    const Operation& op = operationOf(catalog, textArg(a, "service"), textArg(a, "action"));
    // Decided by the catalog's risk value before dv is started, so a write operation requested
    // through dv_read sends nothing.
    if (op.Risk != "read") fail("dv_read 只调用只读接口；写操作先用 dv_plan 生成计划");
    std::vector<std::string> args = {textArg(a, "service"), textArg(a, "action"), "--input", "-"};
    if (a.contains("fields")) {
      args.push_back("--fields");
      args.push_back(textArg(a, "fields"));
    }
    // "--input -" makes dv read the parameters from standard input, which keeps them off the
    // command line.
    return documentResult(runDv(args, parametersText(a)));
  }
  if (tool_ == "dv_plan") {
    // Called for its check alone; it throws when the service is a dv command or the operation is
    // not in the catalog.
    operationOf(catalog, textArg(a, "service"), textArg(a, "action"));
    // The id is chosen here and not by dv, because it names the file passed as --plan-out: 16
    // random bytes give 32 hex digits, then ".json".
    const std::string planId = hexLower(randomBytes(16));
    const std::string path = joinPath(plansDirectory(true), planId + ".json");
    std::string printed =
        runDv({textArg(a, "service"), textArg(a, "action"), "--input", "-", "--plan-out", path},
              parametersText(a));
    return planResult(planId, path, std::move(printed));
  }
  // dv_execute
  const std::string& planId = textArg(a, "plan_id");
  // Has to come before the path is built from the id.
  if (!validPlanId(planId)) fail("plan_id 无效：只能由字母、数字和 - 组成");
  const std::string path = joinPath(plansDirectory(false), planId + ".json");
  const Plan plan = readPlan(path);
  // Service and action come from the plan file and not from the client's arguments, yet they pass
  // the same check before they become dv's first words.
  operationOf(catalog, plan.Service, plan.Action);
  // The plan's path goes to dv along with the parameters the client sent again.
  return documentResult(
      runDv({plan.Service, plan.Action, "--input", "-", "--execute", "--approved-plan", path},
            parametersText(a)));
}

}  // namespace dv
