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

// Fills CallerType, CallerName and SkillName with the declared caller (`callerIdentity`, whose
// rules they must pass). Throws Failure.
void callerMetadata(APIClient& client);

// Returns once this process may start its request: at least one second after the start recorded
// by the last process, or at once when that record is missing, unreadable or in the future. The
// current time is recorded before returning. A lock held by another process fails at once; one
// older than five minutes fails with the stale-lock message. Nothing is held afterwards.
void rateLimit();

}  // namespace dv
