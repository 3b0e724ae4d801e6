#pragma once
// Every text the presentation puts on screen apart from the slides and the
// progress captions: window titles, step labels, per-stage captions and
// sentences, and button captions.
//
// Guarantees: constant wide strings with static storage.
// Thread: any.
// Errors: none.
//
// Usage:
//   const StageTexts& t = TextsForStage(stage);
//   CreateWindowExW(0, L"STATIC", t.stepCaption, ...);
//   CreateWindowExW(0, L"STATIC", t.pageTitle, ...);

#include "installer_ui/core/presentation_types.hpp"

namespace orlix::installer::text {

inline constexpr const wchar_t* kFrameTitle = L"Installing Orlix";
inline constexpr const wchar_t* kMarkTitle = L"";
inline constexpr const wchar_t* kCardTitle = L"Feature preview";
inline constexpr const wchar_t* kProgressTitle = L"Installation progress";
inline constexpr const wchar_t* kStepLabels[3] = {L"Welcome", L"Install", L"Ready"};
inline constexpr const wchar_t* kPrevious = L"Previous";
inline constexpr const wchar_t* kNext = L"Next";
inline constexpr const wchar_t* kPause = L"Pause";
inline constexpr const wchar_t* kPlay = L"Play";
inline constexpr const wchar_t* kPaused = L"Paused";
inline constexpr const wchar_t* kShowDetails = L"Show details";
inline constexpr const wchar_t* kCreateShortcut = L"Create a desktop shortcut";

}  // namespace orlix::installer::text

namespace orlix::installer {

struct StageTexts {
  const wchar_t* stepCaption;  // "STEP n OF 3"
  const wchar_t* pageTitle;
  const wchar_t* pageText;     // install: empty until the status is mirrored
};

// `stage` must be 1, 2 or 3.
const StageTexts& TextsForStage(Stage stage);

}  // namespace orlix::installer
