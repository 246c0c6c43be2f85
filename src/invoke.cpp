#include "invoke.h"

#include "failure.h"

namespace dv {

void invokeOperation(const Catalog& catalog, const std::vector<std::string>& words, Input&,
                     Output&) {
  findOperation(catalog.Operations, words[0], words[1]);
  fail("操作调用尚未开放：参数校验与请求发送将在后续版本提供");
}

}  // namespace dv
