#include "platform/secret_service/secret_service_store.hpp"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>

#include "core/base/utf8.hpp"
#include "platform/thread_scheduling.hpp"

namespace orlix::platform {
namespace {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
struct GListFree {
  void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};
struct HashTableUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct SecretValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
struct GFree {
  void operator()(gpointer p) const { g_free(p); }
};

using ErrorPtr = std::unique_ptr<GError, GErrorFree>;
using CancellablePtr = std::unique_ptr<GCancellable, GObjectUnref>;
using ItemList = std::unique_ptr<GList, GListFree>;
using ServicePtr = std::unique_ptr<SecretService, GObjectUnref>;
using CollectionPtr = std::unique_ptr<SecretCollection, GObjectUnref>;
using ItemPtr = std::unique_ptr<SecretItem, GObjectUnref>;
using ValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;
using TablePtr = std::unique_ptr<GHashTable, HashTableUnref>;

constexpr std::string_view kNoSuchObject = "org.freedesktop.Secret.Error.NoSuchObject";

const SecretSchema* credential_schema() {
  // Matched by attributes alone: items of other tools under our target count.
  static const SecretSchema schema = {
      kCredentialSchemaName,
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {
          {"target", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

bool is_unavailable_name(std::string_view name) {
  return name == "org.freedesktop.DBus.Error.ServiceUnknown" || name == "org.freedesktop.DBus.Error.NameHasNoOwner" ||
         name == "org.freedesktop.DBus.Error.NoServer" || name == "org.freedesktop.DBus.Error.Disconnected" ||
         name.starts_with("org.freedesktop.DBus.Error.Spawn.");
}

bool is_time_out(const GError* error) {
  return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
         g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT);
}

// The error's kind and the words the message may carry: never the text of a
// GError, which is free-form.
CredentialError classify(const GError* error) {
  // D-Bus's own reply limit, or our cancel at the call limit.
  if (is_time_out(error)) return keyring_timed_out();
  if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED) return keyring_locked();
  if (g_dbus_error_is_remote_error(error)) {
    std::unique_ptr<gchar, GFree> name(g_dbus_error_get_remote_error(error));
    const std::string_view text = name ? name.get() : "";
    if (is_unavailable_name(text)) return keyring_not_available();
    if (text == "org.freedesktop.Secret.Error.IsLocked") return keyring_locked();
    if (text == "org.freedesktop.DBus.Error.NoReply" || text == "org.freedesktop.DBus.Error.Timeout") {
      return keyring_timed_out();
    }
    return platform_failure(text);
  }
  if (error->domain == G_IO_ERROR || error->domain == G_DBUS_ERROR) {
    // The connection itself: no bus, a bus that went away, no service on it.
    const bool connection = (error->domain == G_IO_ERROR &&
                             (error->code == G_IO_ERROR_CLOSED || error->code == G_IO_ERROR_NOT_FOUND ||
                              error->code == G_IO_ERROR_CONNECTION_REFUSED || error->code == G_IO_ERROR_FAILED ||
                              error->code == G_IO_ERROR_BROKEN_PIPE)) ||
                            (error->domain == G_DBUS_ERROR &&
                             (error->code == G_DBUS_ERROR_SERVICE_UNKNOWN || error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER ||
                              error->code == G_DBUS_ERROR_NO_SERVER || error->code == G_DBUS_ERROR_DISCONNECTED));
    if (connection) return keyring_not_available();
  }
  std::unique_ptr<gchar, GFree> name(g_dbus_error_encode_gerror(error));
  return platform_failure(name ? name.get() : "org.freedesktop.DBus.Error.Failed");
}

// One operation's D-Bus work runs on a thread of its own while its caller
// waits until the deadline. At the deadline the caller answers "timed out"
// and cancels the work's D-Bus calls; the thread ends on its own when they
// return and its late result is dropped. libsecret's sync calls are safe
// from several threads at once (each runs its own main context).
template <class T, class Work>
CredentialResult<T> run_bounded(std::chrono::milliseconds limit, Work work) {
  struct Shared {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<CredentialResult<T>> result;
    CancellablePtr cancellable{g_cancellable_new()};
  };
  auto shared = std::make_shared<Shared>();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  try {
    std::thread([shared, work = std::move(work), deadline]() mutable {
      set_current_thread_name("keyring-call");
      CredentialResult<T> result = work(shared->cancellable.get(), deadline);
      std::lock_guard lock(shared->mutex);
      shared->result = std::move(result);
      shared->done.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return std::unexpected(platform_failure("no thread for the keyring call"));
  }
  std::unique_lock lock(shared->mutex);
  if (!shared->done.wait_until(lock, deadline, [&] { return shared->result.has_value(); })) {
    lock.unlock();
    g_cancellable_cancel(shared->cancellable.get());
    return std::unexpected(keyring_timed_out());
  }
  return std::move(*shared->result);
}

using Deadline = std::chrono::steady_clock::time_point;

// Writes and removes of this process go one at a time, so two writes of one
// target cannot both find it empty and make two items. Each waits for its
// turn only until its own deadline: a stuck holder delays nobody past that.
// (A flag under a plain mutex rather than a timed mutex: its timed lock
// would be the one lock here that the thread checker cannot follow.)
class MutationTurns {
 public:
  bool take(Deadline deadline) {
    std::unique_lock lock(mutex_);
    if (!free_.wait_until(lock, deadline, [&] { return !busy_; })) return false;
    busy_ = true;
    return true;
  }
  void give_back() {
    {
      std::lock_guard lock(mutex_);
      busy_ = false;
    }
    free_.notify_one();
  }

 private:
  std::mutex mutex_;
  std::condition_variable free_;
  bool busy_ = false;
};

// Never destroyed: detached work may still hold a turn at exit.
MutationTurns& mutation_turns() {
  static auto* turns = new MutationTurns();
  return *turns;
}

// Runs `mutation` in its turn, or answers "timed out" at the deadline.
template <class Mutation>
CredentialResult<void> in_turn(Deadline deadline, Mutation mutation) {
  if (!mutation_turns().take(deadline)) return std::unexpected(keyring_timed_out());
  CredentialResult<void> result = mutation();
  mutation_turns().give_back();
  return result;
}

// libsecret keeps one shared service object per process once it connects;
// a failed connection is tried again by the next call.
CredentialResult<ServicePtr> connect(GCancellable* cancellable) {
  GError* raw = nullptr;
  ServicePtr service(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancellable, &raw));
  if (!service) {
    ErrorPtr error(raw);
    if (error && (g_dbus_error_is_remote_error(error.get()) || is_time_out(error.get()))) {
      return std::unexpected(classify(error.get()));
    }
    return std::unexpected(keyring_not_available());
  }
  return service;
}

GHashTable* attributes_of(const CredentialEntry& entry, bool all) {
  GHashTable* table = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
  g_hash_table_insert(table, g_strdup("target"), g_strdup(entry.target.c_str()));
  if (all) {
    g_hash_table_insert(table, g_strdup("service"), g_strdup(entry.service.c_str()));
    g_hash_table_insert(table, g_strdup("account"), g_strdup(entry.account.c_str()));
    g_hash_table_insert(table, g_strdup("user"), g_strdup(entry.account.c_str()));
  }
  return table;
}

// Every item under the target, locked ones included; never unlocks.
CredentialResult<ItemList> search(SecretService* service, const CredentialEntry& entry,
                                  GCancellable* cancellable) {
  TablePtr attributes(attributes_of(entry, false));
  GError* raw = nullptr;
  ItemList items(secret_service_search_sync(service, credential_schema(), attributes.get(), SECRET_SEARCH_ALL,
                                            cancellable, &raw));
  if (raw != nullptr) return std::unexpected(classify(ErrorPtr(raw).get()));
  return items;
}

SecretItem* newest(GList* items) {
  SecretItem* best = nullptr;
  std::tuple<guint64, guint64, std::string> best_key;
  for (GList* at = items; at != nullptr; at = at->next) {
    SecretItem* item = SECRET_ITEM(at->data);
    const char* path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(item));
    auto key = std::make_tuple(secret_item_get_created(item), secret_item_get_modified(item),
                               std::string(path != nullptr ? path : ""));
    if (best == nullptr || key > best_key) {
      best = item;
      best_key = std::move(key);
    }
  }
  return best;
}

CredentialResult<std::string> read_now(const CredentialEntry& entry, GCancellable* cancellable) {
  auto service = connect(cancellable);
  if (!service) return std::unexpected(service.error());
  auto items = search(service->get(), entry, cancellable);
  if (!items) return std::unexpected(items.error());
  SecretItem* item = newest(items->get());
  if (item == nullptr) return std::unexpected(no_entry_error());
  if (secret_item_get_locked(item)) return std::unexpected(keyring_locked());
  GError* raw = nullptr;
  if (!secret_item_load_secret_sync(item, cancellable, &raw))
    return std::unexpected(classify(ErrorPtr(raw).get()));
  ValuePtr value(secret_item_get_secret(item));
  if (!value) return std::unexpected(keyring_locked());
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  std::string secret(bytes != nullptr ? bytes : "", bytes != nullptr ? length : 0);
  if (!base::utf8::is_valid(secret)) return std::unexpected(bad_encoding_error());
  return secret;
}

CredentialResult<void> write_now(const CredentialEntry& entry, const std::string& secret,
                                 GCancellable* cancellable) {
  auto service = connect(cancellable);
  if (!service) return std::unexpected(service.error());
  auto items = search(service->get(), entry, cancellable);
  if (!items) return std::unexpected(items.error());
  ValuePtr value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
  GError* raw = nullptr;
  if (SecretItem* item = newest(items->get())) {
    // Only the secret changes: the item keeps what its maker gave it.
    if (secret_item_get_locked(item)) return std::unexpected(keyring_locked());
    if (!secret_item_set_secret_sync(item, value.get(), cancellable, &raw)) {
      return std::unexpected(classify(ErrorPtr(raw).get()));
    }
    return {};
  }
  CollectionPtr collection(secret_collection_for_alias_sync(service->get(), SECRET_COLLECTION_DEFAULT,
                                                            SECRET_COLLECTION_NONE, cancellable, &raw));
  if (raw != nullptr) return std::unexpected(classify(ErrorPtr(raw).get()));
  if (!collection) return std::unexpected(platform_failure(kNoSuchObject));
  if (secret_collection_get_locked(collection.get())) return std::unexpected(keyring_locked());
  TablePtr attributes(attributes_of(entry, true));
  ItemPtr created(secret_item_create_sync(collection.get(), credential_schema(), attributes.get(),
                                          entry.target.c_str(), value.get(), SECRET_ITEM_CREATE_NONE, cancellable,
                                          &raw));
  if (!created)
    return std::unexpected(raw != nullptr ? classify(ErrorPtr(raw).get()) : platform_failure(kNoSuchObject));
  return {};
}

CredentialResult<void> remove_now(const CredentialEntry& entry, GCancellable* cancellable) {
  auto service = connect(cancellable);
  if (!service) return std::unexpected(service.error());
  auto items = search(service->get(), entry, cancellable);
  if (!items) return std::unexpected(items.error());
  if (*items == nullptr) return std::unexpected(no_entry_error());
  // All or nothing that can be helped: a locked one stops it before any goes.
  for (GList* at = items->get(); at != nullptr; at = at->next) {
    if (secret_item_get_locked(SECRET_ITEM(at->data))) return std::unexpected(keyring_locked());
  }
  for (GList* at = items->get(); at != nullptr; at = at->next) {
    GError* raw = nullptr;
    if (!secret_item_delete_sync(SECRET_ITEM(at->data), cancellable, &raw)) {
      return std::unexpected(classify(ErrorPtr(raw).get()));
    }
  }
  return {};
}

class SecretServiceStore final : public CredentialStore {
 public:
  explicit SecretServiceStore(SecretServiceOptions options) : options_(options) {}

  // Each operation's work owns copies of what it needs: it may outlive the
  // call (and, in tests, this store).
  CredentialResult<std::string> read(const CredentialEntry& entry) override {
    return run_bounded<std::string>(options_.call_limit, [entry](GCancellable* cancellable, Deadline) {
      return read_now(entry, cancellable);
    });
  }

  CredentialResult<void> write(const CredentialEntry& entry, std::string_view secret) override {
    if (auto ok = check_secret(secret); !ok) return ok;
    return run_bounded<void>(options_.call_limit,
                             [entry, secret = std::string(secret)](GCancellable* cancellable, Deadline deadline) {
                               return in_turn(deadline, [&] { return write_now(entry, secret, cancellable); });
                             });
  }

  CredentialResult<void> remove(const CredentialEntry& entry) override {
    return run_bounded<void>(options_.call_limit, [entry](GCancellable* cancellable, Deadline deadline) {
      return in_turn(deadline, [&] { return remove_now(entry, cancellable); });
    });
  }

 private:
  SecretServiceOptions options_;
};

}  // namespace

CredentialStore& secret_service_store() {
  static SecretServiceStore* store = new SecretServiceStore({});
  return *store;
}

std::unique_ptr<CredentialStore> make_secret_service_store(SecretServiceOptions options) {
  return std::make_unique<SecretServiceStore>(options);
}

}  // namespace orlix::platform
