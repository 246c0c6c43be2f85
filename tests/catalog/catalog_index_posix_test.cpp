// The build's catalog step, run as the build runs it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/process.h"

namespace dv {
namespace {

// The build's catalog step fails on a document that does not decode, with the program's message,
// and writes nothing.
TEST(CatalogIndex, BuildStepRefusesABadDocument) {
  dvtest::TempDir dir;
  const std::string bad = dir.path() + "/bad.json";
  const std::string out = dir.path() + "/index.cpp";
  dvtest::writeFile(bad, R"({"operations": [{"enabled": "yes"}]})");
  const dvtest::Run r = dvtest::runProgram(DV_CATALOG_INDEX_TOOL, {bad, out});
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.err, bad + ": invalid embedded catalog\n");
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_FALSE(std::filesystem::exists(out + ".tmp"));

  const std::string good = dir.path() + "/good.json";
  dvtest::writeFile(good, R"({"operations": [{"service": "s", "action": "A"}]})");
  EXPECT_EQ(dvtest::runProgram(DV_CATALOG_INDEX_TOOL, {good, out}).status, 0);
  EXPECT_TRUE(std::filesystem::exists(out));
}

}  // namespace
}  // namespace dv
