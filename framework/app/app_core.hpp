#pragma once
// The application's shared core behind AppHandle. Internal to the framework:
// programs use AppHandle, Window and Tray.
//
// Lock order: windows_mutex_ and trays_mutex_ are leaves; no callback into
// program code runs under either.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/app/app.hpp"

namespace orlix::fw {

class AppCore : public std::enable_shared_from_this<AppCore> {
 public:
  AppCore(AppContext context, std::shared_ptr<Backend> backend, RuntimeOptions runtime);

  AppContext& context() { return context_; }
  Backend& backend() { return *backend_; }
  const std::shared_ptr<Backend>& backend_ptr() { return backend_; }
  Runtime& runtime() { return *runtime_; }
  StateMap& states() { return states_; }
  EventBus& events() { return events_; }
  const std::optional<std::string>& resource_folder() const { return resource_folder_; }

  base::Result<std::shared_ptr<Window>> create_window(WindowOptions options);
  std::shared_ptr<Window> get_window(std::string_view label) const;
  std::vector<std::shared_ptr<Window>> windows() const;

  base::Result<std::shared_ptr<Tray>> create_tray(TrayOptions options,
                                                  AppHandle::TrayMenuHandler on_menu,
                                                  AppHandle::TrayIconHandler on_icon);
  std::shared_ptr<Tray> tray(std::string_view id) const;

  base::Result<void> emit(Event event);

  // UI thread (checked: a call elsewhere aborts).
  void request_close(Window& window);
  void destroy_window(Window& window);
  void fire_window_event(Window& window, WindowEvent& event);
  void handle_ipc(Window& window, IpcRequest request, std::move_only_function<void(IpcReply)> reply);

  int run();
  void exit(int code);
  // Between the start of the UI loop and its end. Waiting on the UI thread
  // outside that span would wait forever (before run()) or in vain.
  bool loop_running() const { return loop_running_.load(); }

 private:
  friend class AppBuilder;
  friend class App;

  void route(Invoke& call);
  void run_setup();
  void teardown_ui();
  void release_program_code();

  AppContext context_;
  std::shared_ptr<Backend> backend_;
  std::unique_ptr<Runtime> runtime_;
  StateMap states_;
  EventBus events_;

  mutable std::mutex windows_mutex_;
  std::map<std::string, std::shared_ptr<Window>, std::less<>> windows_;
  mutable std::mutex trays_mutex_;
  std::map<std::string, std::shared_ptr<Tray>, std::less<>> trays_;

  std::vector<std::unique_ptr<Plugin>> plugins_;
  InvokeHandler invoke_handler_;
  SetupHook setup_;
  WindowEventHook window_event_;
  std::optional<std::string> resource_folder_;  // set at build, read-only after
  std::atomic<bool> loop_running_{false};
  bool end_quietly_ = false;
  bool ran_ = false;
};

}  // namespace orlix::fw
