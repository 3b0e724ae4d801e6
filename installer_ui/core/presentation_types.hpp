#pragma once
// Basic records of the installer presentation: the stage it shows, the role
// of each window of its own class, the creation parameter those windows
// carry, and the fixed identifiers the host and the plug-in share.
//
// Guarantees: plain data, no allocation, no OS headers; compiles natively and
// with the mingw-w64 cross compilers.
// Thread: any (the plug-in itself only ever runs on the installer's UI thread).
// Errors: none.
//
// Usage:
//   if (!AcceptsAttachStage(stage, check_box != nullptr, inside_inner)) return nullptr;
//   RolePair pair{.presentation = record, .role = SurfaceRole::feature_card};
//   const bool carousel = IsCarouselCommand(id);

#include <cstdint>

namespace orlix::installer {

// The per-attach record is Win32-typed and lives with the DLL; the portable
// core only needs to point at it.
struct Presentation;

// Which installer page the presentation covers.
enum class Stage : std::int32_t {
  welcome = 1,
  install = 2,
  ready = 3,
};

// Role of a window of the presentation's own window class.
enum class SurfaceRole : std::int32_t {
  frame = 0,
  mark = 1,
  feature_card = 2,
  progress_bar = 3,
};
inline constexpr int kSurfaceRoleCount = 4;

// Creation parameter of a presentation-class window, kept in its user data.
struct RolePair {
  Presentation* presentation = nullptr;
  SurfaceRole role = SurfaceRole::frame;
};

inline constexpr const wchar_t* kWindowClassName = L"Orlix.InstallerPresentation.1";

// Every descendant of the installer window is remembered at attach; a window
// with more descendants than this is refused.
inline constexpr std::uint32_t kSnapshotCapacity = 256;

// Timer 1 of the frame drives everything.
inline constexpr std::uintptr_t kPresentationTimerId = 1;
// The host subclass is installed under this id.
inline constexpr std::uintptr_t kHostSubclassId = 1;
// Posted to the frame once attach has finished (WM_APP + 1).
inline constexpr std::uint32_t kFrameRedrawOffsetFromWmApp = 1;

// Control ids of the host wizard.
namespace host_id {
inline constexpr int kNext = 1;
inline constexpr int kCancel = 2;
inline constexpr int kProgressBar = 1004;
inline constexpr int kStatus = 1006;
inline constexpr int kShowDetails = 1027;
}  // namespace host_id

// Control ids of the presentation's own buttons.
namespace own_id {
inline constexpr int kPrevious = 200;
inline constexpr int kNext = 201;
inline constexpr int kPause = 202;
inline constexpr int kShowDetails = 203;
inline constexpr int kOwnCheckBox = 204;
inline constexpr int kFirstSlide = 210;  // slide buttons 210 to 214
inline constexpr int kLastSlide = 214;
}  // namespace own_id

// True for the slide buttons 210 to 214.
constexpr bool IsSlideButton(int id) { return id >= own_id::kFirstSlide && id <= own_id::kLastSlide; }

// Ids whose BN_CLICKED drive the carousel, and whose keyboard focus holds it:
// Previous, Next, Pause/Play and the slide buttons. Show details is not one.
constexpr bool IsCarouselCommand(int id) {
  return id == own_id::kPrevious || id == own_id::kNext || id == own_id::kPause || IsSlideButton(id);
}

// Own buttons drawn by hand on NM_CUSTOMDRAW from the frame.
constexpr bool IsCustomDrawnOwnButton(int id) {
  return IsCarouselCommand(id) || id == own_id::kShowDetails;
}

// The stage-selecting export takes only the welcome and ready stages; a check
// box is accepted only on the ready stage and only from inside the page dialog.
constexpr bool AcceptsAttachStage(std::int32_t stage, bool has_check_box, bool check_box_inside_inner) {
  if (stage != static_cast<std::int32_t>(Stage::welcome) && stage != static_cast<std::int32_t>(Stage::ready)) {
    return false;
  }
  if (has_check_box && (stage != static_cast<std::int32_t>(Stage::ready) || !check_box_inside_inner)) {
    return false;
  }
  return true;
}

// Index of the step that is current on a stage (0 welcome, 1 install, 2 ready).
constexpr int CurrentStepIndex(Stage stage) { return static_cast<int>(stage) - 1; }

}  // namespace orlix::installer
