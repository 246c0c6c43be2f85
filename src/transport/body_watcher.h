// What an HTTP exchange tells of a reply's body while it arrives, for work that would rather not
// wait for its end.
#pragma once

#include <cstddef>
#include <string_view>

namespace dv {

// What an exchange tells, on its own thread, of a reply's body while it arrives.
class BodyWatcher {
 public:
  // The body will grow into the `room` bytes at `data`, pages that are yet to be made present
  // (see `prepareForWriting`): true when the watcher does that itself, off the exchange's thread.
  virtual bool makesRoom(char* data, std::size_t room) = 0;
  // The body has grown to `body`, in a buffer with room for `room` bytes. Its bytes stay where
  // they are, as they are, until `stop` is called.
  virtual void grew(std::string_view body, std::size_t room) = 0;
  // Returns once nothing looks at the body any more: before it would outgrow its buffer, and as
  // the exchange ends, whatever its outcome. `grew` is not called again.
  virtual void stop() = 0;

 protected:
  ~BodyWatcher() = default;
};

}  // namespace dv
