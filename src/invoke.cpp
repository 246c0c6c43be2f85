#include "invoke.h"

#include <span>

#include "failure.h"
#include "json.h"
#include "options.h"
#include "output.h"
#include "validate.h"

namespace dv {

void invokeOperation(const Catalog& catalog, const std::vector<std::string>& words, Input&,
                     Output& out) {
  const Operation& op = findOperation(catalog.Operations, words[0], words[1]);
  const Options options = parseOptions(std::span(words).subspan(2), op);
  if (options.Help) {
    emitJson(out, [&](JsonWriter& w) { writeOperation(w, op); });
    return;
  }
  if (!op.Enabled) fail("该接口需要网站处理：" + std::string(op.Reason));
  // Parameter documents (`--input`) are read by the private-file area, which this build does
  // not contain yet.
  if (!options.Input.empty()) fail("参数文件输入尚未开放");
  validateInput(options.Params, op);
  project(Value::object(), options.Fields);
  fail("请求发送尚未开放");
}

}  // namespace dv
