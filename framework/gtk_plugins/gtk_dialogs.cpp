#include "framework/gtk_plugins/gtk_dialogs.hpp"

#include "framework/app/ui_thread.hpp"
#include "framework/gtk_plugins/file_dialogs.hpp"
#include "framework/gtk_plugins/message_box.hpp"
#include "framework/runtime/one_shot.hpp"

namespace orlix::fw::gtk_plugins {
namespace {

using MaybePath = std::optional<std::string>;
using MaybeFolder = std::optional<PickedFolder>;
using ParentOf = std::function<GtkWindow*(std::string_view label)>;

GtkWindow* parent_window(const ParentOf& parent_of, std::string_view label) {
  if (label.empty() || !parent_of) return nullptr;
  return parent_of(label);
}

// Posts `show` to the UI thread and waits for the answer it delivers. The
// promise travels with the dialog: if the loop ends with the dialog open,
// the promise is dropped and the wait ends empty.
template <class Answer, class ShowFn>
base::Result<Answer> ask(const std::weak_ptr<Backend>& weak, ShowFn show) {
  auto backend = weak.lock();
  if (!backend) return base::fail(std::string(kUiLoopGone));
  ORLIX_ASSERT(!backend->on_ui_thread());
  auto slot = std::make_shared<OneShot<Answer>>();
  OneShotPromise<Answer> promise(slot);
  const bool posted = backend->post([show = std::move(show), promise = std::move(promise)]() mutable {
    show([promise = std::move(promise)](Answer answer) mutable { promise.deliver(std::move(answer)); });
  });
  backend.reset();  // the wait must not keep the backend alive
  if (!posted) return base::fail(std::string(kUiLoopGone));
  auto answer = slot->wait();
  if (!answer) return base::fail(std::string(kUiLoopGone));
  return std::move(*answer);
}

// A folder picker or Save dialog: `show` runs unless file dialogs were
// refused by the time the UI thread gets to it, so a refusal that came while
// the call was on its way counts; refused, it answers nullopt, as a
// cancelled dialog does.
template <class Answer, class ShowFn>
base::Result<Answer> ask_file_dialog(const std::weak_ptr<Backend>& weak,
                                     std::shared_ptr<const std::atomic<bool>> refused, ShowFn show) {
  return ask<Answer>(weak, [refused = std::move(refused), show = std::move(show)](auto done) mutable {
    if (refused->load()) return done(Answer{});
    show(std::move(done));
  });
}

}  // namespace

GtkDialogs::GtkDialogs(std::weak_ptr<Backend> backend, GtkDialogsOptions options)
    : backend_(std::move(backend)), options_(std::move(options)), open_(std::make_shared<OpenFileDialogs>()) {}

base::Result<std::optional<PickedFolder>> GtkDialogs::pick_folder(const FolderPickOptions& options) {
  return ask_file_dialog<MaybeFolder>(backend_, file_dialog_refusal(),
                                      [parent_of = options_.parent_of, options, open = open_](auto done) mutable {
                                        show_folder_picker(options,
                                                           parent_window(parent_of, options.parent_label),
                                                           std::move(done), open);
                                      });
}

base::Result<std::optional<std::string>> GtkDialogs::save_file(const SaveOptions& options) {
  return ask_file_dialog<MaybePath>(backend_, file_dialog_refusal(),
                                    [parent_of = options_.parent_of, options, open = open_](auto done) mutable {
                                      show_save_dialog(options, parent_window(parent_of, options.parent_label),
                                                       std::move(done), open);
                                    });
}

void GtkDialogs::close_file_dialogs() {
  auto backend = backend_.lock();
  if (!backend) return;
  // Every dialog shown before the refusal is listed by the time this runs on
  // the UI thread; every later one finds the refusal instead.
  if (backend->on_ui_thread()) {
    open_->cancel_all();
    return;
  }
  (void)backend->post([open = open_] { open->cancel_all(); });
}

base::Result<MessageAnswer> GtkDialogs::message(const MessageOptions& options) {
  auto backend = backend_.lock();
  // With the backend gone there is no UI thread to show it on.
  if (!backend) return write_message_fallback(options, stderr);
  if (backend->on_ui_thread()) return show_message_box(options);
  auto slot = std::make_shared<OneShot<MessageAnswer>>();
  OneShotPromise<MessageAnswer> promise(slot);
  const bool posted = backend->post([options, promise = std::move(promise)]() mutable {
    promise.deliver(show_message_box(options));
  });
  backend.reset();
  // GTK belongs to the UI thread even after its loop ended: say it on stderr.
  if (!posted) return write_message_fallback(options, stderr);
  auto answer = slot->wait();
  if (!answer) return base::fail(std::string(kUiLoopGone));
  return *answer;
}

}  // namespace orlix::fw::gtk_plugins
