/*
 * Covers two layers: the shared credential helpers, with their limits and exact message texts, and
 * the in-memory store built on them. The store tests set a fault, hook or stall, make a call, then
 * look at the stored value through secret(), which is not affected by them. The stall test needs a
 * second thread, because the call under test blocks until the main thread releases it.
 */
#include "platform/memory_credential_store.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace orlix::platform {
namespace {

TEST(CredentialStoreTest, EntriesAndTheirLimits) {
  const auto entry = credential_entry("com.orlix.desktop.services.v1", "device-grant");
  ASSERT_TRUE(entry.has_value());
  // The target is the user, a dot, then the service.
  EXPECT_EQ(entry->target, "device-grant.com.orlix.desktop.services.v1");
  EXPECT_TRUE(credential_entry("s", std::string(513, 'a')).has_value());
  EXPECT_EQ(credential_entry("s", std::string(514, 'a')).error(),
            (CredentialError{CredentialErrorKind::too_long,
                             "Value of 'user' is longer than the platform limit of 513 chars"}));
  // The service alone is just at the limit, but the limit applies to the joined target: 1 + 1 +
  // 32767 = 32769.
  EXPECT_EQ(credential_entry(std::string(32767, 's'), "a").error().message,
            "Value of 'target' is longer than the platform limit of 32767 chars");
}

TEST(CredentialStoreTest, MessagesOfEachKind) {
  EXPECT_EQ(platform_failure("org.freedesktop.DBus.Error.NoReply").message,
            "Platform failure: org.freedesktop.DBus.Error.NoReply");
  EXPECT_EQ(no_entry_error().message, "No matching credential found");
  EXPECT_EQ(bad_encoding_error().message, "Password data is not valid UTF-8");
  EXPECT_EQ(invalid_value_error("target", "cannot be empty").message, "Value of 'target' is invalid: cannot be empty");
  EXPECT_EQ(no_store_error().message, "No default store has been set, so cannot search or create entries");
  // The keyring's troubles: one kind, three reasons of their own.
  EXPECT_EQ(keyring_not_available().message,
            "Couldn't access platform storage: the system keyring is not available");
  EXPECT_EQ(keyring_locked().message, "Couldn't access platform storage: the system keyring is locked");
  EXPECT_EQ(keyring_timed_out().message,
            "Couldn't access platform storage: the system keyring did not answer in time");
  for (const auto& trouble : {keyring_not_available(), keyring_locked(), keyring_timed_out()})
    EXPECT_EQ(trouble.kind, CredentialErrorKind::storage_not_accessible);
}

TEST(CredentialStoreTest, SecretLimitInUtf16Units) {
  EXPECT_TRUE(check_secret(std::string(1280, 'a')).has_value());
  EXPECT_EQ(check_secret(std::string(1281, 'a')).error().kind, CredentialErrorKind::too_long);
  // 640 astral characters are 1,280 units; one more BMP character is over.
  std::string astral;
  // Each character is four bytes but two UTF-16 units, so 2,560 bytes still pass. A limit counted
  // in bytes would refuse them.
  for (int i = 0; i < 640; ++i) astral += "\xF0\x9F\x98\x80";
  EXPECT_TRUE(check_secret(astral).has_value());
  EXPECT_FALSE(check_secret(astral + "a").has_value());
  // A lead byte without its continuation byte is not valid UTF-8, which is reported as an encoding
  // error rather than a length.
  EXPECT_EQ(check_secret("\xC3").error(), bad_encoding_error());
}

TEST(MemoryCredentialStoreTest, BehavesLikeTheSystemStoreAndFailsOnRequest) {
  MemoryCredentialStore store;
  const CredentialEntry entry = *credential_entry("svc", "acct");
  EXPECT_EQ(store.read(entry).error(), no_entry_error());
  EXPECT_EQ(store.remove(entry).error(), no_entry_error());
  // The explicit length keeps the NUL inside the secret; a plain literal would stop at "a".
  ASSERT_TRUE(store.write(entry, std::string("a\0b", 3)).has_value());
  EXPECT_EQ(store.read(entry), std::string("a\0b", 3));
  EXPECT_EQ(store.write(entry, std::string(1281, 'x')).error().kind, CredentialErrorKind::too_long);
  store.fail(CredentialOp::read, keyring_locked());
  EXPECT_EQ(store.read(entry).error().message, "Couldn't access platform storage: the system keyring is locked");
  // The refused write and the failing read have both left the first secret in place.
  EXPECT_EQ(store.secret(entry), std::string("a\0b", 3));
  store.before(CredentialOp::remove, [] { throw std::runtime_error("hook"); });
  // The hook throws before the entry is erased, which is why the remove after clear_faults() still
  // finds it.
  EXPECT_THROW((void)store.remove(entry), std::runtime_error);
  store.clear_faults();
  EXPECT_TRUE(store.remove(entry).has_value());
  // The missing entry, the successful read and the injected failure each count; secret() does not.
  EXPECT_EQ(store.calls(CredentialOp::read), 3);
}

TEST(MemoryCredentialStoreTest, AStalledCallTimesOutAtItsLimitOrGoesOnWhenReleased) {
  MemoryCredentialStore store;
  const CredentialEntry entry = *credential_entry("svc", "acct");
  store.put(entry, "kept");
  // A limit this short times out without waiting on anything else.
  store.stall(CredentialOp::read, std::chrono::milliseconds(1));
  EXPECT_EQ(store.read(entry).error(), keyring_timed_out());
  EXPECT_EQ(store.secret(entry), "kept") << "a timed-out call changes nothing";

  // A limit a passing run never reaches: the call waits until it is
  // released. A release that does not come fails the write at the limit.
  store.stall(CredentialOp::write, std::chrono::minutes(1));
  std::thread writer([&] { EXPECT_TRUE(store.write(entry, "new").has_value()); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Waits until the write is really inside the stall. Releasing before that would let it pass
  // straight through and prove nothing about waiting. The deadline keeps a broken store from
  // hanging the loop.
  while (store.stalled(CredentialOp::write) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Not an ASSERT: returning here would destroy a thread that is still joinable, which terminates
  // the program.
  EXPECT_EQ(store.stalled(CredentialOp::write), 1) << "the write never stalled";
  EXPECT_EQ(store.secret(entry), "kept");
  store.release_stalls();
  writer.join();
  EXPECT_EQ(store.secret(entry), "new");
  EXPECT_EQ(store.stalled(CredentialOp::write), 0);
  // The 1 ms stall on read was still set until the release, which clears the stalls of all
  // operations and not just the write's.
  EXPECT_TRUE(store.read(entry).has_value()) << "a release ends every stall";
}

}  // namespace
}  // namespace orlix::platform
