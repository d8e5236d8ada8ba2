/*
 * Tests ConnectionBudget's split of a descriptor limit between the two servers, and
 * ConnectionRoster's choice of connections to close. FakeConn stands for a connection: it counts
 * CloseSoon calls and counts itself out through Remove when its last reference goes, as a real
 * connection must. RosterTest keeps every connection it adds in conns_, so a test decides when
 * each one ends and can check the roster's count at each point.
 */
#include "base/connection_room.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>
#include <vector>

namespace tevra {
namespace {

using Clock = ConnectionRoster::Clock;
using Need = ConnectionRoster::Need;
using std::chrono::hours;
using std::chrono::milliseconds;

TEST(ConnectionBudgetTest, BothServersTogetherLeaveRoomForEverythingElse) {
  struct Case {
    uint64_t limit;
    size_t open_now;
    uint64_t left_at_least;  // descriptors neither open nor connections
  };
  // Worked case {64, 20}: spare is 64, and 64 is not above 20 + 128, so room is (64 - 20) / 2 =
  // 22. The website gets 16 and the mock 5, and 20 + 16 + 5 + 22 = 63 ≤ 64.
  const Case cases[] = {
      {300, 20, 64},           // `ulimit -n 300`
      {256, 40, 64},           // more open at start
      {1024, 20, 128},         // a common soft limit
      {1 << 20, 30, 1 << 17},  // no limit
      {64, 20, 22},            // tight: half of what is left
      {100, 20, 40},
  };
  for (const Case& c : cases) {
    size_t website = ConnectionBudget(ConnectionShare::kWebsite, c.limit, c.open_now);
    size_t mock = ConnectionBudget(ConnectionShare::kMockApi, c.limit, c.open_now);
    EXPECT_LE(c.open_now + website + mock + c.left_at_least, c.limit) << c.limit;
    EXPECT_GT(website, mock) << c.limit;
    EXPECT_GE(mock, 5u) << c.limit;
  }
  // With less than nothing left, each still takes one at a time.
  EXPECT_EQ(ConnectionBudget(ConnectionShare::kWebsite, 16, 20), 1u);
  EXPECT_EQ(ConnectionBudget(ConnectionShare::kMockApi, 16, 20), 1u);
}

struct FakeConn : ConnectionRoster::Member {
  FakeConn(ConnectionRoster& r, int n) : roster(r), id(n) {}
  ~FakeConn() { roster.Remove(this); }
  void CloseSoon() override { ++closes; }
  ConnectionRoster& roster;
  int id;
  std::atomic<int> closes{0};
};

class RosterTest : public ::testing::Test {
 protected:
  ConnectionRoster& Roster(Clock::duration min_wait) {
    roster_.emplace(min_wait);
    return *roster_;
  }
  std::shared_ptr<FakeConn> Add(ConnectionRoster& roster) {
    auto conn = std::make_shared<FakeConn>(roster, static_cast<int>(conns_.size()));
    EXPECT_TRUE(roster.Add(conn));
    conns_.push_back(conn);
    return conn;
  }
  // Which connections were closed, in the order of the calls that took them.
  std::vector<int> TakeOneByOne(ConnectionRoster& roster, int times) {
    std::vector<int> taken;
    for (int i = 0; i < times; ++i) {
      // A call that took a connection returns zero. A nonzero result means nothing was taken, so
      // the loop stops. Each call takes one, so the newly closed id is appended in call order.
      if (roster.MakeRoom(Need::kBelowLimit, hours(1)) != Clock::duration::zero()) break;
      for (const auto& c : conns_) {
        if (c->closes > 0 && std::find(taken.begin(), taken.end(), c->id) == taken.end()) {
          taken.push_back(c->id);
        }
      }
    }
    return taken;
  }
  std::optional<ConnectionRoster> roster_;  // outlives the connections
  std::vector<std::shared_ptr<FakeConn>> conns_;
};

TEST_F(RosterTest, NeverAnsweredGoFirstThenKeptAliveLongestWaitingFirst) {
  ConnectionRoster& roster = Roster(milliseconds(0));
  auto kept_old = Add(roster);
  auto fresh_old = Add(roster);
  auto busy = Add(roster);
  auto fresh_new = Add(roster);
  auto kept_new = Add(roster);
  auto not_started = Add(roster);  // counted, never marked: busy
  kept_old->MarkWaiting(true);
  fresh_old->MarkWaiting(false);
  busy->MarkWaiting(false);
  ASSERT_TRUE(busy->MarkBusy());
  // The pause keeps the later waiters' timestamps strictly after the earlier ones, so the order by
  // waiting time is fixed.
  std::this_thread::sleep_for(milliseconds(2));
  fresh_new->MarkWaiting(false);
  kept_new->MarkWaiting(true);
  // Marked again while waiting: keeps the time it began.
  fresh_old->MarkWaiting(false);
  ASSERT_EQ(roster.Size(), 6u);

  // Ids 1 and 3 were never answered, so they go first, older first; then the kept-alive 0 and 4.
  // Busy 2 and never-marked 5 have a negative state and are skipped.
  EXPECT_EQ(TakeOneByOne(roster, 10), (std::vector<int>{1, 3, 0, 4}));
  EXPECT_EQ(roster.Size(), 2u);
  EXPECT_EQ(busy->closes, 0);
  EXPECT_EQ(not_started->closes, 0);
  // Nothing waits any more.
  EXPECT_EQ(roster.MakeRoom(Need::kBelowLimit, milliseconds(123)), milliseconds(123));

  // A taken connection stays taken: its request must not begin.
  EXPECT_FALSE(fresh_old->MarkBusy());
  // MarkWaiting only swaps in a time when the state is busy, so kTaken survives it.
  fresh_old->MarkWaiting(false);
  EXPECT_FALSE(fresh_old->MarkBusy());
  EXPECT_EQ(fresh_old->closes, 1);

  // Ending counts out only those not taken already.
  conns_.clear();
  kept_old.reset();
  fresh_old.reset();
  fresh_new.reset();
  kept_new.reset();
  EXPECT_EQ(roster.Size(), 2u);
  busy.reset();
  not_started.reset();
  EXPECT_EQ(roster.Size(), 0u);
}

TEST_F(RosterTest, FreshWaitersAreSparedUntilTheirMinimumWait) {
  ConnectionRoster& roster = Roster(hours(1));
  auto conn = Add(roster);
  conn->MarkWaiting(false);
  Clock::duration pause = roster.MakeRoom(Need::kBelowLimit, milliseconds(5));
  // With an hour's minimum wait, MakeRoom returns when the only waiter becomes takeable: its start
  // plus an hour minus now, just under an hour.
  EXPECT_GT(pause, hours(1) - std::chrono::minutes(1));
  EXPECT_LE(pause, hours(1));
  EXPECT_EQ(conn->closes, 0);
  EXPECT_TRUE(conn->MarkBusy());
}

TEST_F(RosterTest, OutOfDescriptorsTakesABatchAndRetriesLater) {
  ConnectionRoster& roster = Roster(milliseconds(0));
  for (int i = 0; i < 40; ++i) Add(roster)->MarkWaiting(false);
  // 40 waiters give want = max(1, 40 / 16) = 2, so two are closed and the accept is retried after
  // kRoomRetry.
  EXPECT_EQ(roster.MakeRoom(Need::kDescriptors, hours(1)), Clock::duration(kRoomRetry));
  EXPECT_EQ(roster.Size(), 40u - 40u / 16);
  int closed = 0;
  for (const auto& c : conns_) closed += c->closes;
  EXPECT_EQ(closed, 40 / 16);
}

TEST_F(RosterTest, CloseAllClosesEveryConnectionAndRefusesNewOnes) {
  ConnectionRoster& roster = Roster(kRoomMinWait);
  auto a = Add(roster);
  auto b = Add(roster);
  b->MarkWaiting(true);
  roster.CloseAll();
  EXPECT_EQ(a->closes, 1);
  EXPECT_EQ(b->closes, 1);
  auto late = std::make_shared<FakeConn>(roster, 99);
  EXPECT_FALSE(roster.Add(late));
  // late was never listed, so Remove erases nothing and the count keeps a and b.
  late.reset();
  EXPECT_EQ(roster.Size(), 2u);
}

// Connections turning busy and waiting on their own threads while another
// thread makes room: each is counted out exactly once, taken or ended.
TEST(RosterRaceTest, TakingAndBeginningRequestsCountEachConnectionOnce) {
  // A zero minimum wait makes each waiter takeable at once, so taking races with MarkBusy on every
  // step.
  ConnectionRoster roster(milliseconds(0));
  std::atomic<bool> stop{false};
  std::thread taker([&] {
    while (!stop) roster.MakeRoom(Need::kBelowLimit, milliseconds(0));
  });
  std::vector<std::thread> workers;
  std::atomic<int> served{0};
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        auto conn = std::make_shared<FakeConn>(roster, t * 1000 + i);
        ASSERT_TRUE(roster.Add(conn));
        for (int step = 0; step < 3; ++step) {
          conn->MarkWaiting(step > 0);
          // False means the taker counted it out. Otherwise its destructor does so at the end of
          // the iteration. A final size of 0 shows neither path counted twice.
          if (!conn->MarkBusy()) break;
          ++served;
        }
      }
    });
  }
  for (auto& w : workers) w.join();
  stop = true;
  taker.join();
  EXPECT_EQ(roster.Size(), 0u);
  EXPECT_GT(served, 0);
}

}  // namespace
}  // namespace tevra
