/*
 * Turns one line of JSON-RPC input into a Message and builds the reply lines. readMessage checks
 * encoding and JSON first, then the id, the version and the method, so that a fault found late can
 * carry the id read before it. Bad input comes back as a Fault message, which the server answers
 * with errorLine. resultLine and errorLine share the opening of a reply and end it with a line
 * feed.
 */
#include "mcp/protocol.h"

#include "base/json_decode.h"
#include "base/json_writer.h"
#include "base/utf8.h"

namespace dv {

namespace {

Message fault(RpcError code, Value id = Value()) {
  Message m;
  m.Type = Message::Kind::Fault;
  m.Error = code;
  m.Id = std::move(id);
  return m;
}

bool usableId(const Value& id) {
  return id.isString() || id.isNumber();
}

// Leaves the object open: the caller adds result or error and then closes it.
void beginReply(JsonWriter& w, const Value& id) {
  w.beginObject();
  w.member("jsonrpc", "2.0");
  w.key("id");
  w.value(id);
}

}  // namespace

Message readMessage(std::string_view line) {
  if (!isValidUtf8(line)) return fault(RpcError::Parse);
  Decoded d = decodeValue(line, kLenientRules);
  if (d.Result != Decoded::Status::Ok) return fault(RpcError::Parse);
  Value& v = d.Value;
  // A batch is refused as a whole: the protocol's revisions here have none.
  if (!v.isObject()) return fault(RpcError::InvalidRequest);

  const Value* id = v.find("id");
  // An id that is present but null, true or an object is refused, and the fault carries a null id.
  // Without an id, a line with a method is a notification.
  if (id != nullptr && !usableId(*id)) return fault(RpcError::InvalidRequest);
  Value theId = id != nullptr ? id->clone() : Value();
  const Value* version = v.find("jsonrpc");
  if (version == nullptr || !version->isString() || version->text() != "2.0") {
    return fault(RpcError::InvalidRequest, std::move(theId));
  }
  const Value* method = v.find("method");
  if (method == nullptr) {
    // {"jsonrpc":"2.0","id":1,"result":{}} is a reply; with no id, or neither member, a line
    // lacking a method is a fault.
    if (id != nullptr && (v.contains("result") || v.contains("error"))) {
      Message m;
      m.Type = Message::Kind::Response;
      m.Id = std::move(theId);
      return m;
    }
    return fault(RpcError::InvalidRequest, std::move(theId));
  }
  if (!method->isString()) return fault(RpcError::InvalidRequest, std::move(theId));

  Message m;
  m.Type = id != nullptr ? Message::Kind::Request : Message::Kind::Notification;
  m.Method = method->text();
  m.Params = Value::object();
  if (const Value* params = v.find("params")) {
    // An array gets InvalidParams, while null, a string or a number gets InvalidRequest.
    if (params->isArray()) return fault(RpcError::InvalidParams, std::move(theId));
    if (!params->isObject()) return fault(RpcError::InvalidRequest, std::move(theId));
    for (Value::Member& member : v.unorderedMembers()) {
      // Moving empties this part of v, which is not read afterwards; the method and id were copied
      // earlier.
      if (member.Key == "params") m.Params = std::move(member.Value);
    }
  }
  m.Id = std::move(theId);
  return m;
}

std::string resultLine(const Value& id, const Value& result) {
  std::string out;
  JsonWriter w(out, JsonWriter::Style::Compact);
  beginReply(w, id);
  w.key("result");
  w.value(result);
  w.endObject();
  out.push_back('\n');
  return out;
}

std::string errorLine(const Value& id, RpcError code, std::string_view message) {
  std::string out;
  JsonWriter w(out, JsonWriter::Style::Compact);
  beginReply(w, id);
  w.key("error");
  w.beginObject();
  w.key("code");
  w.integer(static_cast<std::int64_t>(code));
  w.member("message", message);
  w.endObject();
  w.endObject();
  out.push_back('\n');
  return out;
}

std::string_view errorText(RpcError code) {
  switch (code) {
    case RpcError::Parse:
      return "Parse error";
    case RpcError::InvalidRequest:
      return "Invalid Request";
    case RpcError::MethodNotFound:
      return "Method not found";
    case RpcError::InvalidParams:
      return "Invalid params";
  }
  return "Internal error";
}

}  // namespace dv
