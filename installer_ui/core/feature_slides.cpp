/*
 * Holds the constant slide content and builds picture paths from it. `PicturePath` runs
 * `IsValidPictureName` before it joins anything, so a refused name gives no path at all.
 * `SlideDigit` uses the same zero-based index as the table.
 */
#include "installer_ui/core/feature_slides.hpp"

namespace orlix::installer {

// A larger `kSlideCount` without a matching row still compiles, but leaves the extra entry with
// null text pointers. The digit table in `SlideDigit` behaves the same way, so change all three
// together.
const std::array<FeatureSlide, kSlideCount> kFeatureSlides{{
    {L"Build an engineering worksheet",
     L"See unit-aware calculations and a beam drawing beside the Math ribbon, Navigator and Inspector.",
     L"feature-1.bmp",
     {0.345, 0.35, 0.26, 0.59}},
    {L"Organize a project workspace",
     L"Browse projects, sheets and reusable assemblies. Preview the inputs and outputs of a baseplate bolt pattern.",
     L"feature-2.bmp",
     {0.814, 0.45, 0.178, 0.28}},
    {L"Connect ChatGPT through MCP",
     L"Connect ChatGPT to Orlix to read and work with worksheets you have permission to access.",
     L"feature-3.bmp",
     {0.185, 0.23, 0.613, 0.22}},
    {L"Manage Claude\u2019s MCP access",
     L"Review the worksheet permissions for a sample Claude connection and revoke its access from Settings.",
     L"feature-4.bmp",
     {0.188, 0.81, 0.796, 0.105}},
    {L"Ask Ollama in Orlix Desktop",
     L"Choose an installed Ollama model in Desktop settings and ask it a text question in the Assistant dock.",
     L"feature-5.bmp",
     {0.754, 0.081, 0.238, 0.188}},
}};

bool IsValidPictureName(std::wstring_view name) {
  if (name.empty() || name.size() > kMaxPictureNameLength) return false;
  return name.find_first_of(L"/\\:") == std::wstring_view::npos;
}

std::optional<std::wstring> PicturePath(const wchar_t* folder, std::wstring_view name) {
  // The null test must come first, because both `folder[0]` and the `wstring_view` built below
  // read through the pointer.
  if (folder == nullptr || folder[0] == L'\0' || !IsValidPictureName(name)) return std::nullopt;
  const std::wstring_view dir(folder);
  std::wstring path;
  path.reserve(dir.size() + name.size() + 2);
  path.append(dir);
  path.push_back(L'\\');
  path.append(name);
  return path;
}

const wchar_t* SlideDigit(std::int32_t index) {
  static constexpr const wchar_t* kDigits[kSlideCount] = {L"1", L"2", L"3", L"4", L"5"};
  // An index out of range gives empty text rather than null, so the result can always be read as a
  // string.
  return (index >= 0 && index < kSlideCount) ? kDigits[index] : L"";
}

}  // namespace orlix::installer
