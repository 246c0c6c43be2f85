// Private files on Windows where the file system itself decides.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/failure.h"
#include "state/private_files.h"
#include "support/fixtures.h"
#include "support/process.h"
#include "sys/platform.h"

namespace dv {
namespace {

using dvtest::failureOf;

// Under Wine every new private file fails its check after it was made, which shows what becomes
// of a file whose making fails half-way: the failure is reported and the file is gone.
TEST(WritePrivate, AFileThatFailsItsCheckIsRemoved) {
  if (!dvtest::underWine()) {
    GTEST_SKIP() << "needs a file system whose new files never pass the private-file check (Wine)";
  }
  dvtest::TempDir dir;
  EXPECT_EQ(failureOf([&] { writePrivate(dir.file("new.json"), "{}"); }),
            "私有文件权限过宽；仅允许当前用户、SYSTEM、Administrators");
  EXPECT_FALSE(fileStatus(dir.file("new.json")).has_value());
}

}  // namespace
}  // namespace dv
