#include "cli/cli.h"

#include "base/failure.h"
#include "base/json.h"
#include "cli/commands.h"
#include "output/output.h"

namespace dv {

void run(const std::vector<std::string>& words, Input& in, Output& out) {
  CommandCall call(words, in, out);
  call.catalog();  // loaded before any word is looked at, so every command needs a sound one
  // No words ask for help.
  findCommand(words.empty() ? "help" : std::string_view(words[0])).Run(call);
}

int runMain(const std::vector<std::string>& words, Input& in, Output& out, Output& err) {
  std::string message;
  try {
    run(words, in, out);
    return 0;
  } catch (const Failure& f) {
    message = f.message();
  } catch (const std::bad_alloc&) {
    message = "内存不足";
  } catch (const std::exception&) {
    message = "内部错误";
  }
  Value error = Value::object();
  error.set("code", Value::string("CLI_ERROR"));
  error.set("message", Value::string(std::move(message)));
  Value envelope = Value::object();
  envelope.set("error", std::move(error));
  try {
    emit(err, envelope, "json");
  } catch (const Failure&) {
    // Nowhere left to report it; the status still tells.
  }
  return 1;
}

}  // namespace dv
