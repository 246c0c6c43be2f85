/*
 * Reads the caller variables from the environment afresh on each call and applies one shared form
 * check. The two public functions differ in how they treat a malformed value: callerIdentity
 * throws, while callerIsAgent answers true.
 */
#include "intake/identity.h"

#include <string_view>

#include "base/failure.h"
#include "base/patterns.h"
#include "sys/platform.h"

namespace dv {

namespace {

CallerIdentity declared() {
  return {.Type = environment("DV_CALLER_TYPE"),
          .Name = environment("DV_CALLER_NAME"),
          .Skill = environment("DV_SKILL_NAME")};
}

// Empty values pass, so a caller that declares nothing is well formed.
bool wellFormed(const CallerIdentity& caller) {
  for (const std::string* value : {&caller.Type, &caller.Name, &caller.Skill}) {
    if (!value->empty() && !matchesNamePattern(*value)) return false;
  }
  return true;
}

}  // namespace

CallerIdentity callerIdentity() {
  CallerIdentity caller = declared();
  if (!wellFormed(caller)) fail("AI caller metadata 无效");
  if (caller.Type == "ai_agent" && (caller.Name.empty() || caller.Skill.empty())) {
    fail("AI 调用必须提供调用者与技能名称");
  }
  return caller;
}

bool callerIsAgent() {
  const CallerIdentity caller = declared();
  if (!wellFormed(caller)) return true;
  const std::string_view blank = " \t\n\v\f\r";
  const std::size_t first = caller.Type.find_first_not_of(blank);
  // An empty or all-blank type counts as no agent, even when a name or skill is set.
  if (first == std::string::npos) return false;
  const std::size_t last = caller.Type.find_last_not_of(blank);
  std::string folded;
  // For example, "AI-Agent" folds to "ai_agent".
  for (char c : caller.Type.substr(first, last - first + 1)) {
    folded += c == '-' ? '_' : (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return folded == "ai_agent";
}

}  // namespace dv
