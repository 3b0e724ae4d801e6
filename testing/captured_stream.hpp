#pragma once
// A stdio stream whose text a test reads back: hand file() to code that
// writes diagnostics, then compare text(). It must outlive every writer.
// Thread: the stream is stdio's (locked per call); text() from the test.
//
// Usage:
//   CapturedStream err;
//   run({.diagnostics = err.file()});
//   EXPECT_EQ(err.text(), "Orlix Desktop: ...\n");

#include <stdio.h>
#include <stdlib.h>

#include <cstddef>
#include <string>

namespace orlix::testing {

class CapturedStream {
 public:
  CapturedStream() : file_(::open_memstream(&buffer_, &size_)) {}
  ~CapturedStream() {
    std::fclose(file_);
    std::free(buffer_);
  }
  CapturedStream(const CapturedStream&) = delete;
  CapturedStream& operator=(const CapturedStream&) = delete;

  std::FILE* file() const { return file_; }
  std::string text() {
    std::fflush(file_);
    return std::string(buffer_, size_);
  }

 private:
  char* buffer_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* file_;
};

}  // namespace orlix::testing
