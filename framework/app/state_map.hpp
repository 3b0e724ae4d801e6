#pragma once
// Managed state: one shared object per C++ type, registered once and read
// from anywhere. The objects guard their own data; the map only hands them out.
//
// Usage:
//   StateMap states;
//   states.put(std::make_shared<Counter>());      // false when Counter is there
//   auto c = states.get<Counter>();               // asserts it is registered
//   if (auto maybe = states.try_get<Other>()) ...;
//
// Any thread (a shared_mutex: reads share it).

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <typeindex>
#include <unordered_map>

#include "core/base/error.hpp"

namespace orlix::fw {

class StateMap {
 public:
  template <class T>
  bool put(std::shared_ptr<T> value) {
    ORLIX_ASSERT(value != nullptr);
    std::unique_lock lock(mutex_);
    return map_.emplace(std::type_index(typeid(T)), std::shared_ptr<void>(std::move(value))).second;
  }

  template <class T>
  std::shared_ptr<T> try_get() const {
    std::shared_lock lock(mutex_);
    auto it = map_.find(std::type_index(typeid(T)));
    if (it == map_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

  // A state that was never registered is a bug in the program, not an error.
  template <class T>
  std::shared_ptr<T> get() const {
    auto value = try_get<T>();
    ORLIX_ASSERT(value != nullptr && "state not managed");
    return value;
  }

  void clear() {
    std::unordered_map<std::type_index, std::shared_ptr<void>> old;
    {
      std::unique_lock lock(mutex_);
      old.swap(map_);
    }
  }

 private:
  mutable std::shared_mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> map_;
};

}  // namespace orlix::fw
