// Whether the test program is built with AddressSanitizer (scripts/test.sh
// builds the suite once more with it). A test that cannot run there, such as
// one that caps the address space that the sanitizer's shadow memory needs,
// skips itself:
//
//   if (qvtest::kAddressSanitizer) GTEST_SKIP() << "caps the address space";
#pragma once

namespace qvtest {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

}  // namespace qvtest
