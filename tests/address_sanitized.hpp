// ADDRESS_SANITIZED is defined in a build under AddressSanitizer: gcc names one with a macro,
// clang with a feature test.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define ADDRESS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ADDRESS_SANITIZED 1
#endif
#endif
