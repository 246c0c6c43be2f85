// The streams a command reads from and writes to: the process's standard streams (provided by
// the platform sources) or strings (for tests and for commands that run other commands).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dv {

// An operating-system handle: a file descriptor on POSIX, a HANDLE on Windows.
using NativeHandle = std::intptr_t;

class Input {
 public:
  virtual ~Input() = default;
  // Reads up to `n` bytes into `buf`: the count read, 0 at the end of the input, -1 on failure.
  virtual std::ptrdiff_t read(char* buf, std::size_t n) = 0;
  // The handle behind the stream when it is an OS stream.
  virtual std::optional<NativeHandle> handle() const { return std::nullopt; }
};

class Output {
 public:
  virtual ~Output() = default;
  // Writes all of `bytes`; false when the stream refused them.
  virtual bool write(std::string_view bytes) = 0;
  virtual std::optional<NativeHandle> handle() const { return std::nullopt; }
};

class StringInput : public Input {
 public:
  explicit StringInput(std::string data) : data_(std::move(data)) {}
  std::ptrdiff_t read(char* buf, std::size_t n) override {
    const std::size_t k = std::min(n, data_.size() - pos_);
    data_.copy(buf, k, pos_);
    pos_ += k;
    return static_cast<std::ptrdiff_t>(k);
  }

 private:
  std::string data_;
  std::size_t pos_ = 0;
};

class StringOutput : public Output {
 public:
  bool write(std::string_view bytes) override {
    Text.append(bytes);
    return true;
  }
  std::string Text;
};

// Writes `bytes` to `out`, or throws Failure with the message for a failed write.
void writeOut(Output& out, std::string_view bytes);

}  // namespace dv
