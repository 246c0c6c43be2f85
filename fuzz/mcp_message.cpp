// The lines dv-mcp reads, any bytes at all, handed over in reads of a size the first byte picks:
// every line is at most the limit and holds no line feed, every line reads as one kind of
// message without throwing, and a reply to it is one line of JSON that names its request's id.
#include "base/json_decode.h"
#include "fuzz_support.h"
#include "mcp/lines.h"
#include "mcp/protocol.h"

namespace {

// An input that hands out at most `step` bytes a read.
class Steps : public dv::Input {
 public:
  Steps(std::string_view data, std::size_t step) : data_(data), step_(step) {}
  std::ptrdiff_t read(char* buf, std::size_t n) override {
    const std::size_t k = std::min({n, step_, data_.size()});
    data_.copy(buf, k);
    data_.remove_prefix(k);
    return static_cast<std::ptrdiff_t>(k);
  }

 private:
  std::string_view data_;
  std::size_t step_;
};

void replyIsOneLine(const std::string& reply, const dv::Value& id) {
  DVFUZZ_REQUIRE(!reply.empty() && reply.back() == '\n');
  DVFUZZ_REQUIRE(reply.find('\n') == reply.size() - 1);
  const dv::Decoded d = dv::decodeValue(reply, dv::kStrictRules);
  DVFUZZ_REQUIRE(d.Result == dv::Decoded::Status::Ok && d.Value.isObject());
  const dv::Value* written = d.Value.find("id");
  DVFUZZ_REQUIRE(written != nullptr && written->kind() == id.kind());
  if (id.isString() || id.isNumber()) DVFUZZ_REQUIRE(written->text() == id.text());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  Steps in(dvfuzz::text(data + 1, size - 1), 1 + data[0] * 97u);
  dv::LineReader reader(in);
  std::string line;
  for (dv::LineReader::Event e; (e = reader.next(line)) != dv::LineReader::Event::End;) {
    if (e == dv::LineReader::Event::TooLong) continue;
    DVFUZZ_REQUIRE(line.size() <= dv::LineReader::kMaxLine);
    DVFUZZ_REQUIRE(line.find('\n') == std::string::npos);
    const dv::Message m = dv::readMessage(line);
    switch (m.Type) {
      case dv::Message::Kind::Request:
        DVFUZZ_REQUIRE(m.Params.isObject());
        replyIsOneLine(dv::resultLine(m.Id, m.Params), m.Id);
        break;
      case dv::Message::Kind::Notification:
        DVFUZZ_REQUIRE(m.Id.isNull() && m.Params.isObject());
        break;
      case dv::Message::Kind::Response:
        break;
      case dv::Message::Kind::Fault:
        replyIsOneLine(dv::errorLine(m.Id, m.Error, dv::errorText(m.Error)), m.Id);
        break;
    }
  }
  return 0;
}
