// How many connections each server of `tevra serve` may hold, and which of
// them to close when a new client needs the room. The website server and the
// mock API run in one process and share its descriptor limit: each keeps its
// connections below a share of it, so that a flood of connections to one
// leaves descriptors for the other, and makes room for a client waiting to be
// accepted by closing the connection that has waited longest without a
// request under way (idle, or its header not complete).
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace tevra {

// The servers that share the descriptor limit.
enum class ConnectionShare { kWebsite, kMockApi };

// Connections `share` may hold at once (1 at least), given the soft
// descriptor limit and how many descriptors are open already (for this
// process: os::CurrentDescriptorUse).
size_t ConnectionBudget(ConnectionShare share, uint64_t limit, size_t open_now);

// A connection waits this long at least before it may be closed to make
// room: its client has just connected or just had an answer, and the next
// request may be on its way.
inline constexpr std::chrono::milliseconds kRoomMinWait{20};
// After closing connections because descriptors ran out, accepting is tried
// again this much later, once they are closed.
inline constexpr std::chrono::milliseconds kRoomRetry{10};

// The connections a server holds: their count, and which may be closed to
// make room. Safe from any thread.
class ConnectionRoster {
 public:
  using Clock = std::chrono::steady_clock;

  // One connection as the roster sees it. The server marks it waiting or
  // busy on the connection's own thread; the roster reads that from the
  // thread that accepts.
  class Member {
   public:
    // From now on the connection waits: for a request (a fresh one, or the
    // next on a connection `kept_alive` after an answer), or for the rest of
    // an unfinished header. It may be closed to make room. A connection that
    // waits already keeps the time it began.
    void MarkWaiting(bool kept_alive);
    // A request is under way. False when the roster has already taken this
    // connection to make room: the server then closes it without answering.
    bool MarkBusy();
    // Closes the connection on its own thread. Called from any thread, once
    // the roster took the connection to make room, or by CloseAll.
    virtual void CloseSoon() = 0;

   protected:
    Member() = default;
    ~Member() = default;

   private:
    friend class ConnectionRoster;
    static constexpr Clock::rep kBusy = -1;
    static constexpr Clock::rep kTaken = -2;
    // Since when it waits (ticks of Clock), or kBusy, or kTaken.
    std::atomic<Clock::rep> waiting_since_{kBusy};
    std::atomic<bool> kept_alive_{false};
  };

  explicit ConnectionRoster(Clock::duration min_wait = kRoomMinWait) : min_wait_(min_wait) {}

  // Counts a connection in (busy until it is marked waiting). False once
  // CloseAll has run: the server closes the connection then.
  bool Add(const std::shared_ptr<Member>& member);
  // Counts a connection out as it ends: its destructor must call this, since
  // the roster reads a listed connection's state until then. One taken to
  // make room is out already.
  void Remove(const Member* member);
  // Connections counted in and not out.
  size_t Size() const { return count_.load(std::memory_order_relaxed); }

  // Why a client cannot be accepted now.
  enum class Need {
    kBelowLimit,   // the server holds as many connections as it may
    kDescriptors,  // an accept failed: the process ran out of descriptors
  };
  // Makes room for a client waiting to be accepted by taking connections
  // that have waited for min_wait at least: those that never had an answer
  // before kept-alive ones, each group longest waiting first. A taken
  // connection is counted out at once and gets CloseSoon. Returns how long
  // to wait before accepting: at the limit one is taken and the client is
  // accepted at once (zero); out of descriptors one in sixteen (one at
  // least) is taken and the accept tried again after kRoomRetry. When none
  // may be taken yet, until the first may be; `none_waiting` when none waits.
  Clock::duration MakeRoom(Need need, Clock::duration none_waiting);

  // Closes every connection counted (CloseSoon); none is added afterwards.
  void CloseAll();

 private:
  const Clock::duration min_wait_;
  mutable std::mutex mu_;
  bool closed_ = false;
  std::unordered_map<const Member*, std::weak_ptr<Member>> members_;
  std::atomic<size_t> count_{0};  // changed under mu_
};

}  // namespace tevra
