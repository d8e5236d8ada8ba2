#include "base/connection_room.h"

#include <algorithm>
#include <optional>
#include <tuple>
#include <vector>

namespace tevra {

size_t ConnectionBudget(ConnectionShare share, uint64_t limit, size_t open_now) {
  // Descriptors besides connections: a file for each website answer under
  // way and a folder while it is listed, a storage save (the file and its
  // folder), the watcher's scans, and the proxy's calls (up to 16 at once,
  // each a socket or two and libcurl's resolver pair). At the limits seen in
  // practice, 64 covers them; a large limit keeps an eighth.
  const uint64_t spare = std::max<uint64_t>(64, limit / 8);
  uint64_t room = 0;
  if (limit > open_now + 2 * spare) {
    room = limit - open_now - spare;
  } else if (limit > open_now) {
    room = (limit - open_now) / 2;  // a tight limit: half of what is left
  }
  // The website's connections stay open between requests (a browser keeps
  // up to six per page); the mock's end with their one answer. So the
  // website gets three quarters, the mock one. With a limit of 300 and 20
  // open: 162 and 54, which leaves the 64 spare.
  uint64_t part = share == ConnectionShare::kWebsite ? room * 3 / 4 : room / 4;
  return static_cast<size_t>(std::max<uint64_t>(part, 1));
}

void ConnectionRoster::Member::MarkWaiting(bool kept_alive) {
  kept_alive_.store(kept_alive, std::memory_order_relaxed);
  Clock::rep busy = kBusy;
  // Neither a connection that waits already nor one taken changes.
  waiting_since_.compare_exchange_strong(busy, Clock::now().time_since_epoch().count());
}

bool ConnectionRoster::Member::MarkBusy() {
  Clock::rep state = waiting_since_.load();
  while (state != kTaken) {
    if (waiting_since_.compare_exchange_weak(state, kBusy)) return true;
  }
  return false;
}

bool ConnectionRoster::Add(const std::shared_ptr<Member>& member) {
  std::lock_guard lock(mu_);
  if (closed_) return false;
  members_.emplace(member.get(), member);
  ++count_;
  return true;
}

void ConnectionRoster::Remove(const Member* member) {
  std::lock_guard lock(mu_);
  if (members_.erase(member) > 0 && member->waiting_since_.load() != Member::kTaken) --count_;
}

ConnectionRoster::Clock::duration ConnectionRoster::MakeRoom(Need need,
                                                             Clock::duration none_waiting) {
  struct Waiting {
    bool kept_alive;
    Clock::rep since;
    std::shared_ptr<Member> member;
  };
  // Declared before the lock: the last reference to a connection may go
  // with them, and its destructor takes the lock.
  std::vector<Waiting> waiting;
  std::vector<std::shared_ptr<Member>> taken;
  const Clock::time_point now = Clock::now();
  const Clock::rep latest = (now - min_wait_).time_since_epoch().count();
  std::optional<Clock::rep> first_since;
  {
    std::lock_guard lock(mu_);
    for (const auto& [ptr, weak] : members_) {
      // A member is alive while it is listed: its destructor waits for the
      // lock to take it out. Only one that may be taken is held, so that no
      // reference goes while the lock is held.
      Clock::rep since = ptr->waiting_since_.load();
      if (since < 0) continue;  // busy or taken
      if (since > latest) {
        if (!first_since || since < *first_since) first_since = since;
        continue;
      }
      if (auto member = weak.lock()) {
        waiting.push_back({ptr->kept_alive_.load(), since, std::move(member)});
      }
    }
    size_t want = need == Need::kBelowLimit ? 1 : std::max<size_t>(1, count_ / 16);
    auto order = [](const Waiting& a, const Waiting& b) {
      return std::tie(a.kept_alive, a.since) < std::tie(b.kept_alive, b.since);
    };
    // A few beyond those wanted, in case some began a request meanwhile.
    auto candidates =
        waiting.begin() + static_cast<std::ptrdiff_t>(std::min(waiting.size(), want + 8));
    std::partial_sort(waiting.begin(), candidates, waiting.end(), order);
    for (auto w = waiting.begin(); w != candidates && taken.size() < want; ++w) {
      // A request may have begun since it was looked at: then it stays.
      Clock::rep since = w->since;
      if (!w->member->waiting_since_.compare_exchange_strong(since, Member::kTaken)) continue;
      --count_;
      taken.push_back(std::move(w->member));
    }
  }
  for (const auto& member : taken) member->CloseSoon();
  if (!taken.empty()) {
    return need == Need::kBelowLimit ? Clock::duration::zero() : Clock::duration(kRoomRetry);
  }
  if (!first_since) return none_waiting;
  return Clock::time_point(Clock::duration(*first_since)) + min_wait_ - now;
}

void ConnectionRoster::CloseAll() {
  std::vector<std::shared_ptr<Member>> open;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    for (const auto& [ptr, weak] : members_) {
      if (auto member = weak.lock()) open.push_back(std::move(member));
    }
  }
  for (const auto& member : open) member->CloseSoon();
}

}  // namespace tevra
