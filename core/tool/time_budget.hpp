#pragma once
// The 30-second budget of one tool check, measured in awake time so that a
// suspend in the middle does not refuse the tool. The start is noted when
// the budget is made; each expired() call is one time check. A cancel flag,
// when given, ends the budget early (the viewer leaves it false).
// One thread at a time; the clock may be shared.
//
// Usage:
//   ToolTimeBudget budget(base::system_clock());
//   for (auto piece : pieces) {
//     if (budget.expired()) return ToolError::Payload;
//     tokenizer.feed(piece);
//   }

#include <atomic>
#include <cstdint>

#include "core/base/clock.hpp"

namespace orlix::tool {

class ToolTimeBudget {
 public:
  static constexpr std::uint64_t kBudgetMs = 30'000;

  explicit ToolTimeBudget(base::Clock& clock, const std::atomic<bool>* cancel = nullptr)
      : clock_(clock), cancel_(cancel), start_ms_(clock.awake_ms()) {}

  // True once kBudgetMs or more have passed since the start, or the cancel
  // flag is set.
  bool expired() const {
    if (cancel_ != nullptr && cancel_->load(std::memory_order_relaxed)) return true;
    const std::uint64_t now = clock_.awake_ms();
    return now >= start_ms_ && now - start_ms_ >= kBudgetMs;
  }

 private:
  base::Clock& clock_;
  const std::atomic<bool>* cancel_;
  std::uint64_t start_ms_;
};

}  // namespace orlix::tool
