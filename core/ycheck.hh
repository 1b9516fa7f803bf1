// Argument checks and consistency checks shared by every module.
//
// A module names itself once, before its first check:
//
//     namespace { constexpr char kModuleName[] = "ytree"; }
//
// Checks log in the domain named by Y_CHECK_DOMAIN, the library's own domain
// unless a library defines it before including this header.
#ifndef YARVO_CORE_YCHECK_HH
#define YARVO_CORE_YCHECK_HH

#include <cstdlib>

#include "core/yarvo.h"

#ifndef Y_CHECK_DOMAIN
#define Y_CHECK_DOMAIN Y_LOG_DOMAIN_YARVO
#endif

namespace yarvo::internal {

// Inline, so that every library built on yarvo12 reports through the
// exported y_log() without exporting these helpers.

// "file %s: line %d (%s): assertion `%s' failed." at the critical level.
inline void check_failed(const char *domain, const char *file, int line,
                         const char *function, const char *expression) {
  y_log(domain, Y_LOG_LEVEL_CRITICAL,
        "file %s: line %d (%s): assertion `%s' failed.", file, line, function,
        expression);
}

// "file %s: line %d (%s): assertion failed: (%s)" at the error level; fatal.
[[noreturn]] inline void assertion_failed(const char *domain, const char *file,
                                          int line, const char *function,
                                          const char *expression) {
  y_log(domain, Y_LOG_LEVEL_ERROR,
        "file %s: line %d (%s): assertion failed: (%s)", file, line, function,
        expression);
  std::abort();  // not reached: the error level is always fatal
}

// "file %s: line %d (%s): should not be reached" at the error level; fatal.
[[noreturn]] inline void not_reached(const char *domain, const char *file,
                                     int line, const char *function) {
  y_log(domain, Y_LOG_LEVEL_ERROR, "file %s: line %d (%s): should not be reached",
        file, line, function);
  std::abort();  // not reached: the error level is always fatal
}

}  // namespace yarvo::internal

// Argument checks: report the expression text and return at once.
#define Y_RETURN_IF_FAIL(expr) Y_RETURN_IF_FAIL_AS(expr, #expr)
#define Y_RETURN_VAL_IF_FAIL(expr, val) Y_RETURN_VAL_IF_FAIL_AS(expr, #expr, val)

// The same, for checks whose documented text differs from the code.
#define Y_RETURN_IF_FAIL_AS(expr, text) \
  Y_RETURN_IF_FAIL_IN(__func__, expr, text)
#define Y_RETURN_VAL_IF_FAIL_AS(expr, text, val) \
  Y_RETURN_VAL_IF_FAIL_IN(__func__, expr, text, val)

// The same, reported as made in the named function: for a helper that
// checks on behalf of its public caller, whose name the report must carry.
#define Y_RETURN_IF_FAIL_IN(function, expr, text)                           \
  do {                                                                      \
    if (!(expr)) [[unlikely]] {                                             \
      ::yarvo::internal::check_failed(Y_CHECK_DOMAIN, kModuleName, __LINE__, \
                                      function, text);                      \
      return;                                                               \
    }                                                                       \
  } while (0)
#define Y_RETURN_VAL_IF_FAIL_IN(function, expr, text, val)                  \
  do {                                                                      \
    if (!(expr)) [[unlikely]] {                                             \
      ::yarvo::internal::check_failed(Y_CHECK_DOMAIN, kModuleName, __LINE__, \
                                      function, text);                      \
      return (val);                                                         \
    }                                                                       \
  } while (0)

// Consistency checks of the library's own invariants; a failure aborts.
#define Y_ASSERT(expr) Y_ASSERT_AS(expr, #expr)
#define Y_ASSERT_AS(expr, text) Y_ASSERT_IN(__func__, expr, text)
// The same, reported as made in the named function.
#define Y_ASSERT_IN(function, expr, text)                                   \
  do {                                                                      \
    if (!(expr)) [[unlikely]]                                               \
      ::yarvo::internal::assertion_failed(Y_CHECK_DOMAIN, kModuleName,      \
                                          __LINE__, function, text);        \
  } while (0)
// Invariants too costly to test on every call in a release build: checked
// (fatally, like Y_ASSERT) only where YARVO_DEBUG_ASSERTS is defined, as it
// is in test and sanitizer builds; otherwise the expression is not evaluated.
#ifdef YARVO_DEBUG_ASSERTS
#define Y_DEBUG_ASSERT(expr) Y_ASSERT(expr)
#else
#define Y_DEBUG_ASSERT(expr) \
  do {                       \
    if (false) (void)(expr); \
  } while (0)
#endif

#define Y_NOT_REACHED() \
  ::yarvo::internal::not_reached(Y_CHECK_DOMAIN, kModuleName, __LINE__, __func__)

#endif  // YARVO_CORE_YCHECK_HH
