// The caller's declared identity: the rules for the three caller variables, and who counts as
// an AI agent.
#include "intake/identity.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "support/fixtures.h"

namespace dv {
namespace {

using dvtest::failureOf;

// Where an agent is refused, any spelling of the agent type, and any caller metadata that fails
// the name pattern, counts as an agent.
TEST(CallerIdentity, AgentsFailClosed) {
  // Letter case, a hyphen for the underscore and surrounding whitespace do not hide the agent
  // type, but ai_agents and aiagent are different words. A valid caller or skill name alone does
  // not make an agent. A name with a space, one that starts with a digit and one of 65 characters
  // break the pattern, so they count as an agent even with no type set.
  const struct {
    std::map<std::string, std::string> env;
    bool agent;
  } cases[] = {
      {{}, false},
      {{{"DV_CALLER_TYPE", "ai_agent"}}, true},
      {{{"DV_CALLER_TYPE", "AI_AGENT"}}, true},
      {{{"DV_CALLER_TYPE", "ai-agent"}}, true},
      {{{"DV_CALLER_TYPE", "Ai-Agent"}}, true},
      {{{"DV_CALLER_TYPE", " ai_agent"}}, true},
      {{{"DV_CALLER_TYPE", "ai_agent\t\n"}}, true},
      {{{"DV_CALLER_TYPE", "human"}}, false},
      {{{"DV_CALLER_TYPE", "ai_agents"}}, false},
      {{{"DV_CALLER_TYPE", "aiagent"}}, false},
      {{{"DV_CALLER_TYPE", " "}}, true},  // fails the name pattern
      {{{"DV_CALLER_NAME", "claude"}, {"DV_SKILL_NAME", "ops"}}, false},
      {{{"DV_CALLER_NAME", "bad name"}}, true},
      {{{"DV_SKILL_NAME", "1ops"}}, true},
      {{{"DV_SKILL_NAME", std::string(65, 'a')}}, true},
  };
  for (const auto& c : cases) {
    std::string trace;
    // The brackets make leading and trailing whitespace visible in a failure report.
    for (const auto& [k, v] : c.env) trace += k + "=[" + v + "] ";
    SCOPED_TRACE(trace);
    // Lives for one pass of the loop, so the variables are set anew for each case.
    dvtest::ScopedState env(c.env);
    EXPECT_EQ(callerIsAgent(), c.agent);
  }
}

// The type ai_agent requires both a caller name and a skill name, while other callers may give
// just one. Only the exact spelling triggers this: AI_AGENT alone passes here, although
// callerIsAgent counts it as an agent.
TEST(CallerIdentity, ReadsAndChecksTheThreeVariables) {
  // 64 characters is the longest accepted name; one more is refused.
  const std::string longest(64, 'a');
  struct Case {
    std::map<std::string, std::string> env;
    std::string message;
  };
  // The pattern is checked before completeness: ai_agent with "bad name" and no skill reports
  // invalid metadata, not a missing name. A trailing newline also breaks the pattern.
  const Case cases[] = {
      {{}, ""},
      {{{"DV_CALLER_TYPE", "ai_agent"}, {"DV_CALLER_NAME", "claude"}, {"DV_SKILL_NAME", "ops"}},
       ""},
      {{{"DV_CALLER_NAME", "claude"}}, ""},
      {{{"DV_CALLER_TYPE", "AI_AGENT"}}, ""},
      {{{"DV_SKILL_NAME", longest}}, ""},
      {{{"DV_CALLER_TYPE", "ai_agent"}, {"DV_CALLER_NAME", "claude"}},
       "AI 调用必须提供调用者与技能名称"},
      {{{"DV_CALLER_TYPE", "ai_agent"}, {"DV_SKILL_NAME", "ops"}},
       "AI 调用必须提供调用者与技能名称"},
      {{{"DV_CALLER_NAME", "a.b"}}, "AI caller metadata 无效"},
      {{{"DV_CALLER_NAME", "a b"}}, "AI caller metadata 无效"},
      {{{"DV_CALLER_NAME", "1abc"}}, "AI caller metadata 无效"},
      {{{"DV_SKILL_NAME", longest + "a"}}, "AI caller metadata 无效"},
      {{{"DV_CALLER_TYPE", "agent\n"}}, "AI caller metadata 无效"},
      {{{"DV_CALLER_TYPE", "ai_agent"}, {"DV_CALLER_NAME", "bad name"}}, "AI caller metadata 无效"},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const auto& [k, v] : c.env) trace += k + "=" + v + " ";
    SCOPED_TRACE(trace);
    dvtest::ScopedState env(c.env);
    CallerIdentity caller;
    EXPECT_EQ(failureOf([&] { caller = callerIdentity(); }), c.message);
    // After a failure the assignment never happened, so the fields are compared only on success.
    if (c.message.empty()) {
      // A variable the case does not set is expected as an empty field.
      const auto value = [&](const char* name) {
        const auto it = c.env.find(name);
        return it == c.env.end() ? std::string() : it->second;
      };
      // Values come back as given, so AI_AGENT keeps its capitals.
      EXPECT_EQ(caller.Type, value("DV_CALLER_TYPE"));
      EXPECT_EQ(caller.Name, value("DV_CALLER_NAME"));
      EXPECT_EQ(caller.Skill, value("DV_SKILL_NAME"));
    }
  }
}

}  // namespace
}  // namespace dv
