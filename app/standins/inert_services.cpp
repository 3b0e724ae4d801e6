// The desktop services and the assistant, until they land: never enabled,
// and every request answered with kPartMissing.
#include <string>

#include "app/standins/standins.hpp"

namespace orlix::app {
namespace {

// Stateless, so registration and shutdown have nothing to set up or release, and their order does
// not matter here.
class InertServices final : public Services {
 public:
  void register_services_state(fw::AppHandle&) override {}
  void register_ollama_state(fw::AppHandle&) override {}
  // With this false, closing the main window is decided by the bridge alone: bridge off means
  // quit, bridge on means hide.
  bool services_enabled(fw::AppHandle&) override { return false; }
  base::Result<Json> handle_services_request(fw::AppHandle&, const Json&) override {
    return base::fail(std::string(kPartMissing));
  }
  // The optional is filled and holds a failure, so the caller does receive an answer; an empty
  // optional would carry none.
  std::optional<base::Result<Json>> answer_without_relay(fw::AppHandle&, const std::string&, const Json&) override {
    return base::Result<Json>(base::fail(std::string(kPartMissing)));
  }
  base::Result<Json> relay_ollama_request(fw::AppHandle&, const Json&, const std::string&) override {
    return base::fail(std::string(kPartMissing));
  }
  void shutdown_desktop_services(fw::AppHandle&) override {}
};

}  // namespace

std::shared_ptr<Services> inert_services() { return std::make_shared<InertServices>(); }

}  // namespace orlix::app
