#pragma once
// The arguments of one IPC call: the raw JSON text the page sent, read on
// demand by typed readers. The text is kept so a command can be strict about
// it (repeated_member(), or one member through core/base/call_arguments.hpp:
// both go through the one strict reader); reading is lazy so a command
// decides which keys it needs and in which order.
//
// Arguments nested deeper than kMaxArgumentDepth arrays and objects (the
// object itself is one level) are refused whole: every reader answers
// "... the arguments nest deeper than 256 levels", naming the argument whose
// value nests too deep, whichever key it was asked for. No command reads deeper,
// and below it nothing that copies, compares or writes out a value can run
// out of stack. Reading takes time linear in the text, however wide its
// objects; a member given twice keeps its first place and its last value.
//
// Every reader failure reads
//   "invalid args `KEY` for command `CMD`: <reason>"
// and is meant to be the call's answer as it stands.
//
// Usage:
//   Args args("open", R"({"path":"/tmp","recursive":true})");
//   ORLIX_TRY(auto path, args.get<std::string>("path"));
//   ORLIX_TRY(auto depth, args.get_optional<std::int64_t>("depth"));   // absent or null
//   if (auto key = args.repeated_member()) ...;                        // "path"
//
// Immutable after construction; any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/error.hpp"

namespace orlix::fw {

using Json = nlohmann::ordered_json;

inline constexpr std::size_t kMaxArgumentDepth = 256;

std::string invalid_args_message(std::string_view command, std::string_view key,
                                 std::string_view reason);

class Args {
 public:
  // `command` is the name used in error texts (the part after "|" for module
  // commands). Empty text stands for an empty object.
  Args(std::string command, std::string raw_json);

  const std::string& command() const { return command_; }
  const std::string& raw() const { return raw_; }
  // The whole argument object, or the reason it is not one.
  const base::Result<Json>& object() const { return object_; }

  // Present and not null.
  bool has(std::string_view key) const;

  // The key must be present and not null, and of type T.
  template <class T>
  base::Result<T> get(std::string_view key) const;
  // Absent and null both give nullopt; a present value must be of type T.
  template <class T>
  base::Result<std::optional<T>> get_optional(std::string_view key) const;

  // The first member name that appears twice in one object, at any depth.
  std::optional<std::string> repeated_member() const;

 private:
  base::Result<const Json*> lookup(std::string_view key) const;
  base::Error error(std::string_view key, std::string_view reason) const;

  std::string command_;
  std::string raw_;
  std::optional<std::string> too_deep_member_;  // filled while object_ is read
  base::Result<Json> object_;
};

// Typed conversion with strict kinds: no number to bool, no fraction to int.
template <class T>
struct ArgReader;

template <>
struct ArgReader<std::string> {
  static base::Result<std::string> read(const Json& v);
};
template <>
struct ArgReader<bool> {
  static base::Result<bool> read(const Json& v);
};
template <>
struct ArgReader<std::int64_t> {
  static base::Result<std::int64_t> read(const Json& v);
};
template <>
struct ArgReader<std::uint64_t> {
  static base::Result<std::uint64_t> read(const Json& v);
};
template <>
struct ArgReader<double> {
  static base::Result<double> read(const Json& v);
};
template <>
struct ArgReader<Json> {
  static base::Result<Json> read(const Json& v) { return v; }
};
template <>
struct ArgReader<std::vector<std::string>> {
  static base::Result<std::vector<std::string>> read(const Json& v);
};

template <class T>
base::Result<T> Args::get(std::string_view key) const {
  ORLIX_TRY(const Json* value, lookup(key));
  if (value == nullptr || value->is_null())
    return std::unexpected(error(key, "missing required key"));
  auto read = ArgReader<T>::read(*value);
  if (!read) return std::unexpected(error(key, read.error().message));
  return read;
}

template <class T>
base::Result<std::optional<T>> Args::get_optional(std::string_view key) const {
  ORLIX_TRY(const Json* value, lookup(key));
  if (value == nullptr || value->is_null()) return std::optional<T>();
  auto read = ArgReader<T>::read(*value);
  if (!read) return std::unexpected(error(key, read.error().message));
  return std::optional<T>(std::move(*read));
}

}  // namespace orlix::fw
