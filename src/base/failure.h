// The one failure type of the program.
//
// Every failure is a single human-readable message and a kind. It is thrown where the failure
// arises and travels up unchanged to the entry point, which writes its message as the error
// envelope. Code catches a Failure only to replace its message, to branch on its kind, or at the
// entry point; it never branches on the message, which may be reworded.
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace dv {

// What a failure is, for a caller that handles some failures in its own way. Most failures are
// only reported and are General; a kind of its own is given where some caller tells it apart.
enum class FailureKind : unsigned char {
  General,
  Unverifiable,  // a private file's owner and permissions could not be read
  NotOwned,      // a private file of another owner, or with an access rule not known to be theirs
  TooOpen,       // a private file that others may use
  Unsealable,    // data the user's sealing facility would not seal or unseal
};

class Failure : public std::exception {
 public:
  explicit Failure(std::string message, FailureKind kind = FailureKind::General)
      : message_(std::move(message)), kind_(kind) {}
  const std::string& message() const noexcept { return message_; }
  FailureKind kind() const noexcept { return kind_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
  FailureKind kind_;
};

[[noreturn]] inline void fail(std::string message, FailureKind kind = FailureKind::General) {
  throw Failure(std::move(message), kind);
}

}  // namespace dv
