// Caller metadata and request pacing: the two duties between an operation call and its request.
//
// `callerMetadata` reads how an AI agent declares itself (DV_CALLER_TYPE, DV_CALLER_NAME,
// DV_SKILL_NAME) into the client, which sends each non-empty value in its header. `rateLimit`
// keeps request starts of all processes of the user at least one second apart, through the plain
// files "request.lock" and "last-request" in the state directory. The lock is never waited for,
// and only the process that created it ever removes it.
#pragma once

#include "transport/client.h"

namespace dv {

// Fills CallerType, CallerName and SkillName from the environment. A non-empty value must match
// the name pattern ("AI caller metadata 无效"); the caller type "ai_agent" needs both names
// ("AI 调用必须提供调用者与技能名称").
void callerMetadata(APIClient& client);

// Whether the caller counts as an AI agent where the program refuses one (approval, credential
// entry, device login): DV_CALLER_TYPE is "ai_agent" after removing surrounding white space and
// folding ASCII case, with "-" read as "_", or any caller variable fails the name pattern. Fails
// closed: a caller that cannot be trusted to be a person is an agent.
bool callerIsAgent();

// Returns once this process may start its request: at least one second after the start recorded
// by the last process, or at once when that record is missing, unreadable or in the future. The
// current time is recorded before returning. A lock held by another process fails at once; one
// older than five minutes fails with the stale-lock message. Nothing is held afterwards.
void rateLimit();

}  // namespace dv
