// The tools dv-mcp offers, and carrying out one call: each runs the dv beside this program with
// an argument vector, its parameters on standard input, as a declared AI agent.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "sys/platform.h"

namespace dv {

// What every call of a session shares.
struct ToolSession {
  std::string Dv;          // the dv program beside this one
  std::string CallerName;  // DV_CALLER_NAME of the calls
  std::string SkillName;   // DV_SKILL_NAME of the calls
};

// The session for a client that calls itself `clientName`: DV_CALLER_NAME and DV_SKILL_NAME of
// this process's environment when the host sets them, else the client's name made to fit the
// name pattern ("mcp-client" when nothing of it is left) and "dv-mcp".
ToolSession toolSession(std::string_view clientName);

// The client's name made to fit the name pattern: letters, digits, "_" and "-" kept, a letter
// first, at most 64; "mcp-client" when nothing is left.
std::string callerNameFrom(std::string_view clientName);

// The result of tools/list.
Value toolList();

// A call whose tool is unknown or whose arguments are not what the tool takes (-32602).
struct InvalidCall {
  std::string Text;
};

class ToolCall {
 public:
  // Checks the tool's name and arguments; throws InvalidCall.
  ToolCall(const ToolSession& session, std::string_view name, const Value* arguments);

  // Whether a cancellation may end the call: every tool but dv_execute, whose request may
  // already be on its way.
  bool cancellable() const;

  // Carries out the call: the result of tools/call, a failure included. Never throws.
  Value run();

  // From another thread: ends the dv the call runs, so that `run` returns soon.
  void cancel();

 private:
  Value carryOut();
  // Runs dv with `args` and `input` on its standard input: its standard output, or Failure with
  // the message of its error envelope.
  std::string runDv(const std::vector<std::string>& args, const std::string& input);
  Value planResult(const std::string& planId, const std::string& path, std::string printed);

  const ToolSession& session_;
  std::string tool_;
  Value arguments_;
  std::mutex lock_;
  Process* running_ = nullptr;
  bool cancelled_ = false;
};

// The line the person runs in their console to approve the plan file at `path`.
std::string approveCommand(const std::string& path);

// Whether `id` has the form of a plan ID: 1 to 64 letters, digits and "-".
bool validPlanId(std::string_view id);

}  // namespace dv
