// The one failure type of the program.
//
// Every failure is a single human-readable message. It is thrown where the failure arises and
// travels up unchanged to the entry point, which writes it as the error envelope. Code catches a
// Failure only to replace its message, to branch on it, or at the entry point.
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace dv {

class Failure : public std::exception {
 public:
  explicit Failure(std::string message) : message_(std::move(message)) {}
  const std::string& message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

[[noreturn]] inline void fail(std::string message) {
  throw Failure(std::move(message));
}

}  // namespace dv
