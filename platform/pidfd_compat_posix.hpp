#pragma once
// <sys/pidfd.h> as C++ can use it. Debian 12's glibc (2.36) declares the
// pidfd functions without C linkage, so C++ callers look for mangled names
// that libc does not have. Can go once the oldest supported glibc wraps the
// header in __BEGIN_DECLS itself.

extern "C" {
#include <sys/pidfd.h>
}
