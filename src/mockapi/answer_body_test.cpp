/*
 * Tests AnswerBody in three ways. Bytes fed in several step patterns must come back whole, in
 * pieces no larger than kPieceSize and with little spare capacity. The per-body bound must refuse
 * an add without keeping any part of it. Bodies sharing one AnswerBudget must hold their bytes
 * until they are destroyed or overwritten by move assignment.
 */
#include "mockapi/answer_body.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace tevra::mockapi {
namespace {

constexpr size_t kPiece = AnswerBody::kPieceSize;

std::string Pattern(size_t n) {
  std::string s(n, '\0');
  // The period 23 does not divide the piece size, so a misplaced or repeated piece changes the
  // joined text.
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 23);
  return s;
}

TEST(AnswerBodyTest, HoldsWhatArrivedWithoutGrowingBeyondIt) {
  // The sizes in which the bytes arrive: libcurl's usual 16 KiB, single
  // bytes, and pieces that cross the piece boundary.
  const std::vector<size_t> steps[] = {
      {16384}, {1}, {kPiece - 1, 2, kPiece}, {3 * kPiece + 7}, {100, kPiece, kPiece - 100, 1},
  };
  for (const auto& step : steps) {
    // Five full pieces plus 123 bytes, so the last piece is only partly filled.
    const std::string text = Pattern(5 * kPiece + 123);
    AnswerBody body;
    for (size_t at = 0, i = 0; at < text.size(); ++i) {
      // Steps repeat through the list, and the last add is cut down to what remains.
      size_t n = std::min(step[i % step.size()], text.size() - at);
      ASSERT_EQ(body.Add(std::string_view(text).substr(at, n), text.size()),
                AnswerBody::Added::kOk);
      at += n;
    }
    EXPECT_EQ(body.size(), text.size());
    EXPECT_EQ(body.Join(), text);
    size_t held = 0;
    for (const std::string& piece : body.pieces()) {
      EXPECT_LE(piece.size(), kPiece);
      // Capacity rather than size, so room reserved but not filled counts too.
      held += piece.capacity();
    }
    // At most the first piece's growth beyond what arrived.
    EXPECT_LE(held, text.size() + 2 * kPiece) << step.size();
  }
}

TEST(AnswerBodyTest, RefusesBeyondItsBound) {
  AnswerBody body;
  EXPECT_EQ(body.Add("12345", 8), AnswerBody::Added::kOk);
  // 5 + 4 = 9 passes 8. The refused add leaves the size at 5, so the next 3 bytes fit exactly.
  EXPECT_EQ(body.Add("6789", 8), AnswerBody::Added::kTooLarge);
  EXPECT_EQ(body.Add("678", 8), AnswerBody::Added::kOk);
  EXPECT_EQ(body.Add("9", 8), AnswerBody::Added::kTooLarge);
  EXPECT_EQ(body.Join(), "12345678");
}

TEST(AnswerBodyTest, SharesTheBudgetUntilDestroyed) {
  auto budget = std::make_shared<AnswerBudget>(10);
  AnswerBody first(budget);
  EXPECT_EQ(first.Add("123456", 100), AnswerBody::Added::kOk);
  {
    AnswerBody second(budget);
    // first holds 6 of 10 bytes, so 5 more do not fit but 4 do.
    EXPECT_EQ(second.Add("12345", 100), AnswerBody::Added::kOverBudget);
    EXPECT_EQ(second.size(), 0u);
    EXPECT_EQ(second.Add("1234", 100), AnswerBody::Added::kOk);
    // The budget is now full at 6 + 4 = 10.
    EXPECT_EQ(AnswerBody(budget).Add("1", 100), AnswerBody::Added::kOverBudget);
  }
  // second is gone: its 4 bytes are free again; a moved body keeps its share.
  AnswerBody moved = std::move(first);
  // Each temporary gives its bytes back at the end of its statement, so here only the moved 6 are
  // held.
  EXPECT_EQ(AnswerBody(budget).Add("12345", 100), AnswerBody::Added::kOverBudget);
  EXPECT_EQ(AnswerBody(budget).Add("1234", 100), AnswerBody::Added::kOk);
  // Move assignment releases the 6 bytes, leaving the budget empty: 10 bytes fit and 11 do not.
  moved = AnswerBody();
  EXPECT_EQ(AnswerBody(budget).Add("1234567890", 100), AnswerBody::Added::kOk);
  EXPECT_EQ(AnswerBody(budget).Add("12345678901", 100), AnswerBody::Added::kOverBudget);
}

}  // namespace
}  // namespace tevra::mockapi
