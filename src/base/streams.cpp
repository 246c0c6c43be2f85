/*
 * Turns a stream's refusal to write into a thrown Failure.
 */
#include "base/streams.h"

#include "base/failure.h"

namespace dv {

void writeOut(Output& out, std::string_view bytes) {
  if (!out.write(bytes)) fail("输出写入失败");
}

}  // namespace dv
