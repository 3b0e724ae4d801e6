// The Secret Service store against a keyring daemon that has stopped
// (SIGSTOP): the bus still takes calls for it and nothing ever answers.
// Every call must end at its own limit with the time-out reason, side by
// side with the others, and leave nothing behind.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <thread>
#include <vector>

#include "platform/secret_service/secret_service_store.hpp"
#include "testing/keyring_session.hpp"

namespace orlix::platform {

// gtest shows the message of a failure, not its bytes.
void PrintTo(const CredentialError& error, std::ostream* os) { *os << error.message; }

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(SecretServiceFrozenTest, EachCallEndsAtItsOwnLimitWhileTheDaemonIsStopped) {
  testing::KeyringSession session;
  constexpr auto kLimit = 1s;
  const auto store = make_secret_service_store({.call_limit = kLimit});
  const CredentialEntry kept = *credential_entry("com.orlix.desktop.test", "kept");
  const CredentialEntry fresh = *credential_entry("com.orlix.desktop.test", "fresh");
  ASSERT_TRUE(store->write(kept, "secret").has_value());
  session.freeze_keyring();

  // Reads, writes and removes at once: writes and removes are serialised,
  // so a call stuck behind another must still end at its own limit.
  const std::vector<std::function<CredentialError()>> calls = {
      [&] { return store->read(kept).error(); },           [&] { return store->read(fresh).error(); },
      [&] { return store->write(kept, "other").error(); }, [&] { return store->write(fresh, "new").error(); },
      [&] { return store->remove(kept).error(); },         [&] { return store->remove(fresh).error(); },
  };
  std::vector<CredentialError> errors(calls.size());
  std::vector<Clock::duration> took(calls.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    threads.emplace_back([&, i] {
      const auto start = Clock::now();
      errors[i] = calls[i]();
      took[i] = Clock::now() - start;
    });
  }
  for (auto& thread : threads) thread.join();
  for (std::size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(errors[i], keyring_timed_out()) << "call " << i;
    EXPECT_GE(took[i], kLimit - 50ms) << "call " << i << " gave up early";
    // Far below D-Bus's own 25 s and below two limits in a row.
    EXPECT_LT(took[i], 2 * kLimit) << "call " << i;
  }
  EXPECT_EQ(keyring_timed_out().message,
            "Couldn't access platform storage: the system keyring did not answer in time");

  // Nothing the timed-out calls began took effect, and the store recovers.
  session.thaw_keyring();
  EXPECT_EQ(store->read(kept), "secret");
  EXPECT_EQ(store->read(fresh).error(), no_entry_error());
}

}  // namespace
}  // namespace orlix::platform
