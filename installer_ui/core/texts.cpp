/*
 * Looks up the fixed texts of a stage by its number, 1 to 3; a value outside that range gets the
 * install row instead of reading past the table.
 */
#include "installer_ui/core/texts.hpp"

namespace orlix::installer {

namespace {

constexpr StageTexts kStageTexts[3] = {
    {L"STEP 1 OF 3", L"Welcome to Orlix Desktop", L"Installs for your Windows account. Internet access is required."},
    {L"STEP 2 OF 3", L"Installing Orlix", L""},
    {L"STEP 3 OF 3", L"Orlix is ready", L"Open Orlix and sign in to your workspace."},
};

}  // namespace

const StageTexts& TextsForStage(Stage stage) {
  const int slot = static_cast<int>(stage) - 1;
  return kStageTexts[(slot >= 0 && slot < 3) ? slot : 1];
}

}  // namespace orlix::installer
