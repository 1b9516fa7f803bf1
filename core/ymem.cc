// Checked allocation on top of the platform allocator: a request for zero
// bytes gives NULL, and running out of memory is a fatal log message, so
// callers never test a non-zero request for NULL.
#include <cstdlib>

#include "core/ymem.hh"
#include "core/yarvo.h"

namespace yarvo::internal {
YMutex mem_chunk_lock = nullptr;
}  // namespace yarvo::internal

extern "C" {

void *y_malloc(unsigned long size) {
  if (size == 0) return nullptr;
  void *mem = std::malloc(size);
  if (mem == nullptr)
    y_log(Y_LOG_DOMAIN_YARVO, Y_LOG_LEVEL_ERROR, "could not allocate %ld bytes",
          static_cast<long>(size));
  return mem;
}

void *y_malloc0(unsigned long size) {
  if (size == 0) return nullptr;
  void *mem = std::calloc(size, 1);
  if (mem == nullptr)
    y_log(Y_LOG_DOMAIN_YARVO, Y_LOG_LEVEL_ERROR, "could not allocate %ld bytes",
          static_cast<long>(size));
  return mem;
}

void *y_realloc(void *mem, unsigned long size) {
  if (size == 0) {
    y_free(mem);
    return nullptr;
  }
  void *result = std::realloc(mem, size);
  if (result == nullptr)
    y_log(Y_LOG_DOMAIN_YARVO, Y_LOG_LEVEL_ERROR,
          "could not reallocate %lu bytes", size);
  return result;
}

void y_free(void *mem) {
  if (mem != nullptr) std::free(mem);
}

void y_mem_profile(void) {}

void y_mem_check(void *) {}

void y_mem_init(void) {
  yarvo::internal::store_handle(yarvo::internal::mem_chunk_lock,
                                Y_THREAD_FUNCTIONS_FOR_YARVO_USE.mutex_new());
}

}  // extern "C"
