#pragma once
// GCC 12, when optimising, reports -Wrestrict inside the standard library's
// operator+(const char*, std::string&&) ("accessing 9223372036854775810 or more bytes ...
// may overlap"): the copy it sees can never run, and later GCC releases no longer report
// it. The pair below silences that false positive around the one statement that meets it,
// so the build stays free of warnings without giving the warning up anywhere else. Other
// compilers have no such warning and see nothing.
#if defined(__GNUC__) && !defined(__clang__)
#define QERNO_FALSE_RESTRICT_BEGIN \
  _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wrestrict\"")
#define QERNO_FALSE_RESTRICT_END _Pragma("GCC diagnostic pop")
#else
#define QERNO_FALSE_RESTRICT_BEGIN
#define QERNO_FALSE_RESTRICT_END
#endif
