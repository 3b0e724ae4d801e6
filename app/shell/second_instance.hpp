#pragma once
// A later start of the program, handed over by the single-instance plugin:
//   on_second_instance (UI thread): the program's answer to the start. Once
//     the quit has begun it refuses it and does nothing: the later start is
//     told to wait and, once this program has ended, runs as the first with
//     its own files and links. Otherwise it takes it: the link plugin sees
//     the forwarded arguments first (it emits the sign-in callback links),
//     then one task on the blocking pool does the rest; nobody waits for it.
//   handle_second_instance (blocking pool): sorts the arguments, opens the
//     tool files and the local files against the forwarded working folder,
//     and brings the main window forward when the start needs the main
//     application (a worksheet, a link, or nothing at all), not for tool
//     files alone.
// The answer on the UI thread is the line: a start taken there was
// confirmed to the later start, which has ended, so what follows never drops
// it, even when the quit begins meanwhile. It is then the program's like
// any start that came a moment earlier: its tool files open (each viewer is
// a process of its own), its worksheets join the file state, and the main
// window is not brought forward once the quit has begun (showing obeys the
// quit, show_unless_quitting).
//
// Usage:
//   SingleInstancePlugin(channel, argv, cwd, [=](fw::AppHandle& app, auto argv, auto cwd) {
//     return on_second_instance(app, seams, std::move(argv), std::move(cwd));
//   });
//
// Thread: as above.

#include <string>
#include <vector>

#include "app/seams/seams.hpp"
#include "framework/app/app.hpp"

namespace orlix::app {

// True when the program took the start; false (nothing done) once the quit
// has begun.
bool on_second_instance(fw::AppHandle& app, const Seams& seams, std::vector<std::string> arguments,
                        std::string working_folder);

void handle_second_instance(fw::AppHandle& app, const Seams& seams, const std::vector<std::string>& arguments,
                            const std::string& working_folder);

}  // namespace orlix::app
