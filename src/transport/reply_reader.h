// A reply's JSON read while its body arrives: checked and indexed on a thread of its own, so that
// the work keeps pace with the network instead of following it.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/json_document.h"
#include "transport/body_watcher.h"

namespace dv {

// Watches one exchange's body (`HttpClient::exchange`), then reads the whole body with `finish`,
// which gives the result that `JsonDocument::read` gives. Its thread starts with it, before the
// exchange, so that it is running by the time a body arrives; it waits until one of a quarter of
// a mebibyte or more does (a shorter body is read once it has ended: handing it over would cost
// more than it saves) and makes the body's pages present ahead of it before reading.
class ReplyReader final : public BodyWatcher {
 public:
  // `rules` must outlive this.
  explicit ReplyReader(const DecodeRules& rules);
  ReplyReader(const ReplyReader&) = delete;
  ReplyReader& operator=(const ReplyReader&) = delete;
  ~ReplyReader();

  bool makesRoom(char* data, std::size_t room) override;
  void grew(std::string_view body, std::size_t room) override;
  void stop() override;

  // Reads what is left of `body` (all of it when it has moved since it was watched) and gives
  // the document to `into`.
  Decoded::Status finish(std::string body, JsonDocument& into);

 private:
  struct Thread;  // what the thread shares with this, which it may outlive by a moment
  const DecodeRules& rules_;
  // The reading so far: the thread's while it reads a part, this object's otherwise.
  std::optional<JsonDocument::Reading> reading_;
  std::shared_ptr<Thread> thread_;  // none when no thread could start
  bool stopped_ = false;
  bool failed_ = false;  // the thread could not read a part: `finish` begins again
};

}  // namespace dv
