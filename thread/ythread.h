/* ythread.h - thread support for the yarvo12 library.
 *
 * The library creates no threads and locks nothing until thread support is
 * turned on. A program that calls the library from more than one thread
 * calls y_thread_support_init() first, before a second thread starts; link
 * with -lythread. */
#ifndef YTHREAD_H
#define YTHREAD_H

#include "yarvo.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Fills the library's thread function table with POSIX-threads operations,
 * prepares the library's locks and per-thread keys, and turns locking on.
 * Calling it again does nothing. */
YARVO_API void y_thread_support_init(void);

#ifdef __cplusplus
}
#endif

#endif /* YTHREAD_H */
