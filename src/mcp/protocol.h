// JSON-RPC 2.0 as the protocol's stdio transport carries it: one message a line. `readMessage`
// tells what a line holds; the functions after it write the lines this server sends.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.h"

namespace dv {

// The error codes of JSON-RPC that this server answers with.
enum class RpcError : std::int32_t {
  Parse = -32700,           // not JSON, or not UTF-8
  InvalidRequest = -32600,  // not a request (a batch too), or a line longer than allowed
  MethodNotFound = -32601,
  InvalidParams = -32602,
};

struct Message {
  enum class Kind {
    Request,       // Id, Method, Params
    Notification,  // Method, Params
    Response,      // a reply to a request of ours; this server sends none, so it is dropped
    Fault,         // Error, with Id when the line had a usable one (else null)
  };
  Kind Type = Kind::Fault;
  Value Id;  // a string or a number as the client wrote it; null when it has none
  std::string Method;
  Value Params;  // an object (empty when the message had none)
  RpcError Error = RpcError::Parse;
};

// What one line of input holds. Never throws for any bytes.
Message readMessage(std::string_view line);

// A response line (with its line feed): the result, or the error with its code and message.
std::string resultLine(const Value& id, const Value& result);
std::string errorLine(const Value& id, RpcError code, std::string_view message);

// The protocol's short English text for an error code.
std::string_view errorText(RpcError code);

}  // namespace dv
