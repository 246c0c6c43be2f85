// Who is calling, as the environment declares it: an AI agent names itself with DV_CALLER_TYPE,
// DV_CALLER_NAME and DV_SKILL_NAME. These are the rules for those variables, kept here so that
// the request (which sends them) and the refusals to agents (approval, credential entry, device
// login) read them the same way.
#pragma once

#include <string>

namespace dv {

struct CallerIdentity {
  std::string Type;   // DV_CALLER_TYPE
  std::string Name;   // DV_CALLER_NAME
  std::string Skill;  // DV_SKILL_NAME
};

// The declared caller, as it is sent. A non-empty value must match the name pattern ("AI caller
// metadata 无效"); the caller type "ai_agent" needs both names ("AI 调用必须提供调用者与技能名称").
// Throws Failure.
CallerIdentity callerIdentity();

// Whether the caller counts as an AI agent where the program refuses one (approval, credential
// entry, device login): DV_CALLER_TYPE is "ai_agent" after removing surrounding white space and
// folding ASCII case, with "-" read as "_", or any caller variable fails the name pattern. Fails
// closed: a caller that cannot be trusted to be a person is an agent.
bool callerIsAgent();

}  // namespace dv
