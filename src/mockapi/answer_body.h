// An external service's answer body as the proxy holds it, and the bound on
// what all answers in progress may hold together.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tevra::mockapi {

// What the answers of all external-service calls in progress may hold
// together, from the first byte received until the answer has been sent.
// Safe from any thread.
class AnswerBudget {
 public:
  explicit AnswerBudget(size_t limit) : limit_(limit) {}
  size_t limit() const { return limit_; }
  // Takes n bytes; false, taking nothing, when that would pass the limit.
  bool Take(size_t n);
  void Give(size_t n);

 private:
  const size_t limit_;
  std::mutex mu_;
  size_t held_ = 0;
};

// A body kept in the pieces it arrived in (up to kPieceSize bytes each) and
// sent from them. Joined into one string, a large answer would be held twice
// while it is copied, and a string that grows by doubling holds up to twice
// its size. Holds its bytes of the budget, if any, until destroyed.
class AnswerBody {
 public:
  static constexpr size_t kPieceSize = size_t{256} << 10;
  enum class Added { kOk, kTooLarge, kOverBudget };

  AnswerBody() = default;
  explicit AnswerBody(std::shared_ptr<AnswerBudget> budget) : budget_(std::move(budget)) {}
  AnswerBody(AnswerBody&& other) noexcept;
  AnswerBody& operator=(AnswerBody&& other) noexcept;
  ~AnswerBody();

  // Appends data, unless the body would then pass max bytes (kTooLarge) or
  // the budget has no room for it (kOverBudget); nothing is added then.
  Added Add(std::string_view data, size_t max);
  size_t size() const { return size_; }
  const std::vector<std::string>& pieces() const { return pieces_; }
  std::string Join() const;

 private:
  void Release();

  std::vector<std::string> pieces_;
  size_t size_ = 0;
  std::shared_ptr<AnswerBudget> budget_;
};

}  // namespace tevra::mockapi
