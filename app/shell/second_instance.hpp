#pragma once
// A later start of the program, handed over by the single-instance plugin:
//   on_second_instance (UI thread): the link plugin sees the forwarded
//     arguments first (it emits the sign-in callback links), then one task on
//     the blocking pool does the rest; nobody waits for it.
//   handle_second_instance (blocking pool): sorts the arguments, opens the
//     tool files and the local files against the forwarded working folder,
//     and brings the main window forward when the start needs the main
//     application (a worksheet, a link, or nothing at all), not for tool
//     files alone.
// Once the quit has begun both do nothing: the quit refuses hand-overs, so
// only one that slipped in just before it gets here, and it would be lost
// with the exit anyway.
//
// Usage:
//   SingleInstancePlugin(channel, argv, cwd, [=](fw::AppHandle& app, auto argv, auto cwd) {
//     on_second_instance(app, seams, std::move(argv), std::move(cwd));
//   });
//
// Thread: as above.

#include <string>
#include <vector>

#include "app/seams/seams.hpp"
#include "framework/app/app.hpp"

namespace orlix::app {

void on_second_instance(fw::AppHandle& app, const Seams& seams, std::vector<std::string> arguments,
                        std::string working_folder);

void handle_second_instance(fw::AppHandle& app, const Seams& seams, const std::vector<std::string>& arguments,
                            const std::string& working_folder);

}  // namespace orlix::app
