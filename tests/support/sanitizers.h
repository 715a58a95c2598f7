// Whether the test program runs under AddressSanitizer or ThreadSanitizer.
// Their checks make every memory access many times slower, so a test that
// repeats one check over a large input may run a smaller share of it there,
// with the same code paths, thread counts and assertions, and the plain build
// keeps the whole input.
#pragma once

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TESSARO_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TESSARO_SANITIZED 1
#endif
#endif

namespace tsupport {

#ifdef TESSARO_SANITIZED
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

}  // namespace tsupport
