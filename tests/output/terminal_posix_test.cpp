// Characters a terminal acts on reach it escaped, through the whole program: a plan preview of
// parameters holding a control sequence introducer, a next-line control and bidirectional
// controls.
#include <gtest/gtest.h>

#include <string>

#include "support/fixtures.h"
#include "support/process.h"

namespace dv {
namespace {

TEST(TerminalSafeOutput, PlanPreview) {
  dvtest::ScopedState state;
  const dvtest::Run r = dvtest::runDv({"native-ticket", "CreateTicket", "--title",
                                       "a\xC2\x9B"
                                       "31mb\xE2\x80\xAE"
                                       "c",
                                       "--content", "x\xC2\x85y\xE2\x81\xA6z\xD8\x9C"},
                                      dvtest::withEnv(state.childEnvironment()));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("    \"content\": \"x\\u0085y\\u2066z\\u061c\",\n"
                       "    \"title\": \"a\\u009b31mb\\u202ec\"\n"),
            std::string::npos)
      << r.out;
  for (const char* raw : {"\xC2\x9B", "\xC2\x85", "\xE2\x80\xAE", "\xE2\x81\xA6", "\xD8\x9C"}) {
    EXPECT_EQ(r.out.find(raw), std::string::npos);
  }
}

}  // namespace
}  // namespace dv
