#include "mcp/lines.h"

namespace dv {

namespace {

constexpr std::size_t kChunk = 64 * 1024;

}  // namespace

LineReader::Event LineReader::next(std::string& line) {
  for (;;) {
    const std::size_t feed = pending_.find('\n', scanned_);
    if (feed != std::string::npos) {
      const std::size_t end = feed > 0 && pending_[feed - 1] == '\r' ? feed - 1 : feed;
      const bool tooLong = skipping_ || end > kMaxLine;
      if (!tooLong) line.assign(pending_, 0, end);
      pending_.erase(0, feed + 1);
      scanned_ = 0;
      skipping_ = false;
      if (tooLong) return Event::TooLong;
      return Event::Line;
    }
    scanned_ = pending_.size();
    // (A line of the most bytes may still be followed by its carriage return.)
    if (skipping_ || pending_.size() > kMaxLine + 1) {
      // Too long already: what has come of it goes, and so does the rest until its line feed.
      skipping_ = true;
      pending_.clear();
      scanned_ = 0;
    }
    if (ended_) {
      if (skipping_) {
        skipping_ = false;
        return Event::TooLong;
      }
      if (pending_.empty()) return Event::End;
      line.swap(pending_);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      pending_.clear();
      scanned_ = 0;
      return line.size() > kMaxLine ? Event::TooLong : Event::Line;
    }
    const std::size_t had = pending_.size();
    pending_.resize(had + kChunk);
    const std::ptrdiff_t n = in_.read(pending_.data() + had, kChunk);
    pending_.resize(had + (n > 0 ? static_cast<std::size_t>(n) : 0));
    if (n <= 0) ended_ = true;
  }
}

}  // namespace dv
