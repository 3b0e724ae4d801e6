#pragma once
// Test stand-ins for the plugin seams:
//   FakeInstanceHub   one per "user": channels from it play separate starts
//   ScriptedDialogs   answers queued by the test, requests recorded (a
//                     refused folder picker or Save dialog is neither)
//   RecordingLauncher records the addresses it was asked to open
//   ScriptedUpdater   a canned check, download and install, each able to fail
//
// Usage:
//   auto dialogs = std::make_shared<ScriptedDialogs>();
//   dialogs->script_folder("/home/u/work");
//   dialogs->script_folder_address("sftp://host/work");
//   builder.plugin(std::make_unique<DialogPlugin>(dialogs));
//
// Any thread (each fake has its own mutex).

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "framework/plugins/dialog.hpp"
#include "framework/plugins/opener.hpp"
#include "framework/plugins/single_instance.hpp"
#include "framework/plugins/updater.hpp"

namespace orlix::fw {

class FakeInstanceHub : public std::enable_shared_from_this<FakeInstanceHub> {
 public:
  std::shared_ptr<InstanceChannel> channel();
  // How long a later start waits for a holder that does not take it.
  void set_quit_patience(std::chrono::milliseconds patience);
  // How long a later start waits for the holder's answer before it counts
  // as told to wait.
  void set_answer_patience(std::chrono::milliseconds patience);

 private:
  friend class FakeInstanceChannel;
  std::mutex mutex_;
  std::condition_variable released_;
  const void* owner_ = nullptr;
  bool refusing_ = false;
  std::chrono::milliseconds quit_patience_{10'000};
  std::chrono::milliseconds answer_patience_{5'000};
  InstanceChannel::OnHandOver primary_;
  // The starts the holder is being asked about: refusing closes them.
  std::vector<std::shared_ptr<HandOverVerdict>> asking_;
};

class ScriptedDialogs final : public Dialogs {
 public:
  using Request = std::variant<FolderPickOptions, SaveOptions, MessageOptions>;

  // Set before use: sees each request as it arrives, before it is answered,
  // on the asking thread (a test notes when a dialog came).
  std::function<void(const Request&)> on_request;

  // A local path, or nullopt for a cancelled picker.
  void script_folder(std::optional<std::string> answer);
  // A place without a local path.
  void script_folder_address(std::string address);
  void script_save(std::optional<std::string> answer);
  void script_message(MessageAnswer answer);
  void script_failure(std::string error);
  std::vector<Request> requests() const;

  base::Result<std::optional<PickedFolder>> pick_folder(const FolderPickOptions& options) override;
  base::Result<std::optional<std::string>> save_file(const SaveOptions& options) override;
  base::Result<MessageAnswer> message(const MessageOptions& options) override;

 private:
  using Answer =
      std::variant<std::optional<std::string>, std::optional<PickedFolder>, MessageAnswer, base::Error>;
  base::Result<Answer> next(Request request);

  mutable std::mutex mutex_;
  std::deque<Answer> answers_;
  std::vector<Request> requests_;
};

class RecordingLauncher final : public UrlLauncher {
 public:
  base::Result<void> launch(std::string_view url) override;
  std::vector<std::string> launched() const;
  void fail_with(std::optional<std::string> error);

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> launched_;
  std::optional<std::string> error_;
};

class ScriptedUpdater final : public Updater, public std::enable_shared_from_this<ScriptedUpdater> {
 public:
  // Set before the updater is used; read by every step.
  std::optional<UpdateInfo> offer;           // what check() reports
  std::optional<std::string> build_failure;  // builder() fails with it
  std::optional<std::string> check_failure;
  std::optional<std::string> download_failure;
  std::optional<std::string> install_failure;
  // Runs inside download() before it answers: a test acts while a download
  // is under way.
  std::function<void()> during_download;

  // A builder that hands out this updater (or fails with build_failure) and
  // counts its builds.
  UpdaterBuilder builder();
  int builds() const;

  base::Result<std::optional<UpdateInfo>> check() override;
  // A DownloadedUpdate naming the offered version; nothing is written.
  base::Result<DownloadedUpdate> download(const UpdateInfo& update, DownloadProgress progress) override;
  base::Result<void> install(const DownloadedUpdate& update) override;
  std::vector<std::string> downloaded() const;  // versions, in order
  std::vector<std::string> installed() const;   // versions, in order

 private:
  mutable std::mutex mutex_;
  int builds_ = 0;
  std::vector<std::string> downloaded_;
  std::vector<std::string> installed_;
};

}  // namespace orlix::fw
