/*
 * Runs the server on two threads joined by a bounded queue. The reading thread parses lines,
 * answers simple requests itself, checks tool calls and queues them as jobs; the worker runs one
 * job at a time and sends its result. Queue, session and the state of the current job share one
 * mutex, and output has another because both threads write replies. At the end of input the reader
 * empties the queue, stops what may be stopped and joins the worker before returning.
 */
#include "mcp/server.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/build_config.h"
#include "base/json.h"
#include "mcp/lines.h"
#include "mcp/protocol.h"
#include "mcp/tools.h"

namespace dv {

namespace {

// With this many jobs waiting, the reading thread blocks in call until the worker takes one.
constexpr std::size_t kMaxQueued = 64;

constexpr std::string_view kInstructions =
    "dv 是鸥岭 Dravon 网站客户 API 的命令行客户端（CLI）。用 dv_search、dv_describe 查找接口，"
    "dv_read 调用只读接口。写操作（write）须经用户本人批准：dv_plan 生成计划，把 approve_command "
    "交给用户在其自己的终端运行；批准后用 dv_execute 以相同 parameters 执行，一次有效。本服务不能"
    "批准、登录或登出。";

// The kinds must match as well as the text, so a cancellation for the string "1" leaves the
// request with number 1 alone.
bool sameId(const Value& a, const Value& b) {
  return a.kind() == b.kind() && (a.isString() || a.isNumber()) && a.text() == b.text();
}

// An empty line would otherwise be answered with a parse error.
bool blank(std::string_view line) {
  return line.find_first_not_of(" \t") == std::string_view::npos;
}

struct Job {
  Value Id;
  std::shared_ptr<const ToolSession> Session;  // kept alive while the call runs
  // Declared after Session so that it is destroyed first: the call holds a reference into the
  // session.
  std::unique_ptr<ToolCall> Call;
};

class Server {
 public:
  // This session serves tool calls that arrive before initialize; an empty client name falls back
  // to "mcp-client" unless the environment names a caller.
  Server(Input& in, Output& out) : lines_(in), out_(out) {
    session_ = std::make_shared<const ToolSession>(toolSession(""));
  }

  int run() {
    std::thread worker([this] { work(); });
    std::string line;
    for (;;) {
      const LineReader::Event e = lines_.next(line);
      if (e == LineReader::Event::End) break;
      if (e == LineReader::Event::TooLong) {
        // The line was discarded unread, so its id is unknown and the reply carries null.
        send(errorLine(Value(), RpcError::InvalidRequest,
                       "Invalid Request: line longer than 1 MiB"));
        continue;
      }
      if (!blank(line)) handle(readMessage(line));
    }
    {
      // Queued jobs are dropped without a reply, a waiting dv_execute included. One that is
      // already running is not cancelled: the worker finishes it, sends its result, finds the
      // queue empty and returns.
      std::unique_lock<std::mutex> hold(lock_);
      queue_.clear();
      if (current_ != nullptr && current_->Call->cancellable()) {
        dropCurrent_ = true;
        current_->Call->cancel();
      }
      // Set under the lock so that the worker cannot miss it between testing its condition and
      // going to sleep.
      stopping_ = true;
    }
    changed_.notify_all();
    worker.join();
    return 0;
  }

 private:
  void send(const std::string& text) {
    std::lock_guard<std::mutex> hold(outLock_);
    out_.write(text);
  }

  void handle(Message m) {
    switch (m.Type) {
      case Message::Kind::Fault:
        send(errorLine(m.Id, m.Error, errorText(m.Error)));
        return;
      case Message::Kind::Response:
        return;
      case Message::Kind::Notification:
        if (m.Method == "notifications/cancelled") cancel(m.Params);
        return;
      case Message::Kind::Request:
        break;
    }
    if (m.Method == "initialize") {
      send(resultLine(m.Id, initialize(m.Params)));
    } else if (m.Method == "ping") {
      send(resultLine(m.Id, Value::object()));
    } else if (m.Method == "tools/list") {
      send(resultLine(m.Id, toolList()));
    } else if (m.Method == "tools/call") {
      call(std::move(m));
    } else {
      send(errorLine(m.Id, RpcError::MethodNotFound, errorText(RpcError::MethodNotFound)));
    }
  }

  // A known revision is echoed and anything else gets the newest: "2025-06-18" returns itself,
  // "2024-01-01" returns "2025-11-25".
  Value initialize(const Value& params) {
    std::string revision = kRevisions[1];
    if (const Value* asked = params.find("protocolVersion");
        asked != nullptr && asked->isString()) {
      for (const char* r : kRevisions) {
        if (asked->text() == r) revision = r;
      }
    }
    std::string clientName;
    if (const Value* info = params.find("clientInfo"); info != nullptr && info->isObject()) {
      if (const Value* name = info->find("name"); name != nullptr && name->isString()) {
        clientName = name->text();
      }
    }
    {
      std::lock_guard<std::mutex> hold(lock_);
      // Replaced, not modified: jobs already made keep the old session through their own pointer.
      session_ = std::make_shared<const ToolSession>(toolSession(clientName));
    }
    Value capabilities = Value::object();
    capabilities.set("tools", Value::object());
    Value serverInfo = Value::object();
    serverInfo.set("name", text("dv-mcp"));
    serverInfo.set("version", text(kVersion));
    Value result = Value::object();
    result.set("capabilities", std::move(capabilities));
    result.set("instructions", text(kInstructions));
    result.set("protocolVersion", Value::string(revision));
    result.set("serverInfo", std::move(serverInfo));
    return result;
  }

  // Arguments are checked here, on the reading thread, so a bad call is answered at once and takes
  // no place in the queue.
  void call(Message m) {
    const Value* name = m.Params.find("name");
    if (name == nullptr || !name->isString()) {
      send(errorLine(m.Id, RpcError::InvalidParams, "Invalid params: missing tool name"));
      return;
    }
    auto job = std::make_unique<Job>();
    {
      std::lock_guard<std::mutex> hold(lock_);
      job->Session = session_;
    }
    try {
      job->Call =
          std::make_unique<ToolCall>(*job->Session, name->text(), m.Params.find("arguments"));
    } catch (const InvalidCall& e) {
      send(errorLine(m.Id, RpcError::InvalidParams, "Invalid params: " + e.Text));
      return;
    }
    // Moved after the error replies above, which still need the id.
    job->Id = std::move(m.Id);
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [this] { return queue_.size() < kMaxQueued; });
    queue_.push_back(std::move(job));
    changed_.notify_all();
  }

  void cancel(const Value& params) {
    const Value* id = params.find("requestId");
    if (id == nullptr) return;
    std::lock_guard<std::mutex> hold(lock_);
    for (auto it = queue_.begin(); it != queue_.end(); ++it) {
      if (sameId((*it)->Id, *id)) {
        // A queued dv_execute stays in the queue and will run. The loop must end after the erase,
        // which invalidates the iterator.
        if ((*it)->Call->cancellable()) queue_.erase(it);
        changed_.notify_all();
        return;
      }
    }
    if (current_ != nullptr && sameId(current_->Id, *id) && current_->Call->cancellable()) {
      dropCurrent_ = true;
      // Takes the call's own lock while lock_ is held; the call must therefore not reach back for
      // lock_.
      current_->Call->cancel();
    }
  }

  void work() {
    for (;;) {
      std::unique_ptr<Job> job;
      {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait(hold, [this] { return stopping_ || !queue_.empty(); });
        // An empty queue here means stopping_ is set, as the wait ends for no other reason.
        if (queue_.empty()) return;
        job = std::move(queue_.front());
        queue_.pop_front();
        // A borrowed pointer: the job belongs to this thread, and the pointer is cleared under the
        // lock before the job is destroyed.
        current_ = job.get();
        dropCurrent_ = false;
        changed_.notify_all();
      }
      // Runs without the lock, so that the reading thread can queue and cancel meanwhile.
      Value result = job->Call->run();
      bool drop;
      {
        std::lock_guard<std::mutex> hold(lock_);
        // Read together with clearing current_: a cancellation that comes later finds no current
        // job, and the reply goes out.
        drop = dropCurrent_;
        current_ = nullptr;
      }
      // A cancelled call gets no reply.
      if (!drop) send(resultLine(job->Id, result));
    }
  }

  LineReader lines_;
  Output& out_;
  std::mutex outLock_;  // one line at a time on the output

  std::mutex lock_;  // everything below
  std::condition_variable changed_;
  std::shared_ptr<const ToolSession> session_;
  std::deque<std::unique_ptr<Job>> queue_;
  Job* current_ = nullptr;
  bool dropCurrent_ = false;
  bool stopping_ = false;
};

}  // namespace

int serve(Input& in, Output& out) {
  Server server(in, out);
  return server.run();
}

}  // namespace dv
