// The lines of the protocol's input: one message a line, each at most 1 MiB. A longer line is
// passed over to its newline as it arrives and reported, never held whole.
#pragma once

#include <cstddef>
#include <string>

#include "base/streams.h"

namespace dv {

class LineReader {
 public:
  static constexpr std::size_t kMaxLine = std::size_t{1} << 20;

  explicit LineReader(Input& in) : in_(in) {}

  enum class Event { Line, TooLong, End };
  // The next line into `line`, without its line feed and a carriage return before it (Line); a
  // line longer than kMaxLine bytes, now passed over (TooLong); or the end of the input, which
  // a failed read also is (End). A last line without a line feed is a line.
  Event next(std::string& line);

 private:
  Input& in_;
  std::string pending_;      // read, not yet handed out; never much more than kMaxLine
  std::size_t scanned_ = 0;  // bytes of `pending_` known to hold no line feed
  bool skipping_ = false;    // inside a line that is too long
  bool ended_ = false;
};

}  // namespace dv
