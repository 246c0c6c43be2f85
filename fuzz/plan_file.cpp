// Plan files as `readPlan` gets them, any bytes at all: a plan, one of the two plan messages or
// the message for a file in UTF-16.
// An accepted plan, written again as a plan file, is accepted again as the same plan. The clock
// stands still and the catalog is a fixed text, so seeds stay current.
#include "catalog/catalog_testing.h"
#include "fuzz_support.h"
#include "plans/plan.h"

namespace {

bool validTexts(const dv::Plan& p) {
  for (const std::string* s : {&p.Service, &p.Action, &p.Method, &p.Path, &p.Risk, &p.Site,
                               &p.Catalog, &p.Nonce, &p.Digest}) {
    if (!dv::isValidUtf8(*s)) return false;
  }
  return dvfuzz::allValidUtf8(p.Preview);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const dvfuzz::FixedState state;
  dv::setEmbeddedCatalogForTesting("fuzz catalog");
  dv::Plan plan;
  try {
    plan = dv::planFromBytes(dvfuzz::text(data, size));
  } catch (const dv::Failure& f) {
    dvfuzz::requireMessage(f, {"执行计划无效", "执行计划已过期、版本变化或内容异常，请重新生成",
                               "文件为 UTF-16 编码；请以 UTF-8 保存后重试"});
    return 0;
  }
  DVFUZZ_REQUIRE(plan.Version == 1 && plan.Expires - plan.Created == 600);
  DVFUZZ_REQUIRE(plan.Expires >= dvfuzz::FixedState::kNow);
  DVFUZZ_REQUIRE(plan.Catalog == dv::catalogHash());

  const std::string written = dv::planFileText(plan);
  const dv::Plan again = dv::planFromBytes(written);
  if (validTexts(plan)) DVFUZZ_REQUIRE(dv::planFileText(again) == written);
  return 0;
}
