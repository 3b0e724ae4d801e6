/*
 * Holds separate steps of a viewer's start: reading the input, choosing the page to show, settling
 * the instance id and recording the owner's process id. Input that is turned down still yields a
 * page, an error page with its own title, whereas failures of the other steps go back to the
 * caller as errors.
 */
#include "core/tool/viewer_start.hpp"

#include <array>
#include <cstddef>
#include <utility>

#include "core/base/utf8.hpp"
#include "core/tool/tool_error.hpp"
#include "core/tool/tool_instance_id.hpp"
#include "core/tool/viewer_texts.hpp"

namespace orlix::tool {

// Input longer than the limit is cut there without an error, so a caller that must notice excess
// needs a limit above the size it accepts.
base::Result<std::string> read_tool_input(platform::Files& files, int fd, std::uint64_t limit) {
  std::string bytes;
  std::array<std::byte, 65'536> buffer{};
  while (bytes.size() < limit) {
    // Keeps the last read within the limit: for 100,000 bytes, a full first read of 65,536 leaves
    // 34,464 to ask for.
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), limit - bytes.size()));
    auto got = files.read(fd, std::span(buffer.data(), want));
    if (!got) return std::unexpected(base::Error(got.error()));
    if (*got == 0) break;
    bytes.append(reinterpret_cast<const char*>(buffer.data()), *got);
  }
  return bytes;
}

ToolPageChoice choose_tool_page(std::string_view bytes, std::span<const Compatibility> table,
                                const InventoryOptions& options) {
  ToolError verdict = ToolError::Accepted;
  auto container = read_tool_container(bytes, table);
  if (!container) {
    verdict = container.error();
  } else {
    verdict = inventory_tool_html(*container, options);
  }
  // The container is read only under this verdict, which relies on read_tool_container not failing
  // with Accepted.
  if (verdict == ToolError::Accepted) {
    return {.page = std::make_shared<const std::string>(container->page),
            .title = container->manifest.title + std::string(kToolTitleSuffix),
            .verdict = verdict};
  }
  return {.page = std::make_shared<const std::string>(render_tool_error_page(tool_error_text(verdict))),
          .title = std::string(kToolErrorTitle),
          .verdict = verdict};
}

base::Result<InstanceChoice> resolve_tool_instance_id(const platform::EnvironmentLookup& env) {
  const std::optional<std::string> given = env ? env(kToolInstanceVariable) : std::nullopt;
  // Valid UTF-8 that is no instance id is an error. A value that is not UTF-8 is replaced by a new
  // id but still counts as launched; an unset variable gets a new id and does not.
  if (given && base::utf8::is_valid(*given)) {
    if (!is_tool_instance_id(*given)) return base::fail(std::string(kInstanceInvalid));
    return InstanceChoice{.id = *given, .launched = true};
  }
  ORLIX_TRY(std::string id, new_tool_instance_id());
  return InstanceChoice{.id = std::move(id), .launched = given.has_value()};
}

base::Result<void> write_owner_pid(platform::Files& files, const std::string& profile_folder, int pid) {
  const std::string path = profile_folder + "/" + std::string(kOwnerPidFile);
  // Exclusive creation fails when the file exists, so an earlier owner's id is not overwritten.
  auto fd = files.open_no_links(platform::kCurrentFolder, path,
                                {.access = platform::Access::write,
                                 .create = platform::Create::exclusive,
                                 .non_blocking = true});
  if (!fd) return std::unexpected(base::Error(fd.error()));
  const std::string digits = std::to_string(pid);
  std::span<const std::byte> rest = std::as_bytes(std::span(digits));
  // A write may take only part of the bytes, so the loop goes on with the remainder.
  while (!rest.empty()) {
    auto wrote = files.write(fd->get(), rest);
    if (!wrote) return std::unexpected(base::Error(wrote.error()));
    rest = rest.subspan(*wrote);
  }
  // Closed explicitly so that an error from the close reaches the caller.
  auto closed = files.close(std::move(*fd));
  if (!closed) return std::unexpected(base::Error(closed.error()));
  return {};
}

}  // namespace orlix::tool
