/*
 * Implements the shared byte budget and the piecewise answer body. Add checks the body's own bound
 * first, then takes bytes from the budget, then copies them into pieces. A body keeps its budget
 * bytes until Release returns them; the destructor and move assignment both call Release, and a
 * move hands the bytes to the new owner.
 */
#include "mockapi/answer_body.h"

#include <algorithm>
#include <utility>

namespace tevra::mockapi {

bool AnswerBudget::Take(size_t n) {
  std::lock_guard lock(mu_);
  // Compared as room left rather than held_ + n, so a huge n cannot wrap; held_ never passes
  // limit_, so the subtraction cannot wrap either.
  if (n > limit_ - held_) return false;
  held_ += n;
  return true;
}

void AnswerBudget::Give(size_t n) {
  std::lock_guard lock(mu_);
  held_ -= std::min(n, held_);
}

AnswerBody::AnswerBody(AnswerBody&& other) noexcept
    : pieces_(std::move(other.pieces_)),
      size_(std::exchange(other.size_, 0)),
      budget_(std::move(other.budget_)) {}

AnswerBody& AnswerBody::operator=(AnswerBody&& other) noexcept {
  if (this != &other) {
    // This body's own share goes back before it adopts the other's.
    Release();
    pieces_ = std::move(other.pieces_);
    size_ = std::exchange(other.size_, 0);
    budget_ = std::move(other.budget_);
  }
  return *this;
}

AnswerBody::~AnswerBody() { Release(); }

void AnswerBody::Release() {
  if (budget_) budget_->Give(size_);
  pieces_.clear();
  size_ = 0;
}

AnswerBody::Added AnswerBody::Add(std::string_view data, size_t max) {
  // The room left is zero once size_ reaches max. For example, with max 8 and size_ 5, 4 bytes are
  // refused and 3 fit.
  if (data.size() > max - std::min(max, size_)) return Added::kTooLarge;
  if (budget_ && !budget_->Take(data.size())) return Added::kOverBudget;
  size_ += data.size();
  while (!data.empty()) {
    if (pieces_.empty() || pieces_.back().size() == kPieceSize) {
      pieces_.emplace_back();
      // Only the first piece grows as it fills: most answers are small.
      if (pieces_.size() > 1) pieces_.back().reserve(kPieceSize);
    }
    std::string& piece = pieces_.back();
    size_t n = std::min(data.size(), kPieceSize - piece.size());
    piece.append(data.substr(0, n));
    data.remove_prefix(n);
  }
  return Added::kOk;
}

std::string AnswerBody::Join() const {
  std::string text;
  text.reserve(size_);
  for (const std::string& piece : pieces_) text += piece;
  return text;
}

}  // namespace tevra::mockapi
