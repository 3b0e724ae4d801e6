#pragma once
// TempFolder: a new, empty folder for one test, removed with everything in
// it when the object goes. Made under $TMPDIR (or /tmp) with mkdtemp, so its
// name is unpredictable and its mode 0700. Aborts when it cannot be made: a
// test without its folder cannot run.
// Thread: one owner; the folder itself may be used from any thread.
//
// Usage:
//   TempFolder dir;
//   const std::string file = dir.path() + "/notes.orlix";

#include <ftw.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace orlix::testing {

class TempFolder {
 public:
  TempFolder() {
    const char* base = ::getenv("TMPDIR");
    std::string pattern = (base != nullptr && base[0] == '/') ? base : "/tmp";
    pattern += "/orlix-test-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    path_ = pattern;
  }
  ~TempFolder() {
    // Depth first, links not followed: only what lies inside is removed.
    ::nftw(path_.c_str(), &remove_one, 16, FTW_DEPTH | FTW_PHYS);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  static int remove_one(const char* path, const struct stat*, int, struct FTW*) {
    ::remove(path);
    return 0;
  }
  std::string path_;
};

}  // namespace orlix::testing
