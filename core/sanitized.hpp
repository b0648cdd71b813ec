// RYZO_ADDRESS_SANITIZED is defined in a build under AddressSanitizer, and RYZO_SANITIZED under
// any sanitizer that reserves shadow memory: gcc names them with macros, clang with feature tests.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define RYZO_ADDRESS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RYZO_ADDRESS_SANITIZED 1
#endif
#endif

#if defined(RYZO_ADDRESS_SANITIZED)
#define RYZO_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(memory_sanitizer) || __has_feature(thread_sanitizer)
#define RYZO_SANITIZED 1
#endif
#endif
