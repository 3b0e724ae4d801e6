#pragma once
// The five feature slides in carousel order, and the rules for the picture
// files the installer puts beside the plug-in.
//
// Guarantees: the table is constant; the path helper never produces a path
// from an invalid name or an empty folder.
// Thread: any.
// Errors: an empty optional for a refused picture path.
//
// Usage:
//   for (const FeatureSlide& slide : kFeatureSlides) {
//     auto path = PicturePath(folder, slide.pictureName);
//     if (!path) return false;
//     HANDLE h = LoadImageW(nullptr, path->c_str(), IMAGE_BITMAP, 0, 0, flags);
//   }

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "installer_ui/core/carousel_state.hpp"

namespace orlix::installer {

struct FeatureSlide {
  const wchar_t* titleText;
  const wchar_t* bodyText;
  const wchar_t* pictureName;
  double highlight[4];  // x, y, width, height as fractions of the picture's drawn size
};

extern const std::array<FeatureSlide, kSlideCount> kFeatureSlides;

// Longest picture name accepted, in characters.
inline constexpr std::size_t kMaxPictureNameLength = 64;

// Non-empty, at most 64 characters, and free of "/", "\" and ":" so the name
// stays inside the picture folder.
bool IsValidPictureName(std::wstring_view name);

// folder + "\" + name, the folder used unchanged (no separator trimmed).
// Empty when the folder is null or empty or the name is refused.
std::optional<std::wstring> PicturePath(const wchar_t* folder, std::wstring_view name);

// Slide button caption: the slide's digit, "1" to "5".
const wchar_t* SlideDigit(std::int32_t index);

}  // namespace orlix::installer
