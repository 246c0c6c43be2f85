// A program of the MCP tests started on pipes, spoken to one line at a time.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/json_decode.h"
#include "mcp/lines.h"
#include "sys/platform.h"

namespace dvtest {

class FileInput : public dv::Input {
 public:
  explicit FileInput(dv::File& file) : file_(file) {}
  std::ptrdiff_t read(char* buf, std::size_t n) override { return file_.read(buf, n); }

 private:
  dv::File& file_;
};

class LineChild {
 public:
  LineChild(const std::string& program, const std::vector<std::string>& args,
            const std::vector<std::pair<std::string, std::string>>& environment = {}) {
    started_ = process_.start(program, args, environment);
  }
  bool started() const { return started_; }
  bool send(const std::string& line) { return process_.Input.writeAll(line + "\n"); }
  bool sendRaw(const std::string& bytes) { return process_.Input.writeAll(bytes); }
  // The next line it writes; empty at the end of its output.
  std::string line() {
    std::string l;
    return lines_.next(l) == dv::LineReader::Event::Line ? l : std::string();
  }
  dv::Value lineValue() {
    const std::string l = line();
    dv::Decoded d = dv::decodeValue(l, dv::kLenientRules);
    EXPECT_EQ(d.Result, dv::Decoded::Status::Ok) << l;
    return std::move(d.Value);
  }
  // Closes its input and waits: its exit status.
  int finish() {
    process_.Input.close();
    return process_.wait();
  }

 private:
  dv::Process process_;
  bool started_ = false;
  FileInput output_{process_.Output};
  dv::LineReader lines_{output_};
};

}  // namespace dvtest
