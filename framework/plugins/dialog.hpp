#pragma once
// Native dialogs: folder picker, Save dialog, message box. Each call blocks
// its caller until the user answers, so call from a blocking-pool thread (or
// a thread of your own), never from the UI thread; the implementation
// marshals to the UI thread itself. Cancelling is not an error: nullopt.
// The folder picker answers with a local path, or, for a place the desktop
// can browse that has no local path (a remote location), its address: the
// caller decides what it can use.
// An application on its way out calls refuse_file_dialogs(): from then on
// the folder picker and the Save dialog show nothing and answer as if
// cancelled, and those open at that moment close, answering the same.
// Every implementation decides at the moment the dialog would show (on the
// UI thread where it has one), so a call already on its way is refused
// too. The message box stays: an error on the way out is still told.
//
// Usage:
//   builder.plugin(std::make_unique<DialogPlugin>(dialogs));
//   auto folder = app.state<Dialogs>()->pick_folder({.title = "Open folder"});
//   if (folder && *folder && (*folder)->kind == PickedFolder::Kind::path) open((*folder)->value);
//   app.state<Dialogs>()->refuse_file_dialogs();   // quitting: pickers answer nullopt
//
// Errors: the platform's failure to show the dialog.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/app/app.hpp"

namespace orlix::fw {

struct FileFilter {
  std::string name{};
  std::vector<std::string> extensions{};  // without the dot
  friend bool operator==(const FileFilter&, const FileFilter&) = default;
};

struct FolderPickOptions {
  std::string title{};
  std::optional<std::string> start_folder{};
  std::string parent_label{};  // the window the dialog belongs to, if any
};

// A choice in the folder picker.
struct PickedFolder {
  enum class Kind { path, address };
  Kind kind = Kind::path;
  std::string value{};  // the local path, or the place's address (a URI)

  static PickedFolder local(std::string path) { return {Kind::path, std::move(path)}; }
  static PickedFolder at_address(std::string uri) { return {Kind::address, std::move(uri)}; }
  friend bool operator==(const PickedFolder&, const PickedFolder&) = default;
};

struct SaveOptions {
  std::string title{};
  std::string default_name{};
  std::optional<std::string> start_folder{};
  std::vector<FileFilter> filters{};
  std::string parent_label{};
};

enum class MessageKind { info, warning, error };
enum class MessageButtons { ok, ok_cancel, yes_no };
enum class MessageAnswer { ok, cancel, yes, no };

struct MessageOptions {
  std::string title{};
  std::string text{};
  MessageKind kind = MessageKind::info;
  MessageButtons buttons = MessageButtons::ok;
  std::string parent_label{};
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  virtual base::Result<std::optional<PickedFolder>> pick_folder(const FolderPickOptions& options) = 0;
  virtual base::Result<std::optional<std::string>> save_file(const SaveOptions& options) = 0;
  virtual base::Result<MessageAnswer> message(const MessageOptions& options) = 0;

  // From now on pick_folder and save_file answer nullopt and show nothing;
  // the ones open now close and answer nullopt. Any thread; idempotent;
  // never undone.
  void refuse_file_dialogs() {
    file_dialogs_refused_->store(true);
    close_file_dialogs();
  }
  bool file_dialogs_refused() const { return file_dialogs_refused_->load(); }

 protected:
  // Once refused (any thread): closes the folder pickers and Save dialogs
  // open now, each answering nullopt. Nothing to close by default.
  virtual void close_file_dialogs() {}
  // For a check made later on another thread (the UI thread, as the dialog
  // is about to show): the flag outlives a dialogs object gone meanwhile.
  std::shared_ptr<const std::atomic<bool>> file_dialog_refusal() const { return file_dialogs_refused_; }

 private:
  std::shared_ptr<std::atomic<bool>> file_dialogs_refused_ = std::make_shared<std::atomic<bool>>(false);
};

// Dialogs made with the application, for dialogs that need it (to find their
// parent windows). The maker must not keep the handle: the dialogs live in
// the application's state, and a strong handle there would keep it alive.
using DialogsMaker = std::function<std::shared_ptr<Dialogs>(AppHandle& app)>;

// Makes the Dialogs available as managed state (app.state<Dialogs>()).
// Page commands of the "dialog" module are not offered.
class DialogPlugin final : public Plugin {
 public:
  explicit DialogPlugin(std::shared_ptr<Dialogs> dialogs) : dialogs_(std::move(dialogs)) {}
  explicit DialogPlugin(DialogsMaker make) : make_(std::move(make)) {}
  std::string_view name() const override { return "dialog"; }
  base::Result<PluginStart> initialize(AppHandle& app) override {
    if (make_) dialogs_ = make_(app);
    if (!dialogs_) return base::fail("The dialog plugin has no dialogs.");
    if (!app.manage(dialogs_)) return base::fail("The dialog plugin was added twice.");
    return PluginStart::go_on;
  }

 private:
  std::shared_ptr<Dialogs> dialogs_;
  DialogsMaker make_;
};

}  // namespace orlix::fw
