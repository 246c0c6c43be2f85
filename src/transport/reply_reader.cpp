#include "transport/reply_reader.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "sys/platform.h"

namespace dv {

namespace {

// The shortest announced body read on the thread.
constexpr std::size_t kThreadFrom = 256 * 1024;
// The most that the thread reads at a time: once the body has ended, the exchange's thread waits
// for the part being read before it reads the rest itself, and a long part kept it waiting while
// the thread, which had fallen behind, read at a slower pace than it would.
constexpr std::size_t kLongestPart = 64 * 1024;

}  // namespace

struct ReplyReader::Thread {
  std::mutex Lock;
  std::condition_variable Changed;
  // Guarded by `Lock`. The thread takes parts of what has arrived and reads them with `Reading`,
  // which it touches only while it reads a part (not `Waiting`).
  JsonDocument::Reading* Reading = nullptr;
  char* Room = nullptr;  // pages for the body to be made present first
  std::size_t RoomSize = 0;
  std::string_view Arrived;
  std::size_t Taken = 0;
  // How much more must have arrived before the thread, once it has caught up, is woken to read
  // on: a sixteenth of the body, never less than a few of the network library's reads, so that
  // neither side spends its time waking the other. What arrives after its last part is read by
  // `finish`.
  std::size_t WakeEvery = 0;
  bool Started = false;
  bool Waiting = false;
  bool Stopping = false;  // the thread is to take no more, and ends
  bool Failed = false;    // a part could not be read (out of memory): `finish` begins again

  bool partReady() const {
    return Room != nullptr || (Reading != nullptr && Arrived.size() >= Taken + WakeEvery);
  }

  void run() {
    std::unique_lock lock(Lock);
    Started = true;
    for (;;) {
      // It reads on while more has arrived than it has taken, and once it has caught up waits
      // until a part's worth has.
      const bool readOn = Reading != nullptr && Taken != 0 && Arrived.size() > Taken;
      if (!readOn || Stopping) {
        Waiting = true;
        Changed.notify_all();
        Changed.wait(lock, [this] { return Stopping || partReady(); });
        if (Stopping) return;
        Waiting = false;
      }
      if (Room != nullptr) {
        char* const room = std::exchange(Room, nullptr);
        lock.unlock();
        prepareForWriting(room, RoomSize);
        lock.lock();
        continue;
      }
      const std::string_view part = Arrived.substr(0, Taken + kLongestPart);
      Taken = part.size();
      lock.unlock();
      bool failed = false;
      try {
        Reading->read(part);
      } catch (...) {
        failed = true;
      }
      lock.lock();
      if (failed) {
        Failed = Stopping = Waiting = true;
        Changed.notify_all();
        return;
      }
    }
  }
};

ReplyReader::ReplyReader(const DecodeRules& rules) : rules_(rules) {
  try {
    auto shared = std::make_shared<Thread>();
    // Detached: once it waits, the thread touches nothing but what it shares, and it ends as soon
    // as it is told to, without this waiting for it.
    std::thread([shared] { shared->run(); }).detach();
    thread_ = std::move(shared);
  } catch (...) {
    // No thread: the body is read once it has ended.
  }
}

ReplyReader::~ReplyReader() {
  stop();
}

bool ReplyReader::makesRoom(char* data, std::size_t room) {
  if (stopped_ || thread_ == nullptr) return false;
  if (room < kThreadFrom) {
    stop();
    return false;
  }
  try {
    reading_.emplace(rules_, room);
  } catch (...) {
    stop();
    return false;
  }
  std::lock_guard lock(thread_->Lock);
  thread_->Reading = &*reading_;
  thread_->WakeEvery = std::max<std::size_t>(64 * 1024, room / 16);
  thread_->Room = data;
  thread_->RoomSize = room;
  thread_->Changed.notify_all();
  return true;
}

void ReplyReader::grew(std::string_view body, std::size_t) {
  if (stopped_ || thread_ == nullptr || !reading_) return;
  std::lock_guard lock(thread_->Lock);
  thread_->Arrived = body;
  if (thread_->Waiting && thread_->partReady()) thread_->Changed.notify_all();
}

void ReplyReader::stop() {
  stopped_ = true;
  if (thread_ == nullptr) return;
  std::unique_lock lock(thread_->Lock);
  thread_->Stopping = true;
  thread_->Changed.notify_all();
  // Only a thread that reads a part is waited for; one that has not begun ends before it takes
  // any.
  thread_->Changed.wait(lock, [this] { return thread_->Waiting || !thread_->Started; });
  failed_ = thread_->Failed;
}

Decoded::Status ReplyReader::finish(std::string body, JsonDocument& into) {
  stop();
  if (!reading_ || failed_) reading_.emplace(rules_, body.size());
  return reading_->finish(std::move(body), into);
}

}  // namespace dv
