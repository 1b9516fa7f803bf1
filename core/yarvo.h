/* yarvo.h - public interface of the yarvo12 utility library.
 *
 * Checked memory and memory chunks, logging, containers, strings, an event
 * loop with I/O channels, a lexical scanner and calendar dates, for C and
 * C++ programs. Include this header and nothing else; link with -lyarvo12.
 *
 * Conventions kept by every declaration below:
 *  - Every exported declaration starts a line with YARVO_API and names its
 *    function or datum on that line (the build derives the export list and
 *    the upper-case alias of each name from these lines).
 *  - A failed argument check logs a critical message in the "Yarvo" domain,
 *    "file F: line N (FUNC): assertion `EXPR' failed.", and the function
 *    returns its neutral value (NULL, 0, FALSE or nothing) without changing
 *    anything.
 *  - Every block the library hands out comes from y_malloc() and is released
 *    with y_free() or the matching destroy function.
 *  - A few calls that programs make in tight loops (appending a byte to a
 *    string buffer, the date accessors and setters) also come as inline
 *    fast paths behind macros of the same names. Each macro evaluates its
 *    arguments once and does exactly what the function does; anything but
 *    the common case goes to the exported function, so checks, messages and
 *    results stay the library's. The function's address, or its name in
 *    parentheses, gives the exported function. Defining YARVO_NO_INLINE
 *    before including this header turns the fast paths off.
 */
#ifndef YARVO_H
#define YARVO_H

#include <stdarg.h>
#include <stddef.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ==== basics ============================================================ */

#if defined(__GNUC__)
#define YARVO_API __attribute__((visibility("default")))
#define Y_PRINTF(format_index, first_arg) \
  __attribute__((format(printf, format_index, first_arg)))
#define Y_NORETURN __attribute__((noreturn))
#define Y_SENTINEL __attribute__((sentinel))
#else
#define YARVO_API
#define Y_PRINTF(format_index, first_arg)
#define Y_NORETURN
#define Y_SENTINEL
#endif

#ifndef FALSE
#define FALSE 0
#endif
#ifndef TRUE
#define TRUE 1
#endif

/* ==== shared types ======================================================= */

/* Callback kinds used by several families. All pass user data unchanged. */
typedef int (*YCompareFunc)(const void *a, const void *b);
typedef int (*YEqualFunc)(const void *a, const void *b);
typedef unsigned int (*YHashFunc)(const void *key);
typedef void (*YHashForeachFunc)(void *key, void *value, void *user_data);
typedef int (*YHashRemoveFunc)(void *key, void *value, void *user_data);
typedef void (*YFunc)(void *data, void *user_data);
typedef void (*YDestroyNotify)(void *data);
typedef int (*YTraverseFunc)(void *key, void *value, void *user_data);

typedef enum {
  Y_IN_ORDER = 0,
  Y_PRE_ORDER = 1,
  Y_POST_ORDER = 2,
  Y_LEVEL_ORDER = 3
} YTraverseType;

/* A list is a pointer to its first node; NULL is the empty list. */
typedef struct _YList YList;
struct _YList {
  void *data;
  YList *next;
  YList *prev;
};

typedef struct _YSList YSList;
struct _YSList {
  void *data;
  YSList *next;
};

/* Records defined in their own sections below, or opaque. */
typedef struct _YMemChunk YMemChunk;
typedef struct _YAllocator YAllocator;
typedef struct _YArray YArray;
typedef struct _YPtrArray YPtrArray;
typedef struct _YByteArray YByteArray;
typedef struct _YHashTable YHashTable;
typedef struct _YTree YTree;
typedef struct _YNode YNode;
typedef struct _YRelation YRelation;
typedef struct _YTuples YTuples;
typedef struct _YCache YCache;
typedef struct _YData YData;
typedef struct _YHook YHook;
typedef struct _YHookList YHookList;
typedef struct _YCompletion YCompletion;
typedef struct _YString YString;
typedef struct _YStringChunk YStringChunk;
typedef struct _YIOChannel YIOChannel;
typedef struct _YTimer YTimer;
typedef struct _YScanner YScanner;
typedef struct _YDate YDate;

/* Id of an interned string; 0 means none. */
typedef unsigned int YQuark;

/* ==== memory ============================================================= */

/* Returns a block of size bytes, or NULL for size 0. Running out of memory
 * is a fatal error ("could not allocate N bytes"), so the result of a
 * non-zero request is never NULL. */
YARVO_API void *y_malloc(unsigned long size);
/* As y_malloc(), with the block filled with zero bytes. */
YARVO_API void *y_malloc0(unsigned long size);
/* Resizes mem (NULL allocates afresh). Size 0 frees mem and returns NULL.
 * Failure is fatal ("could not reallocate N bytes"). */
YARVO_API void *y_realloc(void *mem, unsigned long size);
/* Releases a block from the functions above; NULL is ignored. */
YARVO_API void y_free(void *mem);
/* Kept for callers of older releases; both do nothing. */
YARVO_API void y_mem_profile(void);
YARVO_API void y_mem_check(void *mem);
/* Creates the memory-chunk lock. Called once by thread support. */
YARVO_API void y_mem_init(void);

/* ==== memory chunks and allocators ======================================= */

/* Kinds of memory chunk. Any kind other than Y_ALLOC_AND_FREE behaves as
 * Y_ALLOC_ONLY. */
#define Y_ALLOC_ONLY 1
#define Y_ALLOC_AND_FREE 2

/* One block from y_malloc(): this header, then area_size bytes of atoms. */
typedef struct _YMemArea YMemArea;
struct _YMemArea {
  YMemArea *next;          /* the chunk's area list */
  YMemArea *prev;
  unsigned int index;      /* first byte not yet cut */
  unsigned int free_bytes; /* bytes neither in use nor on the free list */
  unsigned int allocated;  /* atoms in use */
  int marked;              /* every atom came back; none is reused */
};

/* A chunk hands out atoms of atom_size bytes cut from areas. Callers may
 * read its fields; only the functions below change them. */
struct _YMemChunk {
  const char *name;        /* not copied; used in the statistics only */
  int kind;
  int area_count;          /* areas held, the spare included */
  int marked_area_count;   /* areas wholly free and not yet released */
  unsigned int atom_size;  /* a multiple of 8 */
  unsigned int area_size;  /* usable bytes of one area */
  YMemArea *current_area;  /* where new atoms are cut */
  YMemArea *areas;         /* every area, newest first */
  YMemArea *spare_area;    /* one wholly free area kept for reuse */
  void *atom_free_list;    /* freed atoms, linked through their first word */
  YTree *area_tree;        /* areas by address (Y_ALLOC_AND_FREE only) */
  YMemChunk *next;         /* the process-wide chunk list */
  YMemChunk *prev;
};

/* Owner of a memory chunk of list, singly linked list or n-ary tree nodes.
 * The node families set kind and fill mem_chunk and free_list. */
struct _YAllocator {
  char *name;                     /* owned copy; names the chunk */
  unsigned short prealloc_count;  /* nodes per chunk area, 1 to 65535 */
  unsigned int is_unused : 1;     /* TRUE while on no allocator stack */
  unsigned int kind : 4;          /* 0 none yet, 1 YList, 2 YSList, 3 YNode */
  YAllocator *stack_link;         /* the allocator below on its stack */
  YMemChunk *mem_chunk;
  void *free_list;
};

/* Returns a new chunk of atoms of atom_size bytes (rounded up to a multiple
 * of 8), cut from areas of about area_size bytes (at most 65536, at least
 * one atom; 0 means one atom). name is not copied and must outlive the
 * chunk. A non-positive atom_size fails a check and gives NULL. Release it
 * with y_mem_chunk_destroy(). */
YARVO_API YMemChunk *y_mem_chunk_new(const char *name, int atom_size, unsigned int area_size, int kind);
/* Releases the chunk and every area; atoms taken from it become invalid. */
YARVO_API void y_mem_chunk_destroy(YMemChunk *mem_chunk);
/* Returns an uninitialised atom owned by the chunk; NULL for a NULL chunk. */
YARVO_API void *y_mem_chunk_alloc(YMemChunk *mem_chunk);
/* As y_mem_chunk_alloc(), with the atom's bytes set to zero. */
YARVO_API void *y_mem_chunk_alloc0(YMemChunk *mem_chunk);
/* Gives an atom back. A Y_ALLOC_AND_FREE chunk reuses it and releases an
 * area once all its atoms are back; a Y_ALLOC_ONLY chunk ignores the call. */
YARVO_API void y_mem_chunk_free(YMemChunk *mem_chunk, void *mem);
/* Releases every area of a Y_ALLOC_AND_FREE chunk whose atoms are all free. */
YARVO_API void y_mem_chunk_clean(YMemChunk *mem_chunk);
/* Releases every area and returns the chunk to its state after creation;
 * every atom handed out before becomes invalid. */
YARVO_API void y_mem_chunk_reset(YMemChunk *mem_chunk);
/* Logs at the info level "NAME: N bytes using M mem areas". */
YARVO_API void y_mem_chunk_print(YMemChunk *mem_chunk);
/* Logs the number of chunks of the process, then each chunk's statistics,
 * newest first. Not to be run while another thread uses or destroys a
 * chunk. */
YARVO_API void y_mem_chunk_info(void);
/* Cleans every chunk of the process, under the same condition. */
YARVO_API void y_blow_chunks(void);
/* Returns a new allocator with a copy of name and n_preallocs nodes per
 * area (0 gives 1, more than 65535 gives 65535), or NULL for a NULL name.
 * Release it with y_allocator_free(). */
YARVO_API YAllocator *y_allocator_new(const char *name, unsigned int n_preallocs);
/* Releases the allocator and its chunk, which invalidates every node taken
 * from it. An allocator still on a stack fails a check and is kept. */
YARVO_API void y_allocator_free(YAllocator *allocator);

/* ==== logging ============================================================ */

typedef unsigned int YLogLevelFlags;

#define Y_LOG_FLAG_RECURSION (1u << 0)
#define Y_LOG_FLAG_FATAL (1u << 1)
#define Y_LOG_LEVEL_ERROR (1u << 2)
#define Y_LOG_LEVEL_CRITICAL (1u << 3)
#define Y_LOG_LEVEL_WARNING (1u << 4)
#define Y_LOG_LEVEL_MESSAGE (1u << 5)
#define Y_LOG_LEVEL_INFO (1u << 6)
#define Y_LOG_LEVEL_DEBUG (1u << 7)
/* Bits 8 to 31 are free for application-defined levels. */
#define Y_LOG_LEVEL_USER_SHIFT 8
#define Y_LOG_LEVEL_MASK (~(Y_LOG_FLAG_RECURSION | Y_LOG_FLAG_FATAL))

/* A handler gets the domain as the caller gave it (NULL stays NULL), one
 * level bit with the computed flags, and the formatted message. */
typedef void (*YLogFunc)(const char *log_domain, YLogLevelFlags log_level,
                         const char *message, void *user_data);
typedef void (*YPrintFunc)(const char *string);

/* The library's own log domain, "Yarvo". */
YARVO_API extern const char *const Y_LOG_DOMAIN_YARVO;

/* Logs a message. Each level bit is handled on its own, highest first; a
 * fatal message (error level, a fatal mask, or a recursed message by
 * default) aborts the process after its handler returns. Messages longer
 * than 1023 bytes are cut. */
YARVO_API void y_log(const char *log_domain, YLogLevelFlags log_level,
                     const char *format, ...) Y_PRINTF(3, 4);
YARVO_API void y_logv(const char *log_domain, YLogLevelFlags log_level,
                      const char *format, va_list args) Y_PRINTF(3, 0);

/* Installs a handler for the given levels of a domain (NULL is the domain
 * of messages without one). The newest matching handler wins. Returns its
 * id (ids start at 1 and are never reused), or 0 on a failed check. */
YARVO_API unsigned int y_log_set_handler(const char *log_domain,
                                         YLogLevelFlags log_levels,
                                         YLogFunc log_func, void *user_data);
/* Removes one handler; an unknown domain or id logs a warning. */
YARVO_API void y_log_remove_handler(const char *log_domain,
                                    unsigned int handler_id);
/* Sets which levels are fatal in a domain (the error level always is) and
 * returns the previous mask; a new domain starts at recursion + error. */
YARVO_API YLogLevelFlags y_log_set_fatal_mask(const char *log_domain,
                                              YLogLevelFlags fatal_mask);
/* Sets which of the standard levels are fatal in every domain (the error
 * level always is) and returns the previous mask. */
YARVO_API YLogLevelFlags y_log_set_always_fatal(YLogLevelFlags fatal_mask);
/* The handler used when no installed handler matches: writes the message
 * with a level prefix to descriptor 2 when the level, flags cleared and read
 * as a signed int, is at most 31 (error, critical, warning, their
 * combinations, and the user level of bit 31), else to descriptor 1. A NULL
 * message is written as a note that it was NULL. */
YARVO_API void y_log_default_handler(const char *log_domain,
                                     YLogLevelFlags log_level,
                                     const char *message, void *unused_data);

/* Formats and writes to standard output (standard error), or hands the text
 * to the installed print (printerr) handler. No line feed is added. A NULL
 * format fails the check and prints nothing. */
YARVO_API void y_print(const char *format, ...) Y_PRINTF(1, 2);
YARVO_API void y_printerr(const char *format, ...) Y_PRINTF(1, 2);

/* Each setter installs func (NULL restores the default) and returns the
 * function it replaced. The error, warning and message handlers take over
 * the default output of messages logged without a domain. */
YARVO_API YPrintFunc y_set_print_handler(YPrintFunc func);
YARVO_API YPrintFunc y_set_printerr_handler(YPrintFunc func);
YARVO_API YPrintFunc y_set_error_handler(YPrintFunc func);
YARVO_API YPrintFunc y_set_warning_handler(YPrintFunc func);
YARVO_API YPrintFunc y_set_message_handler(YPrintFunc func);

/* Creates the messages lock and the per-thread recursion key. Called once
 * by thread support. */
YARVO_API void y_messages_init(void);

/* ==== thread hooks and static mutexes ==================================== */

typedef struct _YMutex *YMutex;
typedef struct _YPrivate *YPrivate;

/* Operations that a thread library installs. Slots the library never calls
 * are reserved for the thread library's own use. */
typedef struct _YThreadFunctions {
  YMutex (*mutex_new)(void);
  void (*mutex_lock)(YMutex mutex);
  void (*reserved_2)(void);
  void (*mutex_unlock)(YMutex mutex);
  void (*reserved_4)(void);
  void (*reserved_5)(void);
  void (*reserved_6)(void);
  void (*reserved_7)(void);
  void (*reserved_8)(void);
  void (*reserved_9)(void);
  void (*reserved_10)(void);
  YPrivate (*private_new)(YDestroyNotify destructor);
  void *(*private_get)(YPrivate private_key);
  void (*private_set)(YPrivate private_key, void *value);
} YThreadFunctions;

/* Filled by the thread library before it sets Y_THREADS_GOT_INITIALIZED.
 * Until then the creation slots hold a function that reports "The thread
 * system is not yet initialized." and aborts. */
YARVO_API extern YThreadFunctions Y_THREAD_FUNCTIONS_FOR_YARVO_USE;
/* FALSE until thread support is on; from then on every lock is real. */
YARVO_API extern int Y_THREADS_GOT_INITIALIZED;
/* For the thread library's use; the library never reads it. */
YARVO_API extern int Y_THREAD_USE_DEFAULT_IMPL;

/* A mutex in static storage, created on first use once threads are on. */
typedef struct {
  YMutex mutex;
} YStaticMutex;
#define Y_STATIC_MUTEX_INIT \
  { NULL }

/* Returns the handle of a static mutex (mutex points at its field),
 * creating it on first use; NULL while threads are not initialised. */
YARVO_API YMutex y_static_mutex_get_mutex_impl(YMutex *mutex);
/* Prepares the locks and per-thread keys of the library. Called once by
 * thread support, after the table is filled. */
YARVO_API void y_mutex_init(void);

/* ==== utilities ========================================================== */

/* Version of the headers a program was compiled with; the data below give
 * the version of the library it runs with. */
#define YARVO_VERSION_MAJOR 1
#define YARVO_VERSION_MINOR 2
#define YARVO_VERSION_MICRO 2
/* Releases since the interface last changed, and since it last lost or
 * changed a function; they give the shared library's version numbers. */
#define YARVO_VERSION_INTERFACE_AGE 2
#define YARVO_VERSION_BINARY_AGE 2

/* Version of the running library: 1.2.2, interface age 2, binary age 2. */
YARVO_API extern const unsigned int YARVO_MAJOR_VERSION;
YARVO_API extern const unsigned int YARVO_MINOR_VERSION;
YARVO_API extern const unsigned int YARVO_MICRO_VERSION;
YARVO_API extern const unsigned int YARVO_INTERFACE_AGE;
YARVO_API extern const unsigned int YARVO_BINARY_AGE;

/* The bit scans cover every bit of an unsigned long (64 on this platform).
 * Returns the number of the lowest set bit of mask above nth_bit, or -1;
 * start with nth_bit = -1 to find the lowest set bit. */
YARVO_API int y_bit_nth_lsf(unsigned long mask, int nth_bit);
/* Returns the number of the highest set bit of mask below nth_bit, or -1;
 * a negative nth_bit counts as the width, so -1 finds the highest set bit. */
YARVO_API int y_bit_nth_msf(unsigned long mask, int nth_bit);
/* Returns the number of bits needed to hold number: 1 for 0 and 1, else the
 * position of its highest set bit plus one. */
YARVO_API unsigned int y_bit_storage(unsigned long number);

typedef void (*YVoidFunc)(void);
/* Registers func to run at process exit. A refusal of the system is a fatal
 * error: "Could not register atexit() function: " and the system's text.
 * A NULL func fails the check. */
YARVO_API void y_atexit(YVoidFunc func);

/* One named flag of a debug string. */
typedef struct _YDebugKey {
  const char *key;
  unsigned int value;
} YDebugKey;

/* Returns the OR of the values of the keys named in string, names separated
 * by ":" and compared without regard to case; "all" (in any case) names
 * every key. Empty and unknown names add nothing. A NULL string, or NULL
 * keys with a non-zero nkeys, fails the check and gives 0. */
YARVO_API unsigned int y_parse_debug_string(const char *string,
                                            const YDebugKey *keys,
                                            unsigned int nkeys);

/* Path names use "/" as separator; a name is absolute when it begins with
 * "/". A NULL file_name fails the check and gives NULL (FALSE). */

/* Returns the part of file_name after its last "/" (empty for a name that
 * ends in "/"), or file_name itself without one. Not a copy. */
YARVO_API const char *y_basename(const char *file_name);
/* Returns TRUE when file_name begins with "/". */
YARVO_API int y_path_is_absolute(const char *file_name);
/* Returns the position in file_name behind its root "/", or NULL for a
 * relative name. */
YARVO_API const char *y_path_skip_root(const char *file_name);
/* Returns a new string with the directory part of file_name: "." without a
 * "/", "/" when the only "/" is the first character, otherwise the text
 * before the last run of "/". Release it with y_free(). */
YARVO_API char *y_dirname(const char *file_name);
/* Returns a new string with the current directory, however long; "/" only
 * when the system cannot tell. Release it with y_free(). */
YARVO_API char *y_get_current_dir(void);
/* Returns the value of an environment variable, or NULL; not a copy. A NULL
 * variable fails the check and gives NULL. */
YARVO_API const char *y_getenv(const char *variable);

/* User information, computed once on the first call of any of these four
 * and kept for the life of the process (later changes of the environment
 * are not seen). The library owns the strings. */

/* The login name of the user's password entry, or "somebody". */
YARVO_API const char *y_get_user_name(void);
/* The full-name field of the password entry up to its first ",", or
 * "Unknown". */
YARVO_API const char *y_get_real_name(void);
/* "HOME", else the password entry's home directory; NULL when neither
 * gives one. */
YARVO_API const char *y_get_home_dir(void);
/* The first of "TMPDIR", "TMP" and "TEMP" that is set, else ".". */
YARVO_API const char *y_get_tmp_dir(void);

/* Returns the program name last set, or NULL if none was. The string stays
 * valid until the next y_set_prgname(). */
YARVO_API const char *y_get_prgname(void);
/* Stores a copy of prgname (NULL clears it) and releases the previous one. */
YARVO_API void y_set_prgname(const char *prgname);

/* ==== fatal-error query ================================================== */

/* TRUE until cleared from outside (typically by a person with a debugger);
 * a halted process waits while it is non-zero, then sets it back to TRUE,
 * so each halt needs its own release. */
YARVO_API extern int YARVO_ON_ERROR_HALT;

/* Asks on standard output "[E]xit, [H]alt, show [S]tack trace or
 * [P]roceed" and reads the answer, one letter and a line feed, from
 * standard input; anything else asks again. Exit ends the process with
 * status 0; halt waits on YARVO_ON_ERROR_HALT and returns; stack trace runs
 * y_on_error_stack_trace() and asks again; proceed returns. End of input
 * (or a read error) on standard input counts as proceed. A NULL prg_name
 * means the program name of y_get_prgname(); without any, the stack trace
 * is not offered. */
YARVO_API void y_on_error_query(const char *prg_name);
/* Prints the stack frames of this process on standard output by running
 * "gdb" (found through the search path) on prg_name and the process id, and
 * waits until the debugger has finished or YARVO_ON_ERROR_HALT is cleared.
 * Where the system restricts debugging, lets its own descendants attach.
 * Failures are reported on standard error. A NULL prg_name does nothing. */
YARVO_API void y_on_error_stack_trace(const char *prg_name);

/* ==== static private data ================================================ */

/* A variable in static storage that holds one pointer per thread (one for
 * the whole process before thread support is on). Declare it with
 * Y_STATIC_PRIVATE_INIT; it needs no creation call and is never destroyed.
 * The index is assigned by the library on the first set. */
typedef struct {
  unsigned int index;
} YStaticPrivate;
#define Y_STATIC_PRIVATE_INIT \
  { 0 }

/* Returns the calling thread's value of private_key, or NULL when this
 * thread never set it. Checks nothing. */
YARVO_API void *y_static_private_get(YStaticPrivate *private_key);
/* Stores data with its notify (may be NULL) for the calling thread. A
 * notify stored before is then called with its data, after the new value
 * is in place; notifies left at thread end run when the thread ends.
 * Checks nothing. */
YARVO_API void y_static_private_set(YStaticPrivate *private_key, void *data,
                                    YDestroyNotify notify);

/* ==== doubly linked lists ================================================ */

/* Nodes of every list come from the YAllocator on top of a process-wide
 * stack and go back to the free list of the allocator on top at release
 * time, whatever allocator they came from. They are never returned to the
 * system. An allocator must therefore outlive every node taken from its
 * chunk, including nodes released while another allocator was on top.
 *
 * When the stack is empty, the first allocation or release creates the
 * default allocator ("Yarvo default YList allocator", 128 nodes per area)
 * and pushes it, so releasing nodes after the stack was popped empty is
 * safe and the nodes are reused.
 *
 * With thread support on, and until an allocator is first pushed or popped
 * (for lists, singly linked lists and n-ary nodes alike, each kind on its
 * own), every thread keeps the nodes it releases in a cache of its own that
 * stands for the top of the default allocator's free list: one thread sees
 * the order above, and with several threads each gets its own released
 * nodes back first. The first push or pop hands every cache back to the
 * default allocator (each thread's before its next node operation, or at
 * its end). */

/* Makes allocator the top of the list-allocator stack. A NULL allocator or
 * one already on a stack logs a check (as "y_list_validate_allocator") and
 * is not pushed. An allocator that served another node kind loses its old
 * chunk first, which invalidates every node taken from it; one that served
 * lists before keeps its chunk and released nodes. */
YARVO_API void y_list_push_allocator(YAllocator *allocator);
/* Takes the top allocator off the stack (an empty stack is left alone). It
 * keeps its chunk and released nodes; free it with y_allocator_free() once
 * its nodes are no longer in use, or push it again. */
YARVO_API void y_list_pop_allocator(void);

/* Returns a node whose data, next and prev are NULL: the next node of the
 * most recently released batch, or a fresh one from the chunk. */
YARVO_API YList *y_list_alloc(void);
/* Releases list and every node after it (prev links and earlier nodes are
 * not looked at) in constant time; the data are not freed. NULL does
 * nothing. The nodes come back from y_list_alloc() in list order, second
 * node first and the given node last. */
YARVO_API void y_list_free(YList *list);
/* Releases the one node list, which must already be unlinked; it is the
 * next node y_list_alloc() returns. NULL does nothing. */
YARVO_API void y_list_free_1(YList *list);

/* Each operation below takes a list by its first node (NULL is the empty
 * list) and returns the first node of the result; data pointers are
 * compared for identity only and never freed. */

/* Adds data at the end (a walk: build long lists by prepending and one
 * y_list_reverse()). */
YARVO_API YList *y_list_append(YList *list, void *data);
/* Adds data before the node list; when list has a prev, the new node goes
 * between the two. Returns the new node. */
YARVO_API YList *y_list_prepend(YList *list, void *data);
/* Adds data at index position: a negative position or one at or past the
 * end appends, 0 prepends. */
YARVO_API YList *y_list_insert(YList *list, void *data, int position);
/* Links list2 after the last node of list1; no node is copied. */
YARVO_API YList *y_list_concat(YList *list1, YList *list2);
/* Unlinks and releases the first node holding data; later ones stay. */
YARVO_API YList *y_list_remove(YList *list, const void *data);
/* Unlinks link (joining its neighbours) without releasing it; its next and
 * prev become NULL. A NULL link changes nothing. */
YARVO_API YList *y_list_remove_link(YList *list, YList *link);
/* Returns a new list with the same data pointers; release with
 * y_list_free(). */
YARVO_API YList *y_list_copy(YList *list);
/* Reverses the list in place and returns the former last node. */
YARVO_API YList *y_list_reverse(YList *list);
/* Returns the node n places after list, or NULL past the end. */
YARVO_API YList *y_list_nth(YList *list, unsigned int n);
/* Returns the data of y_list_nth(), or NULL past the end. */
YARVO_API void *y_list_nth_data(YList *list, unsigned int n);
/* Returns the first node holding data, or NULL. */
YARVO_API YList *y_list_find(YList *list, const void *data);
/* Returns the first node for which func(node data, data) is 0, or NULL. A
 * NULL func logs a check and returns list. */
YARVO_API YList *y_list_find_custom(YList *list, const void *data,
                                    YCompareFunc func);
/* Returns the 0-based position of link after list, or -1. */
YARVO_API int y_list_position(YList *list, YList *link);
/* Returns the 0-based position of the first node holding data, or -1. */
YARVO_API int y_list_index(YList *list, const void *data);
/* Returns the last (first) node of the list that holds list; NULL for
 * NULL. */
YARVO_API YList *y_list_last(YList *list);
YARVO_API YList *y_list_first(YList *list);
/* Returns the number of nodes from list to the end. */
YARVO_API unsigned int y_list_length(YList *list);
/* Calls func(data, user_data) for each node in order; func must not
 * release the node it is given. A NULL func logs a check. */
YARVO_API void y_list_foreach(YList *list, YFunc func, void *user_data);
/* Inserts data before the first element that does not compare greater, so
 * before any equal ones. A NULL func logs a check and returns list. */
YARVO_API YList *y_list_insert_sorted(YList *list, void *data,
                                      YCompareFunc func);
/* Merge sort, O(n log n). Not stable: elements that compare equal end in
 * the reverse of their input order. A NULL compare_func logs a check and
 * returns list. */
YARVO_API YList *y_list_sort(YList *list, YCompareFunc compare_func);
/* Natural merge sort over ascending runs: O(n) on sorted input, which
 * comes back unchanged. Among equal elements, those of a later run go
 * first. A NULL compare_func logs a check and returns list. */
YARVO_API YList *y_list_sort2(YList *list, YCompareFunc compare_func);

/* ==== singly linked lists ================================================ */

/* Nodes come from an allocator stack of their own, independent of the
 * YList one but built the same way (see above), with the default
 * allocator "Yarvo default YSList allocator". One allocator record is on
 * at most one stack at a time. */

/* As y_list_push_allocator(), checks reported as
 * "y_slist_validate_allocator". */
YARVO_API void y_slist_push_allocator(YAllocator *allocator);
/* As y_list_pop_allocator(). */
YARVO_API void y_slist_pop_allocator(void);
/* Returns a node whose data and next are NULL. */
YARVO_API YSList *y_slist_alloc(void);
/* Releases list and every node after it in constant time. */
YARVO_API void y_slist_free(YSList *list);
/* Releases the one node list, which must already be unlinked. */
YARVO_API void y_slist_free_1(YSList *list);

/* As the YList operations of the same name, without prev links. */
YARVO_API YSList *y_slist_append(YSList *list, void *data);
/* Returns a new node whose next is list. */
YARVO_API YSList *y_slist_prepend(YSList *list, void *data);
/* A negative position appends, 0 prepends; otherwise the new node lands at
 * index position, or at the end of a shorter list. */
YARVO_API YSList *y_slist_insert(YSList *list, void *data, int position);
YARVO_API YSList *y_slist_concat(YSList *list1, YSList *list2);
/* Unlinks and releases the first node holding data. */
YARVO_API YSList *y_slist_remove(YSList *list, const void *data);
/* Unlinks link and clears its next, without releasing it; a link that is
 * not in the list changes nothing. */
YARVO_API YSList *y_slist_remove_link(YSList *list, YSList *link);
YARVO_API YSList *y_slist_copy(YSList *list);
YARVO_API YSList *y_slist_reverse(YSList *list);
YARVO_API YSList *y_slist_nth(YSList *list, unsigned int n);
YARVO_API void *y_slist_nth_data(YSList *list, unsigned int n);
YARVO_API YSList *y_slist_find(YSList *list, const void *data);
/* A NULL func logs a check and returns list. */
YARVO_API YSList *y_slist_find_custom(YSList *list, const void *data,
                                      YCompareFunc func);
YARVO_API int y_slist_position(YSList *list, YSList *link);
YARVO_API int y_slist_index(YSList *list, const void *data);
YARVO_API YSList *y_slist_last(YSList *list);
YARVO_API unsigned int y_slist_length(YSList *list);
/* A NULL func logs a check. */
YARVO_API void y_slist_foreach(YSList *list, YFunc func, void *user_data);
/* A NULL func logs a check and returns list. */
YARVO_API YSList *y_slist_insert_sorted(YSList *list, void *data,
                                        YCompareFunc func);
/* As y_list_sort(): equal elements end in reverse input order. */
YARVO_API YSList *y_slist_sort(YSList *list, YCompareFunc compare_func);

/* ==== arrays ============================================================= */

/* A growable array of elements of element_size bytes, copied in by value.
 * Callers read data and len (element i lies at data + i * element_size);
 * the other fields are kept by the library. data is NULL until the first
 * growth; storage grows in powers of two of at least 16 bytes and never
 * shrinks. A zero_terminated array keeps a zeroed element at index len. */
struct _YArray {
  char *data;
  unsigned int len;
  unsigned int alloc;
  unsigned int element_size;
  unsigned int zero_terminated : 1;
  unsigned int clear : 1;
};

/* A YArray of single bytes; callers read data and len. */
struct _YByteArray {
  unsigned char *data;
  unsigned int len;
};

/* A growable vector of pointers; callers read items and len. items is NULL
 * until the first growth; unused slots hold NULL. */
struct _YPtrArray {
  void **items;
  unsigned int len;
  unsigned int alloc;
};

/* Returns a new empty array without storage. zero_terminated keeps a zero
 * element after the last; clear zeroes storage added by growth. Release it
 * with y_array_free(). */
YARVO_API YArray *y_array_new(int zero_terminated, int clear,
                              unsigned int element_size);
/* Releases the array; the element storage too when free_segment is TRUE,
 * otherwise the caller owns data and frees it with y_free(). */
YARVO_API void y_array_free(YArray *array, int free_segment);
/* Copies n elements from values to the end; returns array. Growth to 2^31
 * bytes or more is fatal, as running out of memory is. */
YARVO_API YArray *y_array_append_vals(YArray *array, const void *values,
                                      unsigned int n);
/* Copies n elements from values to the front; returns array. */
YARVO_API YArray *y_array_prepend_vals(YArray *array, const void *values,
                                       unsigned int n);
/* Copies n elements from values to position index, moving the following
 * elements up; returns array. An index beyond len fails the check
 * "index <= array->len" and returns NULL. */
YARVO_API YArray *y_array_insert_vals(YArray *array, unsigned int index,
                                      const void *values, unsigned int n);
/* Sets len to length, growing the storage when needed; shrinking frees
 * nothing and, for a zero_terminated or clear array, zeroes the elements
 * dropped. Returns array. */
YARVO_API YArray *y_array_set_size(YArray *array, unsigned int length);
/* Removes the element at index, keeping the order of the rest. Returns
 * array, or NULL for a NULL array or an index not below len. */
YARVO_API YArray *y_array_remove_index(YArray *array, unsigned int index);
/* Removes the element at index by moving the last element into its place.
 * Returns array, or NULL for a NULL array or an index not below len. */
YARVO_API YArray *y_array_remove_index_fast(YArray *array, unsigned int index);

/* The byte-array functions are those of YArray with element size 1, both
 * flags FALSE; their checks are reported under the YArray names. */
YARVO_API YByteArray *y_byte_array_new(void);
YARVO_API void y_byte_array_free(YByteArray *array, int free_segment);
YARVO_API YByteArray *y_byte_array_append(YByteArray *array,
                                          const void *bytes, unsigned int n);
YARVO_API YByteArray *y_byte_array_prepend(YByteArray *array,
                                           const void *bytes, unsigned int n);
YARVO_API YByteArray *y_byte_array_set_size(YByteArray *array,
                                            unsigned int length);
YARVO_API YByteArray *y_byte_array_remove_index(YByteArray *array,
                                                unsigned int index);
YARVO_API YByteArray *y_byte_array_remove_index_fast(YByteArray *array,
                                                     unsigned int index);

/* Returns a new empty pointer array. Release it with y_ptr_array_free(). */
YARVO_API YPtrArray *y_ptr_array_new(void);
/* Releases the array; the vector too when free_segment is TRUE, otherwise
 * the caller owns items and frees it with y_free(). The pointers themselves
 * are never freed. */
YARVO_API void y_ptr_array_free(YPtrArray *array, int free_segment);
/* Sets len to length; added slots hold NULL. A negative length fails the
 * check "length >= 0". */
YARVO_API void y_ptr_array_set_size(YPtrArray *array, int length);
/* Appends data. Growth to 2^31 slots or more is fatal. */
YARVO_API void y_ptr_array_add(YPtrArray *array, void *data);
/* Removes and returns the pointer at index, keeping the order of the rest;
 * the vacated last slot becomes NULL. NULL on a failed check. */
YARVO_API void *y_ptr_array_remove_index(YPtrArray *array, unsigned int index);
/* Removes and returns the pointer at index, moving the last pointer into
 * its place. NULL on a failed check. */
YARVO_API void *y_ptr_array_remove_index_fast(YPtrArray *array,
                                              unsigned int index);
/* Removes the first slot equal to data as y_ptr_array_remove_index() does;
 * TRUE if one was found. */
YARVO_API int y_ptr_array_remove(YPtrArray *array, void *data);
/* The same, removing as y_ptr_array_remove_index_fast() does. */
YARVO_API int y_ptr_array_remove_fast(YPtrArray *array, void *data);

/* ==== hash tables ======================================================== */

/* A table of untyped keys and values with separate chaining. The record is
 * opaque; the table never copies, frees or interprets keys and values. Its
 * bucket count is a prime of y_spaced_primes_closest()'s table, rebuilt
 * after each change so that entries per bucket stay between 0.3 and 3,
 * unless the table is frozen. A table has no lock: the caller serialises
 * every operation on it, lookups included. Nodes come from one pool shared
 * by all tables of the process and are never returned to the system. */

/* Returns a new empty table with 11 buckets. A NULL hash_func means
 * y_direct_hash; a NULL key_equal_func compares keys as pointers. Release
 * it with y_hash_table_destroy(). */
YARVO_API YHashTable *y_hash_table_new(YHashFunc hash_func, YEqualFunc key_equal_func);
/* Releases the table and its nodes; keys and values are not touched. */
YARVO_API void y_hash_table_destroy(YHashTable *hash_table);
/* Maps key to value. An existing entry gets the new value and keeps its
 * stored key (the given key is not stored); a new entry goes to the end of
 * its chain. */
YARVO_API void y_hash_table_insert(YHashTable *hash_table, void *key, void *value);
/* Removes the entry of key, if any. */
YARVO_API void y_hash_table_remove(YHashTable *hash_table, const void *key);
/* Returns the value of key, or NULL when absent (or on a failed check); a
 * stored NULL value looks the same. */
YARVO_API void *y_hash_table_lookup(YHashTable *hash_table, const void *key);
/* When key has an entry, stores its stored key and value through the
 * pointers that are not NULL and returns TRUE; else returns FALSE and
 * writes nothing. */
YARVO_API int y_hash_table_lookup_extended(YHashTable *hash_table, const void *lookup_key, void **orig_key, void **value);
/* Freezing is counted: automatic resizing stops at the first freeze and
 * the table is rebuilt once when the last matching thaw brings the count
 * back to 0. Thawing a table that is not frozen does nothing. */
YARVO_API void y_hash_table_freeze(YHashTable *hash_table);
YARVO_API void y_hash_table_thaw(YHashTable *hash_table);
/* Calls func(key, value, user_data) for every entry, bucket by bucket.
 * func must not insert or remove entries. */
YARVO_API void y_hash_table_foreach(YHashTable *hash_table, YHashForeachFunc func, void *user_data);
/* Calls func for every entry in the same order and removes each entry for
 * which it returns TRUE; returns the number removed (0 on a failed check).
 * func must not change the table itself. */
YARVO_API unsigned int y_hash_table_foreach_remove(YHashTable *hash_table, YHashRemoveFunc func, void *user_data);
/* Returns the number of entries (0 on a failed check). */
YARVO_API unsigned int y_hash_table_size(YHashTable *hash_table);
/* Returns the first bucket prime strictly greater than num, or the largest
 * one (13845163) when none is. */
YARVO_API unsigned int y_spaced_primes_closest(unsigned int num);

/* Standard hash and equality functions. They check nothing: NULL
 * arguments are outside their contract. */
/* Hash of a NUL-terminated string; bytes count as signed chars. */
YARVO_API unsigned int y_str_hash(const void *v);
/* TRUE when the two strings are equal byte for byte. */
YARVO_API int y_str_equal(const void *v1, const void *v2);
/* The low 32 bits of the pointer itself. */
YARVO_API unsigned int y_direct_hash(const void *v);
/* TRUE when v1 and v2 are the same pointer. */
YARVO_API int y_direct_equal(const void *v1, const void *v2);
/* The int that v points to. */
YARVO_API unsigned int y_int_hash(const void *v);
/* TRUE when the two pointed-to ints are equal. */
YARVO_API int y_int_equal(const void *v1, const void *v2);

/* ==== balanced binary trees ============================================== */

/* An ordered map of untyped keys to values, kept height-balanced. The tree
 * never copies, frees or interprets keys and values. Each function below
 * fails a check for a NULL tree and then returns NULL, 0 or nothing. */

/* Returns a new empty tree ordered by key_compare(a, b), or NULL when
 * key_compare_func is NULL. Release it with y_tree_destroy(). */
YARVO_API YTree *y_tree_new(YCompareFunc key_compare_func);
/* Releases the tree and its nodes; keys and values are left untouched. */
YARVO_API void y_tree_destroy(YTree *tree);
/* Stores value under key. An equal key already present keeps its stored key
 * and gets the new value. */
YARVO_API void y_tree_insert(YTree *tree, void *key, void *value);
/* Removes the node whose key compares equal; an absent key is no error. */
YARVO_API void y_tree_remove(YTree *tree, const void *key);
/* Returns the value stored under a key equal to key, or NULL. */
YARVO_API void *y_tree_lookup(YTree *tree, const void *key);
/* Calls traverse_func(key, value, data) on every node in the given order
 * until a call returns TRUE. Y_LEVEL_ORDER is not supported: it logs a
 * warning and visits nothing. Other orders do nothing; so does an empty
 * tree. A NULL traverse_func fails a check. */
YARVO_API void y_tree_traverse(YTree *tree, YTraverseFunc traverse_func, YTraverseType traverse_type, void *data);
/* Walks from the root calling search_func(node key, data): 0 finds the
 * node, negative goes to smaller keys, positive to greater ones. Returns
 * the value found, or NULL. A NULL search_func fails a check. */
YARVO_API void *y_tree_search(YTree *tree, YCompareFunc search_func, const void *data);
/* Returns the height in nodes (0 for an empty tree), measured by a walk. */
YARVO_API int y_tree_height(YTree *tree);
/* Returns the number of nodes, counted by a walk. */
YARVO_API int y_tree_nnodes(YTree *tree);

/* ==== n-ary trees ======================================================== */

/* A tree node: one data pointer, its siblings, its parent and its first
 * child. A tree is addressed through its root. */
struct _YNode {
  void *data;
  YNode *next;     /* next sibling, NULL for the last child */
  YNode *prev;     /* previous sibling, NULL for the first child */
  YNode *parent;   /* NULL for a root */
  YNode *children; /* first child, NULL for a leaf */
};

/* A root has no parent and no siblings; only roots can be inserted. */
#define Y_NODE_IS_ROOT(node)                                       \
  (((YNode *)(node))->parent == NULL && ((YNode *)(node))->prev == NULL && \
   ((YNode *)(node))->next == NULL)
#define Y_NODE_IS_LEAF(node) (((YNode *)(node))->children == NULL)

/* Which nodes a traversal or a child walk selects; 0 selects none. */
typedef unsigned int YTraverseFlags;
#define Y_TRAVERSE_LEAVES (1u << 0)
#define Y_TRAVERSE_NON_LEAVES (1u << 1)
#define Y_TRAVERSE_ALL (Y_TRAVERSE_LEAVES | Y_TRAVERSE_NON_LEAVES)
#define Y_TRAVERSE_MASK 0x03u

/* Returning TRUE ends the traversal. */
typedef int (*YNodeTraverseFunc)(YNode *node, void *data);
typedef void (*YNodeForeachFunc)(YNode *node, void *data);

/* Nodes come from an allocator stack of their own, kept as the YList one
 * (default allocator "Yarvo default YNode allocator"); released nodes are
 * reused most recent first. Destroying nodes while the stack is empty
 * creates the default allocator first, as y_node_new() does. */

/* As y_list_push_allocator(), checks reported as
 * "y_node_validate_allocator". */
YARVO_API void y_node_push_allocator(YAllocator *allocator);
/* As y_list_pop_allocator(). */
YARVO_API void y_node_pop_allocator(void);

/* Returns a new root holding data, with no links. */
YARVO_API YNode *y_node_new(void *data);
/* Unlinks root if it is not a root, then releases it and its whole subtree;
 * the data are not freed. A NULL root logs a check. */
YARVO_API void y_node_destroy(YNode *root);
/* Detaches node and its subtree from its parent and siblings, making it a
 * root. A NULL node logs a check. */
YARVO_API void y_node_unlink(YNode *node);

/* The insertions below return node. They refuse, with a check, a NULL
 * parent (returning node), a NULL node (returning NULL), a node that is not
 * a root, and a parent inside node's own tree, which would make a cycle
 * ("y_node_get_root (parent) != node"). */
/* Inserts node as child number position of parent: 0 prepends, a negative
 * position or one past the last child appends. */
YARVO_API YNode *y_node_insert(YNode *parent, int position, YNode *node);
/* Inserts node just before sibling, a child of parent
 * ("sibling->parent == parent" is checked), or after the last child when
 * sibling is NULL. */
YARVO_API YNode *y_node_insert_before(YNode *parent, YNode *sibling,
                                      YNode *node);
/* Inserts node as the first child of parent. */
YARVO_API YNode *y_node_prepend(YNode *parent, YNode *node);

/* Returns the root of node's tree; NULL (with a check) for NULL. */
YARVO_API YNode *y_node_get_root(YNode *node);
/* Returns TRUE when node is a parent, grandparent, ... of descendant (a
 * node is not its own ancestor); FALSE with a check for a NULL argument. */
YARVO_API int y_node_is_ancestor(YNode *node, YNode *descendant);
/* Returns the number of nodes from node up to its root, both counted (1 for
 * a root, 0 for NULL). */
YARVO_API unsigned int y_node_depth(YNode *node);
/* Reverses the order of node's children. A NULL node logs a check. */
YARVO_API void y_node_reverse_children(YNode *node);
/* Returns the number of levels of root's subtree (1 for a lone node, 0 for
 * NULL). */
YARVO_API unsigned int y_node_max_height(YNode *root);

/* Calls func(node, data) for the nodes of root's subtree that flags select,
 * in the given order, down to depth levels (-1: all; 1: the root only),
 * until func returns TRUE. Level order visits all children of a node
 * before any grandchild below it, finishing one child's subtree before the
 * next. Each node's next sibling is read before the node is visited, so
 * func may unlink the node it is given, or destroy it when it is a leaf or
 * the order is post-order (other orders still descend into a visited
 * non-leaf). Checks, in order: "root != NULL", "func != NULL",
 * "order <= Y_LEVEL_ORDER", "flags <= Y_TRAVERSE_MASK",
 * "depth == -1 || depth > 0"; a failed one calls nothing. */
YARVO_API void y_node_traverse(YNode *root, YTraverseType order,
                               YTraverseFlags flags, int depth,
                               YNodeTraverseFunc func, void *data);
/* Returns the first node, in the given order, that flags select and that
 * holds data; NULL if none, or with a check for a bad argument. */
YARVO_API YNode *y_node_find(YNode *root, YTraverseType order,
                             YTraverseFlags flags, void *data);
/* Returns the number of nodes of the subtree, root included, that flags
 * select; 0 with a check for a bad argument. */
YARVO_API unsigned int y_node_n_nodes(YNode *root, YTraverseFlags flags);

/* Child queries. A NULL node logs a check and returns NULL, 0 or -1. */
YARVO_API YNode *y_node_last_child(YNode *node);
/* Returns child number n (0 is the first), or NULL. */
YARVO_API YNode *y_node_nth_child(YNode *node, unsigned int n);
YARVO_API unsigned int y_node_n_children(YNode *node);
/* Returns the first child that flags select and that holds data, or
 * NULL. */
YARVO_API YNode *y_node_find_child(YNode *node, YTraverseFlags flags,
                                   void *data);
/* Returns the 0-based position of child; -1 (with a check) when child is
 * NULL or not a child of node. */
YARVO_API int y_node_child_position(YNode *node, YNode *child);
/* Returns the position of the first child holding data, or -1. */
YARVO_API int y_node_child_index(YNode *node, void *data);
YARVO_API YNode *y_node_first_sibling(YNode *node);
YARVO_API YNode *y_node_last_sibling(YNode *node);
/* Calls func(child, data) for each child that flags select, in order; each
 * child's next is read before the call, so func may unlink or destroy the
 * child it is given. */
YARVO_API void y_node_children_foreach(YNode *node, YTraverseFlags flags,
                                       YNodeForeachFunc func, void *data);

/* ==== relations and tuples =============================================== */

/* A relation is a set of tuples of pointer-sized fields, two per tuple (the
 * only width supported), with optional per-field indexes through which
 * tuples are counted, selected and deleted by the value of one field. The
 * record is opaque; the relation never copies, frees or interprets the
 * field values. Field numbers run from 0 to the width minus 1; any other
 * number fails a check ("field >= 0 && field < rel->width"). */

/* A query result: len rows of copied tuples, independent of the relation.
 * Read a field with y_tuples_index(); release with y_tuples_destroy(). */
struct _YTuples {
  unsigned int len;
};

/* Returns a new empty relation of fields fields per tuple. A width other
 * than 2 is the fatal error "no tuple equal for N". Release it with
 * y_relation_destroy(). */
YARVO_API YRelation *y_relation_new(int fields);
/* Releases the relation with its tuples and indexes; the field values are
 * not touched. NULL does nothing. */
YARVO_API void y_relation_destroy(YRelation *relation);
/* Indexes field by its values, hashed and compared with hash_func and
 * key_equal_func as y_hash_table_new() does. Only while the relation is
 * empty and once per field: otherwise a check fails and nothing changes. */
YARVO_API void y_relation_index(YRelation *relation, int field, YHashFunc hash_func, YEqualFunc key_equal_func);
/* Adds the tuple whose field values follow, one pointer-sized argument per
 * field (cast integers and NULL to void *). A tuple equal to one held
 * already, field by field as pointers, is ignored: the relation is a set. */
YARVO_API void y_relation_insert(YRelation *relation, ...);
/* Removes every tuple whose field equals key by the field's index and
 * returns how many went. A field without an index fails the check
 * "table != NULL" and returns 0. */
YARVO_API int y_relation_delete(YRelation *relation, const void *key, int field);
/* Returns a new result with a copy of every tuple whose field equals key,
 * in the index's table order; an empty result (len 0) when none does. A
 * field without an index fails a check and returns NULL. */
YARVO_API YTuples *y_relation_select(YRelation *relation, const void *key, int field);
/* Returns the number of tuples whose field equals key; 0, after a failed
 * check, for a field without an index. */
YARVO_API int y_relation_count(YRelation *relation, const void *key, int field);
/* Returns TRUE when the tuple of the field values that follow (as for
 * y_relation_insert()) is in the relation. */
YARVO_API int y_relation_exists(YRelation *relation, ...);
/* Logs the relation at the info level: "*** all tuples (N)", a line
 * "[F0,F1]" of "%p" values per tuple, then for each indexed field
 * "*** index I" and for each of its values "*** key %p" with its tuples. */
YARVO_API void y_relation_print(YRelation *relation);
/* Releases a result of y_relation_select(); NULL does nothing. */
YARVO_API void y_tuples_destroy(YTuples *tuples);
/* Returns field of row index of the result. A field at or past the width
 * (every field of an empty result) or a row at or past len fails a check
 * and returns NULL. */
YARVO_API void *y_tuples_index(YTuples *tuples, int index, int field);

/* ==== caches ============================================================= */

/* A cache shares one value per distinct key among its holders: the first
 * y_cache_insert() of a key builds the value from the cache's own copy of
 * the key; later insertions of an equal key return the same value and count
 * one more holder; each holder gives the value back with y_cache_remove(),
 * and the last one destroys the key copy and then the value. Values must be
 * distinct pointers for distinct keys. The record is opaque and has no
 * lock: the callbacks run inside the cache call and must not call back into
 * the same cache. */

/* Builds the value of a key from the cache's copy of it. */
typedef void *(*YCacheNewFunc)(void *key);
/* Returns the cache's own copy of key. */
typedef void *(*YCacheDupFunc)(const void *key);
/* Destroys a value or a key copy. */
typedef void (*YCacheDestroyFunc)(void *data);

/* Returns a new empty cache. Keys are hashed with hash_key_func and
 * compared with key_compare_func; values are hashed with hash_value_func
 * and matched by identity. Every function is required: the first NULL one,
 * in argument order, fails its check and NULL is returned. Release it with
 * y_cache_destroy(). */
YARVO_API YCache *y_cache_new(YCacheNewFunc value_new_func, YCacheDestroyFunc value_destroy_func, YCacheDupFunc key_dup_func, YCacheDestroyFunc key_destroy_func, YHashFunc hash_key_func, YHashFunc hash_value_func, YEqualFunc key_compare_func);
/* Releases the cache record. Values and key copies still held are neither
 * destroyed nor released, so holders give everything back first. */
YARVO_API void y_cache_destroy(YCache *cache);
/* Returns the value of key, built on the first insertion of an equal key,
 * and counts one more holder of it (NULL on a failed check). The value
 * stays the cache's until the matching y_cache_remove(). */
YARVO_API void *y_cache_insert(YCache *cache, const void *key);
/* Counts one holder of value less; the last one removes it from the cache
 * and destroys its key copy, then the value. A value the cache does not
 * hold is logged as a warning and changes nothing. */
YARVO_API void y_cache_remove(YCache *cache, const void *value);
/* Calls func(value, key copy, user_data) for every cached value. */
YARVO_API void y_cache_key_foreach(YCache *cache, YHashForeachFunc func, void *user_data);
/* Calls func(key copy, node, user_data) for every cached key, where node is
 * the cache's record of the key: a pointer to its value (void *) followed by
 * its holder count (int). func must not change the cache. */
YARVO_API void y_cache_value_foreach(YCache *cache, YHashForeachFunc func, void *user_data);

/* ==== quarks, datalists and datasets ===================================== */

/* Quarks: each distinct string gets an id once and for all, numbered from 1
 * in the order of first interning. The interned strings live as long as
 * the process. */

/* Returns the quark of string, or 0 when it was never interned (or on a
 * failed check); creates nothing. */
YARVO_API YQuark y_quark_try_string(const char *string);
/* Returns the quark of string, interning a copy of it when it is new (0 on
 * a failed check). */
YARVO_API YQuark y_quark_from_string(const char *string);
/* As y_quark_from_string(), but a new string is interned by its pointer,
 * which must stay valid and unchanged for the life of the process. */
YARVO_API YQuark y_quark_from_static_string(const char *string);
/* Returns the string of quark, or NULL for 0 and ids never made. The text
 * belongs to the library. */
YARVO_API const char *y_quark_to_string(YQuark quark);

/* Keyed data: entries of (quark, non-NULL data, destroy notification)
 * attached to a datalist, a YData pointer variable that the caller owns
 * (NULL when empty), or to any address through a dataset that the library
 * keeps for it. Setting NULL data removes the key's entry and calls its
 * notification; replacing data calls the old notification, after the new
 * data is visible. Removing or getting an absent key, and any operation
 * with key 0 and NULL data, do nothing.
 *
 * Locking: every operation except y_datalist_id_get_data() and
 * y_datalist_foreach() takes the dataset lock of its location (a datalist
 * is located at its head; the lock is one of many, chosen by location),
 * and keeps it held while the destroy notifications it causes run. Once
 * thread support is on, a notification must therefore not call any
 * datalist or dataset operation that takes a dataset lock: the thread
 * could wait for itself, or for a thread that waits for it. Without thread
 * support notifications may call back, and entries they add while a list
 * is cleared or a dataset destroyed are cleared too. */

/* Visit callback of the foreach functions. */
typedef void (*YDataForeachFunc)(YQuark key_id, void *data, void *user_data);

/* Sets *datalist to the empty list. */
YARVO_API void y_datalist_init(YData **datalist);
/* Removes every entry, newest first, calling each notification once, and
 * leaves *datalist NULL. */
YARVO_API void y_datalist_clear(YData **datalist);
/* Stores data under key_id (key_id > 0 unless data is NULL); destroy_func,
 * which must be NULL when data is, is called with data when the entry is
 * removed or replaced. */
YARVO_API void y_datalist_id_set_data_full(YData **datalist, YQuark key_id, void *data, YDestroyNotify destroy_func);
/* Removes the key's entry without calling its notification. */
YARVO_API void y_datalist_id_remove_no_notify(YData **datalist, YQuark key_id);
/* Returns the key's data, or NULL. */
YARVO_API void *y_datalist_id_get_data(YData **datalist, YQuark key_id);
/* Calls func(key, data, user_data) for each entry, newest first; func must
 * not add or remove entries of this list. */
YARVO_API void y_datalist_foreach(YData **datalist, YDataForeachFunc func, void *user_data);

/* The same operations on the data attached to dataset_location. A dataset
 * whose last entry is removed goes away before that entry's notification
 * runs. */
YARVO_API void y_dataset_id_set_data_full(const void *dataset_location, YQuark key_id, void *data, YDestroyNotify destroy_func);
YARVO_API void y_dataset_id_remove_no_notify(const void *dataset_location, YQuark key_id);
YARVO_API void *y_dataset_id_get_data(const void *dataset_location, YQuark key_id);
/* The lock is released before the walk starts. */
YARVO_API void y_dataset_foreach(const void *dataset_location, YDataForeachFunc func, void *user_data);
/* Removes every entry of the location, calling their notifications, until
 * none is left (entries the notifications add included). */
YARVO_API void y_dataset_destroy(const void *dataset_location);

/* ==== hook lists ========================================================= */

/* A hook list is an ordered, reference-counted list of callbacks. Inserting
 * a hook gives it a fresh id (ids start at 1 and are never reused) and one
 * reference owned by the list. Destroying a hook marks it at once (id 0,
 * not active) and drops the list's reference; the record is unlinked and
 * freed when its last reference goes, so a walk standing on a hook stays
 * valid while callbacks destroy hooks. A list is used by one thread at a
 * time, or under a lock of the caller's. Records of a list may be larger
 * than YHook (hook_size), with YHook first. */

typedef void (*YHookFunc)(void *data);
typedef int (*YHookCheckFunc)(void *data);
typedef void (*YHookMarshaller)(YHook *hook, void *marshal_data);
typedef int (*YHookCheckMarshaller)(YHook *hook, void *marshal_data);
typedef int (*YHookFindFunc)(YHook *hook, void *data);
/* <= 0 puts new_hook before sibling. */
typedef int (*YHookCompareFunc)(YHook *new_hook, YHook *sibling);
typedef void (*YHookFreeFunc)(YHookList *hook_list, YHook *hook);

struct _YHookList {
  unsigned int next_id;
  unsigned int hook_size;
  unsigned int is_setup : 1;
  YHook *hooks;
  YMemChunk *hook_memchunk;
  /* Called just before a hook record goes back to the chunk, or NULL. */
  YHookFreeFunc hook_free;
  /* Replaces the per-hook destroy notification when not NULL; the value
   * Y_HOOK_DESTROY_IN_FREE calls nothing at destruction. */
  YHookFreeFunc hook_destroy;
};

struct _YHook {
  void *data;
  YHook *next;
  YHook *prev;
  unsigned int ref_count;
  unsigned int hook_id;
  unsigned int flags;
  void *func;
  YDestroyNotify destroy;
};

/* Value of hook_destroy for lists whose owner releases everything in
 * hook_free: destruction then only marks the hook. */
#define Y_HOOK_DESTROY_IN_FREE ((YHookFreeFunc)1)

#define Y_HOOK_FLAG_ACTIVE (1u << 0)
#define Y_HOOK_FLAG_IN_CALL (1u << 1)
/* Bits from 1 << Y_HOOK_FLAG_USER_SHIFT up belong to the list's owner. */
#define Y_HOOK_FLAG_USER_SHIFT 4

#define Y_HOOK_ACTIVE(hook) ((((YHook *)(hook))->flags & Y_HOOK_FLAG_ACTIVE) != 0)
#define Y_HOOK_IN_CALL(hook) \
  ((((YHook *)(hook))->flags & Y_HOOK_FLAG_IN_CALL) != 0)
#define Y_HOOK_IS_VALID(hook) \
  (((YHook *)(hook))->hook_id != 0 && Y_HOOK_ACTIVE(hook))
#define Y_HOOK_IS_UNLINKED(hook)                                       \
  (((YHook *)(hook))->next == NULL && ((YHook *)(hook))->prev == NULL && \
   ((YHook *)(hook))->hook_id == 0 && ((YHook *)(hook))->ref_count == 0)

/* Sets up hook_list (whatever it held before) with records of hook_size
 * bytes, at least sizeof (YHook), and a memory chunk of its own. A smaller
 * size is refused and leaves the record untouched. */
YARVO_API void y_hook_list_init(YHookList *hook_list, unsigned int hook_size);
/* Destroys every hook and makes the list unusable until it is set up
 * again. The chunk goes when the last hook is freed, which is later for
 * hooks that other references still hold. A list that is not set up is
 * left alone. */
YARVO_API void y_hook_list_clear(YHookList *hook_list);
/* Returns a new, zero-filled, active hook that is not yet in the list;
 * NULL for a list that is not set up. Insert it or give it back with
 * y_hook_free(). */
YARVO_API YHook *y_hook_alloc(YHookList *hook_list);
/* Gives back a hook that was never inserted (hook_free runs first). A
 * linked or referenced hook is refused. */
YARVO_API void y_hook_free(YHookList *hook_list, YHook *hook);
/* Destroys hook: id 0, not active, its destroy notification (or the list's
 * hook_destroy) runs, and the list's reference is dropped. A hook already
 * destroyed is left alone. */
YARVO_API void y_hook_destroy_link(YHookList *hook_list, YHook *hook);
/* Destroys the hook with that id; FALSE when there is none. */
YARVO_API int y_hook_destroy(YHookList *hook_list, unsigned int hook_id);
/* Takes a reference on a hook that has at least one. */
YARVO_API void y_hook_ref(YHookList *hook_list, YHook *hook);
/* Drops a reference; the last one unlinks and frees the hook. A hook that
 * is still live or running when its count reaches 0 is reported and left
 * linked. */
YARVO_API void y_hook_unref(YHookList *hook_list, YHook *hook);
/* Inserts hook before the first hook of the list. */
YARVO_API void y_hook_prepend(YHookList *hook_list, YHook *hook);
/* Gives hook the next id and the list's reference and links it before
 * sibling (NULL: at the end). hook must be unlinked and have a func. */
YARVO_API void y_hook_insert_before(YHookList *hook_list, YHook *sibling,
                                    YHook *hook);
/* Inserts hook before the first live hook for which func returns <= 0, or
 * at the end. hook's id is still 0 while func runs. */
YARVO_API void y_hook_insert_sorted(YHookList *hook_list, YHook *hook,
                                    YHookCompareFunc func);
/* Calls every valid hook's func (YHookFunc) with its data, in order. With
 * may_recurse FALSE, hooks that are already running are skipped. */
YARVO_API void y_hook_list_invoke(YHookList *hook_list, int may_recurse);
/* As y_hook_list_invoke() with YHookCheckFunc: FALSE destroys the hook. */
YARVO_API void y_hook_list_invoke_check(YHookList *hook_list, int may_recurse);
/* Calls marshaller (hook, marshal_data) for every valid hook. */
YARVO_API void y_hook_list_marshal(YHookList *hook_list, int may_recurse,
                                   YHookMarshaller marshaller,
                                   void *marshal_data);
/* As y_hook_list_marshal(); a FALSE result destroys the hook. */
YARVO_API void y_hook_list_marshal_check(YHookList *hook_list, int may_recurse,
                                         YHookCheckMarshaller marshaller,
                                         void *marshal_data);
/* Returns the first valid hook (running ones only with may_be_in_call),
 * with a reference that the caller owns, or NULL. NULL also for a list that
 * is not set up. */
YARVO_API YHook *y_hook_first_valid(YHookList *hook_list, int may_be_in_call);
/* Returns the valid hook after hook, referenced, and drops the reference on
 * hook; NULL at the end. A caller that stops early unrefs its hook. */
YARVO_API YHook *y_hook_next_valid(YHookList *hook_list, YHook *hook,
                                   int may_be_in_call);
/* Returns the hook with that id, or NULL. */
YARVO_API YHook *y_hook_get(YHookList *hook_list, unsigned int hook_id);
/* Returns the first live hook for which func (hook, data) is TRUE (and
 * that is active, with need_valids), or NULL. */
YARVO_API YHook *y_hook_find(YHookList *hook_list, int need_valids,
                             YHookFindFunc func, void *data);
/* Return the first live hook whose data (func; both) equal the arguments,
 * and that is active with need_valids; NULL when there is none. */
YARVO_API YHook *y_hook_find_data(YHookList *hook_list, int need_valids,
                                  void *data);
YARVO_API YHook *y_hook_find_func(YHookList *hook_list, int need_valids,
                                  void *func);
YARVO_API YHook *y_hook_find_func_data(YHookList *hook_list, int need_valids,
                                       void *func, void *data);
/* new_hook's id minus sibling's, for y_hook_insert_sorted(). */
YARVO_API int y_hook_compare_ids(YHook *new_hook, YHook *sibling);

/* ==== prefix completion ================================================== */

/* Returns the text of item; the completion never frees or changes it. */
typedef const char *(*YCompletionFunc)(void *item);

/* A set of items (untyped pointers, each with a text) that answers which
 * items start with a prefix and what their longest common prefix is. A
 * prefix that extends the previous one only filters the previous matches.
 * Callers may read the fields; only the functions below change them. */
struct _YCompletion {
  YList *items;          /* every item, newest first; nodes are owned */
  YCompletionFunc func;  /* gives an item's text; NULL: the item is one */
  char *prefix;          /* the last prefix that matched something, or NULL */
  YList *cache;          /* the items that matched prefix; own nodes */
};

/* Returns a new completion without items; func may be NULL. Release it with
 * y_completion_free(). */
YARVO_API YCompletion *y_completion_new(YCompletionFunc func);
/* Adds the items of the list, each in front of the others, so a batch comes
 * out reversed; the list itself is neither changed nor kept. Forgets the
 * last matches. A NULL completion or list fails a check. */
YARVO_API void y_completion_add_items(YCompletion *cmp, YList *items);
/* Removes the first occurrence of each item of the list from the items and
 * from the last matches. A NULL completion or list fails a check. */
YARVO_API void y_completion_remove_items(YCompletion *cmp, YList *items);
/* Removes every item and forgets the last matches. */
YARVO_API void y_completion_clear_items(YCompletion *cmp);
/* Returns the items whose text starts with prefix, the last matched first,
 * or every item for an empty prefix; the list belongs to the completion and
 * stays valid until its next call. When new_prefix is not NULL it receives
 * the longest prefix common to the matches in a new block (release it with
 * y_free()), or NULL when nothing matches or prefix is empty. A NULL
 * completion or prefix fails a check and returns NULL. */
YARVO_API YList *y_completion_complete(YCompletion *cmp, const char *prefix, char **new_prefix);
/* Removes every item and releases the completion. */
YARVO_API void y_completion_free(YCompletion *cmp);

/* ==== string duplication and formatted printing ========================== */

/* Returns a copy of str, or NULL when str is NULL. */
YARVO_API char *y_strdup(const char *str);
/* Returns a copy of byte_size bytes of mem; NULL for a NULL mem or a size
 * of 0. */
YARVO_API void *y_memdup(const void *mem, unsigned int byte_size);
/* Returns an n + 1 byte block with at most n bytes of str, padded with NUL;
 * NULL when str is NULL. */
YARVO_API char *y_strndup(const char *str, unsigned int n);
/* Returns length copies of fill_char, NUL-terminated. */
YARVO_API char *y_strnfill(unsigned int length, char fill_char);
/* Returns the formatted text in a new block. */
YARVO_API char *y_strdup_printf(const char *format, ...) Y_PRINTF(1, 2);
YARVO_API char *y_strdup_vprintf(const char *format, va_list args)
    Y_PRINTF(1, 0);
/* Returns string1 followed by every further string up to a NULL argument;
 * NULL (with a check message) when string1 is NULL. */
YARVO_API char *y_strconcat(const char *string1, ...) Y_SENTINEL;
/* A size in bytes, the terminating NUL counted, that bounds the text of
 * format with args for the conversions d i o u x X D O U c s p n e E f g G
 * and %%. It is a first guess, not a guarantee for wide strings or huge
 * floating values; the library's formatting never relies on it for
 * safety. Each %s argument is measured whole (up to its NUL), also under a
 * precision; the library's formatting functions read a %s argument no
 * further than its precision allows. Once a conversion names its argument
 * by position ("%1$s"), no further argument is read (reading them in
 * order could take a number for a string) and each later %s counts 16. */
YARVO_API unsigned int y_printf_string_upper_bound(const char *format,
                                                   va_list args)
    Y_PRINTF(1, 0);
/* The platform's vsnprintf; returns its result. */
YARVO_API int y_snprintf(char *string, unsigned long n, const char *format,
                         ...) Y_PRINTF(3, 4);
YARVO_API int y_vsnprintf(char *string, unsigned long n, const char *format,
                          va_list args) Y_PRINTF(3, 0);

/* ==== string buffers and string chunks =================================== */

/* A text that grows as it is edited. Callers read all three fields and may
 * change text in place without changing its length; text[len] is always
 * NUL and alloc, a power of two, is always greater than len. The buffer
 * never shrinks. Edits take their value from anywhere, the buffer itself
 * included (y_string_append(s, s->text) doubles the text). */
struct _YString {
  char *text;
  int len;
  int alloc;
};

/* Returns a new empty buffer with room for at least dfl_size bytes (alloc
 * 4 for any dfl_size up to 3). Release it with y_string_free(). */
YARVO_API YString *y_string_sized_new(unsigned int dfl_size);
/* Returns a new buffer holding a copy of init (empty when init is NULL). */
YARVO_API YString *y_string_new(const char *init);
/* Releases the buffer record; with free_segment TRUE also its text, else
 * the caller keeps text and releases it with y_free(). */
YARVO_API void y_string_free(YString *string, int free_segment);
/* Replaces the text with a copy of rval; returns string. */
YARVO_API YString *y_string_assign(YString *string, const char *rval);
/* Cuts the text to len bytes; a len beyond the text leaves it unchanged.
 * Returns string (NULL on a failed check). */
YARVO_API YString *y_string_truncate(YString *string, unsigned int len);
/* The edits return string, or NULL when string is NULL; any other failed
 * check returns string unchanged. */
/* Appends val, or the byte c. */
YARVO_API YString *y_string_append(YString *string, const char *val);
YARVO_API YString *y_string_append_c(YString *string, char c);
/* Puts val, or the byte c, in front of the text. */
YARVO_API YString *y_string_prepend(YString *string, const char *val);
YARVO_API YString *y_string_prepend_c(YString *string, char c);
/* Inserts val, or the byte c, at byte position pos, 0 <= pos <= len. */
YARVO_API YString *y_string_insert(YString *string, int pos, const char *val);
YARVO_API YString *y_string_insert_c(YString *string, int pos, char c);
/* Removes len bytes from position pos; pos + len must not pass the end. */
YARVO_API YString *y_string_erase(YString *string, int pos, int len);
/* Lowers (raises) the case of each byte that the current locale classifies
 * as an upper-case (lower-case) letter, by 32, in place. */
YARVO_API YString *y_string_down(YString *string);
YARVO_API YString *y_string_up(YString *string);
/* Replaces the text with the formatted text. */
YARVO_API void y_string_sprintf(YString *string, const char *format, ...) Y_PRINTF(2, 3);
/* Appends the formatted text. */
YARVO_API void y_string_sprintfa(YString *string, const char *format, ...) Y_PRINTF(2, 3);

#ifndef YARVO_NO_INLINE
/* y_string_append_c() while the buffer has room for the byte and its NUL.
 * The length is never negative; read as unsigned it indexes the text
 * without a sign extension between one append and the next. */
static inline YString *y_string_append_c_inline(YString *string, char c) {
  if (string != NULL) {
    const unsigned int len = (unsigned int)string->len;
    if (len + 1 < (unsigned int)string->alloc) {
      char *text = string->text;
      text[len] = c;
      text[len + 1] = '\0';
      string->len = (int)(len + 1);
      return string;
    }
  }
  return (y_string_append_c)(string, c);
}
#define y_string_append_c(string, c) y_string_append_c_inline(string, c)
#endif

/* An append-only store of many small strings, copied into blocks of at
 * least min_block_size bytes. A stored copy never moves and stays valid
 * until the chunk is freed; callers may read the fields. */
struct _YStringChunk {
  YHashTable *constant_table; /* text -> copy, for y_string_chunk_insert_const */
  YSList *blocks;             /* storage blocks, newest first */
  int block_used;             /* bytes used in the newest block */
  int block_size;             /* size of the newest block */
  int min_block_size;         /* the power of two given at creation */
};

/* Returns a new empty chunk whose blocks hold at least size bytes, rounded
 * up to a power of two. Release it with y_string_chunk_free(). */
YARVO_API YStringChunk *y_string_chunk_new(int size);
/* Releases the chunk and every string stored in it. */
YARVO_API void y_string_chunk_free(YStringChunk *chunk);
/* Stores a copy of string and returns it (NULL on a failed check). The
 * copy belongs to the chunk. */
YARVO_API char *y_string_chunk_insert(YStringChunk *chunk, const char *string);
/* As y_string_chunk_insert(), but equal texts given to this function share
 * one copy: the first one stored is returned again. */
YARVO_API char *y_string_chunk_insert_const(YStringChunk *chunk, const char *string);

/* ==== string utilities =================================================== */

/* Converts the number at the start of nptr like strtod() in the current
 * locale; when that stops early, converts again in the "C" locale and keeps
 * whichever went further. *endptr (if endptr is not NULL) receives the end
 * of the kept conversion. A NULL nptr returns 0.0 and leaves endptr alone.
 * The process locale is never changed. */
YARVO_API double y_strtod(const char *nptr, char **endptr);
/* The platform's text for errnum; owned by the platform. */
YARVO_API const char *y_strerror(int errnum);
/* The text of a signal ("Hangup", "Segmentation fault", ...), or for a
 * number without one "unknown signal (N)" in a 64-byte buffer of the
 * calling thread, overwritten by its next unknown signal. Never released
 * by the caller. */
YARVO_API const char *y_strsignal(int signum);
/* Turn upper-case letters to lower case (y_strdown) or lower to upper
 * (y_strup), in place. */
YARVO_API void y_strdown(char *string);
YARVO_API void y_strup(char *string);
/* Reverses the bytes of string in place. */
YARVO_API void y_strreverse(char *string);
/* Compares ignoring case: negative, 0 or positive as s1 sorts before, with
 * or after s2. Upper-case letters fold to lower case; other bytes compare
 * as signed chars; at the end of either string the bytes left compare
 * unsigned. A NULL argument returns 0. */
YARVO_API int y_strcasecmp(const char *s1, const char *s2);
/* The same over at most n characters; 0 when the first n compare equal. */
YARVO_API int y_strncasecmp(const char *s1, const char *s2, unsigned int n);
/* Replaces in place every byte of string that occurs in delimiters (NULL:
 * the set "_-|> <.") by new_delimiter. Returns string. */
YARVO_API char *y_strdelimit(char *string, const char *delimiters,
                             char new_delimiter);
/* Returns a new copy of string with every backslash doubled; release it
 * with y_free(). */
YARVO_API char *y_strescape(const char *string);
/* Removes leading white space in place, moving the text; returns string. */
YARVO_API char *y_strchug(char *string);
/* Removes trailing white space in place; returns string. */
YARVO_API char *y_strchomp(char *string);
/* Returns a new NULL-terminated vector of the pieces of string between
 * occurrences of delimiter, cutting at most max_tokens times (below 1: no
 * limit; the rest is the last piece). Empty pieces are kept, except after a
 * trailing delimiter. Release it with y_strfreev(). An empty delimiter
 * fails the check "delimiter[0] != '\0'" and returns NULL. */
YARVO_API char **y_strsplit(const char *string, const char *delimiter,
                            int max_tokens);
/* Releases each string of a NULL-terminated vector, then the vector; NULL
 * is ignored. */
YARVO_API void y_strfreev(char **str_array);
/* Returns a new string of the vector's strings with separator (NULL: none)
 * between them; the empty string for an empty vector. */
YARVO_API char *y_strjoinv(const char *separator, char **str_array);
/* The same for the string arguments up to a NULL argument. */
YARVO_API char *y_strjoin(const char *separator, ...) Y_SENTINEL;

/* ==== main loop and event sources ======================================== */

/* The main loop dispatches event sources registered in one process-wide
 * list. One iteration asks every source whether it is ready (prepare),
 * waits on the registered descriptors for as long as the sources allow,
 * asks again (check), and dispatches the ready sources of the best
 * priority, in priority order and, within a priority, in the order they
 * were added.
 *
 * Re-entrancy: a dispatch function may iterate the loop again
 * (y_main_iteration(), y_main_run()); the nested iteration first dispatches
 * the rest of the outer one's ready sources, and it prepares, checks and
 * dispatches a source that is being dispatched only when the source was
 * added with can_recurse. Iterating from a prepare or check function, or
 * from another thread while a prepare or check function runs, is refused:
 * y_main_iteration() and y_main_run() warn and return at once,
 * y_main_pending() returns FALSE. Only one thread at a time waits in
 * the poll; another thread that iterates meanwhile gets a warning and
 * FALSE.
 *
 * Sleeping: a source found ready stays ready until it is dispatched, and
 * any ready source makes the poll time limit 0. A source that is always
 * ready (an idle-style source) therefore keeps the loop from sleeping: it
 * spins until the source is removed or its dispatch returns FALSE.
 *
 * Threads: every call takes the main-loop lock and releases it around the
 * poll and every callback (prepare, check, dispatch, destroy notifications).
 * A thread that adds a source or changes the descriptors while another
 * waits in the poll wakes it through an internal pipe. */

/* Condition bits of a descriptor, with the values of the standard poll
 * interface. */
#define Y_IO_IN 1
#define Y_IO_PRI 2
#define Y_IO_OUT 4

typedef struct _YTimeVal {
  long tv_sec;
  long tv_usec;
} YTimeVal;

/* A descriptor to wait on, kept alive by its owner while it is registered.
 * A negative fd is ignored; events 0 leaves the record out of the poll. */
typedef struct _YPollFD {
  int fd;
  unsigned short events;
  unsigned short revents;
} YPollFD;

/* Waits on nfds descriptors for at most timeout milliseconds (-1: no limit)
 * and writes each revents; returns the number of ready descriptors, 0 on
 * time-out, negative on error (the loop ignores the result). */
typedef int (*YPollFunc)(YPollFD *ufds, unsigned int nfds, int timeout);

/* The functions of a kind of source; the table outlives its sources.
 * prepare: TRUE if ready now; may lower *timeout (preset to -1, no limit)
 * to the longest time the poll may wait for this source. check: TRUE if
 * the source became ready during the poll. dispatch: FALSE removes the
 * source. destroy (may be NULL): called with source_data once, when the
 * source record is freed. */
typedef int (*YSourcePrepareFunc)(void *source_data, YTimeVal *current_time,
                                  int *timeout, void *user_data);
typedef int (*YSourceCheckFunc)(void *source_data, YTimeVal *current_time,
                                void *user_data);
typedef int (*YSourceDispatchFunc)(void *source_data, YTimeVal *current_time,
                                   void *user_data);

typedef struct _YSourceFuncs {
  YSourcePrepareFunc prepare;
  YSourceCheckFunc check;
  YSourceDispatchFunc dispatch;
  YDestroyNotify destroy;
} YSourceFuncs;

/* A source is a hook of the source list: hook.data is the user data,
 * hook.func the YSourceFuncs, hook.destroy the user data's notification,
 * hook.hook_id the source's id. */
typedef struct _YSource {
  YHook hook;
  int priority; /* smaller runs first; 0 is the default, 200 that of idle */
  void *source_data;
} YSource;

/* Flags of a source, above the hook's own bits. */
#define Y_SOURCE_READY (1u << Y_HOOK_FLAG_USER_SHIFT)
#define Y_SOURCE_CAN_RECURSE (1u << (Y_HOOK_FLAG_USER_SHIFT + 1))

/* A loop handle is only a flag; all loops share the one source list. */
typedef struct _YMainLoop {
  int is_running;
} YMainLoop;

/* Stores the wall-clock time of day; a NULL result stores nothing. */
YARVO_API void y_get_current_time(YTimeVal *result);

/* Adds a source and returns its id (> 0). The source's functions get
 * source_data and user_data; notify (may be NULL) is called with user_data
 * when the source goes, before funcs->destroy. A NULL funcs, or a NULL
 * prepare, check or dispatch slot, is refused: 0 is returned. */
YARVO_API unsigned int y_source_add(int priority, int can_recurse,
                                    YSourceFuncs *funcs, void *source_data,
                                    void *user_data, YDestroyNotify notify);
/* Remove one source: by id, or the first live one whose user data, source
 * data, or function table and user data match. Return TRUE when a source
 * was removed. A source being dispatched goes, with its notifications,
 * once its dispatch function has returned. */
YARVO_API int y_source_remove(unsigned int tag);
YARVO_API int y_source_remove_by_user_data(void *user_data);
YARVO_API int y_source_remove_by_source_data(void *source_data);
YARVO_API int y_source_remove_by_funcs_user_data(YSourceFuncs *funcs,
                                                 void *user_data);

/* Returns a new loop handle with is_running = (is_running != FALSE); free
 * it with y_main_destroy(). */
YARVO_API YMainLoop *y_main_new(int is_running);
/* Sets is_running and iterates, blocking, until y_main_quit() clears it
 * (at least one iteration). Refused with a warning from inside a prepare or
 * check function. */
YARVO_API void y_main_run(YMainLoop *loop);
/* Makes y_main_run() return after its current iteration. */
YARVO_API void y_main_quit(YMainLoop *loop);
YARVO_API int y_main_is_running(YMainLoop *loop);
/* Frees the handle; it does not stop a loop running on it. A handle that
 * y_main_run() runs on is freed when the last such run returns, so a
 * callback may quit and destroy the loop that runs it. */
YARVO_API void y_main_destroy(YMainLoop *loop);

/* Runs one iteration, waiting in the poll when may_block is TRUE and no
 * source is ready. Returns TRUE if a source was dispatched; FALSE with a
 * warning from inside a prepare or check function. */
YARVO_API int y_main_iteration(int may_block);
/* Returns TRUE if a source is ready, without dispatching it (it stays
 * ready for the next iteration). FALSE from inside prepare or check. While
 * another thread is inside an iteration (dispatching, or waiting in the
 * poll) it is refused with the warning "main loop already active in another
 * thread" and returns FALSE: its poll would overwrite the results that the
 * other thread's watches read. */
YARVO_API int y_main_pending(void);

/* Registers fd (owned by the caller, kept alive until removed) to be
 * polled; records are polled in order of ascending priority, and an
 * iteration with a ready source polls only those up to its priority. A
 * record that gets no result from an iteration's poll, because it was left
 * out or because records were registered or removed during the poll, gets
 * revents 0 (the next iteration polls it again). A NULL fd is refused. */
YARVO_API void y_main_add_poll(YPollFD *fd, int priority);
/* Unregisters the first registration of that very record. */
YARVO_API void y_main_remove_poll(YPollFD *fd);
/* Installs the poll function; NULL reinstalls the default, which reports
 * only Y_IO_IN, Y_IO_PRI and Y_IO_OUT, and reports end of input, an error
 * or a closed descriptor as every one of those asked for. The default
 * polls the records of one descriptor together, so any number of records
 * may share the descriptors the process may open; a failing poll(2) is
 * reported once as a warning until a poll succeeds again. */
YARVO_API void y_main_set_poll_func(YPollFunc func);

/* ==== timeouts and idle sources ========================================== */

/* Two kinds of main-loop source. A timeout calls its function every
 * interval milliseconds; an idle function is called at every iteration in
 * which nothing of better priority is ready. Both keep calling it while it
 * returns TRUE and remove their source when it returns FALSE (or when the
 * source is removed by id). notify (may be NULL) is then called with data,
 * after the function has returned.
 *
 * Timing: a timeout is due interval milliseconds after it was added, and
 * after each call again interval milliseconds after the start of the
 * iteration that made the call (the time the callback takes does not push
 * it back). The poll waits for whole milliseconds, so a timeout due in less
 * than a millisecond within the same second counts as due at once. */

/* The function of a timeout or idle source; FALSE removes the source. */
typedef int (*YSourceFunc)(void *data);

/* Adds a timeout at priority and returns its source id. A NULL function is
 * refused: 0 is returned and nothing is added. */
YARVO_API unsigned int y_timeout_add_full(int priority, int interval,
                                          YSourceFunc function, void *data,
                                          YDestroyNotify notify);
/* y_timeout_add_full() at priority 0 without notify. */
YARVO_API unsigned int y_timeout_add(int interval, YSourceFunc function,
                                     void *data);
/* Adds an idle function at priority and returns its source id. A NULL
 * function is refused: 0 is returned and nothing is added. */
YARVO_API unsigned int y_idle_add_full(int priority, YSourceFunc function,
                                       void *data, YDestroyNotify notify);
/* y_idle_add_full() at priority 200 without notify. */
YARVO_API unsigned int y_idle_add(YSourceFunc function, void *data);
/* Removes the first live idle source whose data is data; other kinds of
 * source with that data stay. Returns TRUE when one was removed. */
YARVO_API int y_idle_remove_by_data(void *data);

/* ==== I/O channels ======================================================= */

/* A channel is a reference-counted byte stream with a table of operations,
 * so that code reads, writes and waits on streams of any kind through one
 * interface. A kind embeds YIOChannel first in its own record, calls
 * y_io_channel_init() on it and sets funcs. The library provides one kind,
 * the file-descriptor channel. Closing a channel does not release it and
 * releasing (the last unref) does not close it. A channel has no lock: it
 * is used by one thread at a time, and that includes its watches: a watch
 * runs in the thread that iterates the loop, and drops its reference there
 * or in the thread that removes it with y_source_remove(). */

typedef enum {
  Y_IO_ERROR_NONE = 0,
  Y_IO_ERROR_AGAIN = 1,   /* the operation would block; try again */
  Y_IO_ERROR_INVAL = 2,   /* an invalid argument */
  Y_IO_ERROR_UNKNOWN = 3  /* anything else; also a failed argument check */
} YIOError;

/* Note the order: 0 is the current position, not the start. */
typedef enum {
  Y_SEEK_CUR = 0,
  Y_SEEK_SET = 1,
  Y_SEEK_END = 2
} YSeekType;

/* A set of the condition bits Y_IO_IN, Y_IO_PRI and Y_IO_OUT. */
typedef unsigned int YIOCondition;

/* A watch's callback: condition holds the bits that occurred of those asked
 * for. FALSE removes the watch. */
typedef int (*YIOFunc)(YIOChannel *source, YIOCondition condition,
                       void *data);

/* The slots of a kind's operation table. */
typedef YIOError (*YIOReadFunc)(YIOChannel *channel, void *buf,
                                unsigned int count, unsigned int *bytes_read);
typedef YIOError (*YIOWriteFunc)(YIOChannel *channel, const void *buf,
                                 unsigned int count,
                                 unsigned int *bytes_written);
typedef YIOError (*YIOSeekFunc)(YIOChannel *channel, int offset,
                                YSeekType type);
typedef void (*YIOCloseFunc)(YIOChannel *channel);
typedef unsigned int (*YIOAddWatchFunc)(YIOChannel *channel, int priority,
                                        YIOCondition condition, YIOFunc func,
                                        void *user_data,
                                        YDestroyNotify notify);
typedef void (*YIOFreeFunc)(YIOChannel *channel);

/* A kind's operation table, static and shared by all its channels. */
typedef struct _YIOFuncs {
  YIOReadFunc io_read;
  YIOWriteFunc io_write;
  YIOSeekFunc io_seek;
  YIOCloseFunc io_close;
  YIOAddWatchFunc io_add_watch;
  YIOFreeFunc io_free; /* releases the channel record */
} YIOFuncs;

struct _YIOChannel {
  unsigned int channel_flags; /* 0; not used by the library */
  unsigned int ref_count;     /* at 0 the kind's io_free runs */
  YIOFuncs *funcs;
};

/* Sets channel_flags to 0 and ref_count to 1, for a kind's new record.
 * channel must not be NULL. */
YARVO_API void y_io_channel_init(YIOChannel *channel);
/* Takes a reference. */
YARVO_API void y_io_channel_ref(YIOChannel *channel);
/* Drops a reference; the last one releases the channel through the kind's
 * io_free (without closing it). */
YARVO_API void y_io_channel_unref(YIOChannel *channel);
/* Read up to count bytes into buf, or write count bytes from buf, through
 * the kind; *bytes_read (*bytes_written) receives the number moved, 0 on
 * failure, and 0 read means end of input. A NULL channel or count pointer
 * is refused with Y_IO_ERROR_UNKNOWN. */
YARVO_API YIOError y_io_channel_read(YIOChannel *channel, void *buf,
                                     unsigned int count,
                                     unsigned int *bytes_read);
YARVO_API YIOError y_io_channel_write(YIOChannel *channel, const void *buf,
                                      unsigned int count,
                                      unsigned int *bytes_written);
/* Moves the position by offset from the place type names; the new position
 * is not returned. A NULL channel is refused with Y_IO_ERROR_UNKNOWN. */
YARVO_API YIOError y_io_channel_seek(YIOChannel *channel, int offset,
                                     YSeekType type);
/* Closes the stream; the record stays until its last unref. */
YARVO_API void y_io_channel_close(YIOChannel *channel);
/* Adds a watch: a main-loop source at priority that calls func (channel,
 * the conditions that occurred, user_data) when the channel is ready for
 * one of condition's bits. The watch holds a channel reference while it
 * lives; when it goes, notify (may be NULL) runs with user_data, then the
 * reference is dropped. Returns the source id, which y_source_remove()
 * takes; 0 for a NULL channel or func. */
YARVO_API unsigned int y_io_add_watch_full(YIOChannel *channel, int priority,
                                           YIOCondition condition,
                                           YIOFunc func, void *user_data,
                                           YDestroyNotify notify);
/* y_io_add_watch_full() at priority 0 without notify. */
YARVO_API unsigned int y_io_add_watch(YIOChannel *channel,
                                      YIOCondition condition, YIOFunc func,
                                      void *user_data);

/* Returns a new file-descriptor channel on fd (reference count 1). Reads,
 * writes, seeks and closes use the system calls; EAGAIN gives
 * Y_IO_ERROR_AGAIN, EINVAL Y_IO_ERROR_INVAL, any other error
 * Y_IO_ERROR_UNKNOWN; an unknown seek type is a warning and
 * Y_IO_ERROR_UNKNOWN. Releasing the channel leaves fd open. */
YARVO_API YIOChannel *y_io_channel_unix_new(int fd);
/* Returns the descriptor of a file-descriptor channel (not NULL, and of
 * that kind). */
YARVO_API int y_io_channel_unix_get_fd(YIOChannel *channel);

/* ==== timers ============================================================= */

/* A timer is a stopwatch of wall-clock time, with microsecond resolution.
 * It has no lock: one thread uses it at a time. */

/* Returns a new running timer; free it with y_timer_destroy(). */
YARVO_API YTimer *y_timer_new(void);
/* Frees the timer. */
YARVO_API void y_timer_destroy(YTimer *timer);
/* Starts the timer: it runs from now. */
YARVO_API void y_timer_start(YTimer *timer);
/* Stops the timer: the elapsed time ends now. */
YARVO_API void y_timer_stop(YTimer *timer);
/* Restarts the count from now without starting or stopping the timer; on a
 * stopped timer the elapsed time becomes the stop time minus now, which is
 * negative, until the timer is started again. */
YARVO_API void y_timer_reset(YTimer *timer);
/* Returns the seconds from the start to now (running) or to the stop
 * (stopped). microseconds (may be NULL) receives the sub-second part only,
 * not the whole time in microseconds. A NULL timer gives 0.0 and stores
 * nothing. */
YARVO_API double y_timer_elapsed(YTimer *timer, unsigned long *microseconds);

/* ==== lexical scanner ==================================================== */

/* A configurable scanner that turns a descriptor's bytes or a text in
 * memory into tokens, with a scoped symbol table and one token of
 * look-ahead. A scanner has no lock: one thread uses it at a time. */

/* Token kinds. A kind is an int: 0 is the end of input, 1 to 255 a single
 * character reported as its own kind (char_as_token), the named kinds
 * below, and above Y_TOKEN_LAST a symbol value reported as the kind
 * (symbol_as_token). */
typedef int YTokenKind;
enum {
  Y_TOKEN_EOF = 0,
  Y_TOKEN_NONE = 256,             /* an empty slot */
  Y_TOKEN_ERROR = 257,            /* as_error holds a YScanError */
  Y_TOKEN_CHAR = 258,             /* as_char */
  Y_TOKEN_BINARY = 259,           /* as_number */
  Y_TOKEN_OCTAL = 260,            /* as_number */
  Y_TOKEN_INT = 261,              /* as_number */
  Y_TOKEN_HEX = 262,              /* as_number */
  Y_TOKEN_FLOAT = 263,            /* as_float */
  Y_TOKEN_STRING = 264,           /* as_text, owned by the scanner */
  Y_TOKEN_SYMBOL = 265,           /* as_pointer, the symbol's value */
  Y_TOKEN_IDENTIFIER = 266,       /* as_text, owned by the scanner */
  Y_TOKEN_IDENTIFIER_NULL = 267,  /* as_text, owned by the scanner */
  Y_TOKEN_COMMENT_LINE = 268,     /* as_text, owned by the scanner */
  Y_TOKEN_COMMENT_BLOCK = 269,    /* as_text, owned by the scanner */
  Y_TOKEN_LAST = 270
};

/* The value of a token; the kind says which member is meaningful. A text
 * owned by the scanner is released when its slot is overwritten or the
 * scanner is destroyed: copy it to keep it. */
typedef union _YTokenData {
  void *as_pointer;
  char *as_text;
  unsigned long as_number;
  double as_float;
  unsigned char as_char;
  unsigned int as_error;
} YTokenData;

/* Codes of Y_TOKEN_ERROR tokens. */
typedef enum {
  Y_SCAN_ERROR_UNKNOWN = 0,
  Y_SCAN_ERROR_EOF = 1,
  Y_SCAN_ERROR_UNTERMINATED_STRING = 2,
  Y_SCAN_ERROR_UNTERMINATED_COMMENT = 3,
  Y_SCAN_ERROR_NON_DIGIT = 4,
  Y_SCAN_ERROR_DIGIT_BEYOND_RADIX = 5,
  Y_SCAN_ERROR_FLOAT_RADIX = 6,
  Y_SCAN_ERROR_MALFORMED_FLOAT = 7
} YScanError;

/* What the scanner reads and how it reports it. The strings are not
 * copied by y_scanner_new(): they must outlive the scanner. The 21 flags
 * fill one 32-bit word from its least significant bit in this order; the
 * defaults read 0x0004EE9E. */
typedef struct _YScannerSettings YScannerSettings;
struct _YScannerSettings {
  const char *skip_chars;             /* dropped between tokens */
  const char *identifier_first_chars; /* may start an identifier */
  const char *identifier_nth_chars;   /* may continue one; may be NULL */
  const char *comment_pair;           /* opens and closes a line comment;
                                       * may be NULL */
  unsigned int match_case : 1;        /* symbol names compare exactly */
  unsigned int drop_block_comments : 1;
  unsigned int drop_line_comments : 1;
  unsigned int read_block_comments : 1;   /* slash-star to star-slash */
  unsigned int read_identifiers : 1;
  unsigned int read_one_char_identifiers : 1;
  unsigned int read_null_identifier : 1;  /* NULL: Y_TOKEN_IDENTIFIER_NULL */
  unsigned int identifiers_as_symbols : 1;
  unsigned int read_binary : 1;           /* 0b101 */
  unsigned int read_octal : 1;            /* 017 */
  unsigned int read_float : 1;            /* 1.5, .5, 1e3 */
  unsigned int read_hex : 1;              /* 0x1F */
  unsigned int read_dollar_hex : 1;       /* $1F */
  unsigned int read_single_quoted : 1;    /* no escapes */
  unsigned int read_double_quoted : 1;    /* with escapes */
  unsigned int radix_numbers_as_int : 1;  /* binary, octal, hex: INT */
  unsigned int int_as_float : 1;
  unsigned int identifier_as_string : 1;
  unsigned int char_as_token : 1;         /* a character is its own kind */
  unsigned int symbol_as_token : 1;       /* a symbol's value is its kind */
  unsigned int fall_back_to_scope_0 : 1;  /* failed lookups retry scope 0 */
};

/* Receives each error (is_error TRUE) and warning; message is valid only
 * during the call. */
typedef void (*YScannerMessageFunc)(YScanner *scanner, const char *message, int is_error);

/* Fields are read and set by callers as commented; the rest is kept by
 * the scanner. */
struct _YScanner {
  void *user_data;               /* the caller's; never read */
  unsigned int user_value;       /* the caller's; never read */
  unsigned int error_count;      /* one more for every y_scanner_error() */
  const char *input_name;        /* printed by the default handler */
  void *user_extra;              /* the caller's; never read */
  YScannerSettings *settings;    /* the scanner's own copy; flags may be
                                  * changed between calls */
  YTokenKind token;              /* the current token */
  YTokenData value;
  unsigned int line;             /* from 1, after the current token */
  unsigned int position;         /* characters since the last line feed */
  YTokenKind next_token;         /* the peeked token, or Y_TOKEN_NONE */
  YTokenData next_value;
  unsigned int next_line;
  unsigned int next_position;
  YHashTable *symbol_table;
  int input_fd;                  /* the descriptor read, or -1 */
  const char *text;              /* the next unread buffered byte */
  const char *text_end;          /* one past the last buffered byte */
  char *buffer;                  /* the read buffer of descriptor input */
  unsigned int scope_id;         /* the current symbol scope */
  YScannerMessageFunc msg_handler; /* may be replaced or set NULL */
};

/* Returns a new scanner with a copy of settings_template (NULL: the
 * defaults: skip " \t\r\n", ASCII and ISO 8859-1 letters, digits and '_'
 * in identifiers, '#' line comments, no case in symbol names). It has no
 * input until y_scanner_input_file() or y_scanner_input_text(); its
 * message handler prints "NAME:LINE: " (NAME "<input>" while input_name is
 * NULL), "error: " for errors, then the message and a line feed on
 * standard output. Release it with y_scanner_destroy(). */
YARVO_API YScanner *y_scanner_new(const YScannerSettings *settings_template);
/* Releases the scanner, its symbol entries (not their values) and its
 * token texts. The descriptor is neither synchronised nor closed. */
YARVO_API void y_scanner_destroy(YScanner *scanner);

/* Reads from input_fd from now on (never written to, never closed), with
 * the line 1 and no current token. A descriptor read before is first
 * synchronised. A negative input_fd fails the check "input_fd >= 0". */
YARVO_API void y_scanner_input_file(YScanner *scanner, int input_fd);
/* Reads the text_len bytes of text from now on, which the caller keeps
 * alive and unchanged; a NUL byte ends the input. text_len 0 is empty
 * input whatever text is; a NULL text of another length fails the check
 * "text != NULL". A descriptor read before is first synchronised. */
YARVO_API void y_scanner_input_text(YScanner *scanner, const char *text, unsigned int text_len);
/* Moves the descriptor's offset back over the bytes read ahead but not
 * consumed, so that it stands just after the last byte consumed (a peeked
 * token counts as consumed). When the descriptor cannot seek, the bytes
 * stay buffered and errno is set to 0. */
YARVO_API void y_scanner_sync_file_offset(YScanner *scanner);

/* Returns the kind of the token after the current one, reading it once;
 * Y_TOKEN_EOF for a NULL scanner. */
YARVO_API YTokenKind y_scanner_peek_next_token(YScanner *scanner);
/* Makes the next token (the peeked one, if any) current and returns its
 * kind. Once the input has ended (its bytes exhausted, a NUL byte, the
 * descriptor's end or a read error) every call returns Y_TOKEN_EOF.
 * Y_TOKEN_EOF for a NULL scanner. With symbol_as_token, symbol values used
 * as kinds belong above Y_TOKEN_LAST; a value that reads as Y_TOKEN_NONE or
 * as a kind whose value is a text stays a Y_TOKEN_SYMBOL. */
YARVO_API YTokenKind y_scanner_get_next_token(YScanner *scanner);

/* The current token, its value, and the line and position after it. A
 * NULL scanner gives Y_TOKEN_EOF, an all-zero value, 0 and 0. */
YARVO_API YTokenKind y_scanner_cur_token(YScanner *scanner);
YARVO_API YTokenData y_scanner_cur_value(YScanner *scanner);
YARVO_API unsigned int y_scanner_cur_line(YScanner *scanner);
YARVO_API unsigned int y_scanner_cur_position(YScanner *scanner);
/* TRUE when the current token is Y_TOKEN_EOF (or scanner is NULL); FALSE
 * before the first token of an input is read. */
YARVO_API int y_scanner_eof(YScanner *scanner);

/* Makes scope_id current and returns the previous one (0 for a NULL
 * scanner). */
YARVO_API unsigned int y_scanner_set_scope(YScanner *scanner, unsigned int scope_id);
/* Maps symbol in scope_id to value, replacing the value of a name already
 * there. The scanner keeps a copy of the name, folded to lower case
 * (ASCII and ISO 8859-1 letters) unless match_case is set; the value is
 * the caller's and is never released. */
YARVO_API void y_scanner_scope_add_symbol(YScanner *scanner, unsigned int scope_id, const char *symbol, void *value);
/* Removes the symbol from scope_id, if present; the value is untouched. */
YARVO_API void y_scanner_scope_remove_symbol(YScanner *scanner, unsigned int scope_id, const char *symbol);
/* Returns the value of symbol in the current scope or, when it is not
 * there and fall_back_to_scope_0 is set, in scope 0; NULL when absent or
 * when symbol is NULL. */
YARVO_API void *y_scanner_lookup_symbol(YScanner *scanner, const char *symbol);
/* Returns the value of symbol in exactly scope_id, or NULL. */
YARVO_API void *y_scanner_scope_lookup_symbol(YScanner *scanner, unsigned int scope_id, const char *symbol);
/* Calls func(name as stored, value, user_data) for each symbol of
 * scope_id, in the table's order. func must not add or remove symbols; a
 * NULL func fails the check "func != NULL". */
YARVO_API void y_scanner_scope_foreach_symbol(YScanner *scanner, unsigned int scope_id, YHashForeachFunc func, void *user_data);
/* Stop and restart the symbol table's resizing around many changes. */
YARVO_API void y_scanner_freeze_symbol_table(YScanner *scanner);
YARVO_API void y_scanner_thaw_symbol_table(YScanner *scanner);

/* Reports an error through the message handler, formatted as printf()
 * does, and counts it in error_count (also when msg_handler is NULL). A
 * NULL scanner or format fails its check and counts nothing. */
YARVO_API void y_scanner_error(YScanner *scanner, const char *format, ...) Y_PRINTF(2, 3);
/* Reports a warning the same way; error_count is not changed. */
YARVO_API void y_scanner_warn(YScanner *scanner, const char *format, ...) Y_PRINTF(2, 3);
/* Reports that the current token is not expected_token (Y_TOKEN_NONE:
 * nothing in particular), as an error or a warning, e.g. "unexpected
 * identifier `foo', expected character `='". identifier_spec and
 * symbol_spec name those kinds (NULL: "identifier", "symbol");
 * symbol_name (may be NULL) names the symbol found; a non-empty message is
 * appended after " - ". Calling it before a token was read is fatal. */
YARVO_API void y_scanner_unexp_token(YScanner *scanner, YTokenKind expected_token, const char *identifier_spec, const char *symbol_spec, const char *symbol_name, const char *message, int is_error);

/* Returns the mode bits of the named file, or 0 when it cannot be
 * examined. */
YARVO_API unsigned int y_scanner_stat_mode(const char *filename);

/* ==== calendar dates ===================================================== */

/* A day of the proleptic Gregorian calendar, from 1 January 1 to
 * 31 December 65535, held as a day number, a day-month-year triple, or both.
 * Each half is valid only while its flag is set; the other half is computed
 * from it when a function needs it, so queries may fill in the hidden half.
 * A date of all zero bytes is the invalid date. Dates may be declared as
 * values and arrays; clear them with y_date_clear() before use. */
struct _YDate {
  unsigned int julian_days; /* day number; 1 is Monday, 1 January 1 */
  unsigned int julian : 1;  /* julian_days is valid */
  unsigned int dmy : 1;     /* day, month and year are valid */
  unsigned int day : 6;     /* 1-31 */
  unsigned int month : 4;   /* 1-12 */
  unsigned int year : 16;   /* 1-65535 */
};

struct tm;

/* Returns a new invalid date; release it with y_date_free(). */
YARVO_API YDate *y_date_new(void);
/* Returns a new date of the triple, or NULL when it is not a valid one. */
YARVO_API YDate *y_date_new_dmy(unsigned char day, int month,
                                unsigned short year);
/* Returns a new date of a day number, or NULL for day number 0. */
YARVO_API YDate *y_date_new_julian(unsigned int julian_day);
/* Releases a date from the functions above. */
YARVO_API void y_date_free(YDate *date);

/* TRUE when either representation of date is set. */
YARVO_API int y_date_valid(const YDate *date);
/* Range tests without checks: month 1-12, year not 0, day 1-31, weekday 1-7
 * (1 is Monday), day number not 0, and a day that exists in its month. */
YARVO_API int y_date_valid_month(int month);
YARVO_API int y_date_valid_year(unsigned short year);
YARVO_API int y_date_valid_day(unsigned char day);
YARVO_API int y_date_valid_weekday(int weekday);
YARVO_API int y_date_valid_julian(unsigned int julian_date);
YARVO_API int y_date_valid_dmy(unsigned char day, int month,
                               unsigned short year);

/* Makes ndates consecutive dates starting at date invalid (all zero). */
YARVO_API void y_date_clear(YDate *date, unsigned int ndates);

/* Queries of a valid date. Each returns 0 (FALSE) on a failed check: a NULL
 * or invalid date, or a date whose other half cannot be computed. */
/* The day number. */
YARVO_API unsigned int y_date_julian(YDate *date);
/* 1 (Monday) to 7 (Sunday). */
YARVO_API int y_date_weekday(YDate *date);
YARVO_API unsigned char y_date_day(YDate *date);
YARVO_API int y_date_month(YDate *date);
YARVO_API unsigned short y_date_year(YDate *date);
/* 1 to 366. */
YARVO_API unsigned int y_date_day_of_year(YDate *date);
/* Week of the year counting from its first Monday (Sunday); days before it
 * are in week 0. */
YARVO_API unsigned int y_date_monday_week_of_year(YDate *date);
YARVO_API unsigned int y_date_sunday_week_of_year(YDate *date);
YARVO_API int y_date_is_first_of_month(YDate *date);
YARVO_API int y_date_is_last_of_month(YDate *date);

/* The leap rule; FALSE for year 0, with a check message. */
YARVO_API int y_date_is_leap_year(unsigned short year);
/* Days in a month of a year; 0 for a bad year or month, with a check
 * message. */
YARVO_API unsigned char y_date_days_in_month(int month, unsigned short year);
/* The highest Monday-based (Sunday-based) week number of a year, 52 or 53;
 * 0 for year 0, with a check message. */
YARVO_API unsigned char y_date_monday_weeks_in_year(unsigned short year);
YARVO_API unsigned char y_date_sunday_weeks_in_year(unsigned short year);

/* Set date to a triple or a day number; an invalid one is refused with a
 * check message and the date is left as it was. */
YARVO_API void y_date_set_dmy(YDate *date, unsigned char day, int month,
                              unsigned short year);
YARVO_API void y_date_set_julian(YDate *date, unsigned int julian_date);
/* Set one field of the triple, keeping the other two (computed from the day
 * number when only that is set). The triple counts as valid only when all
 * three fields make a real day, so a cleared date can be built field by
 * field. A bad value is refused with a check message. */
YARVO_API void y_date_set_day(YDate *date, unsigned char day);
YARVO_API void y_date_set_month(YDate *date, int month);
YARVO_API void y_date_set_year(YDate *date, unsigned short year);

/* Day arithmetic. Subtracting refuses a result before day 1 with a check
 * message. Nothing detects a result beyond 31 December 65535: callers keep
 * results within range. */
YARVO_API void y_date_add_days(YDate *date, unsigned int ndays);
YARVO_API void y_date_subtract_days(YDate *date, unsigned int ndays);
/* Month and year arithmetic; a day beyond the end of the new month becomes
 * its last day (31 January + 1 month is 28 or 29 February). Subtracting
 * refuses a result before year 1 with a check message; adding, as with
 * days, is not checked against the end of the calendar. */
YARVO_API void y_date_add_months(YDate *date, unsigned int nmonths);
YARVO_API void y_date_subtract_months(YDate *date, unsigned int nmonths);
YARVO_API void y_date_add_years(YDate *date, unsigned short nyears);
YARVO_API void y_date_subtract_years(YDate *date, unsigned short nyears);

/* -1, 0 or 1 as lhs is before, on or after rhs, whichever halves they hold;
 * 0 with a check message for a NULL or invalid date. */
YARVO_API int y_date_compare(YDate *lhs, YDate *rhs);
/* Fills tm with the date at 00:00:00, daylight saving unknown (-1). A NULL
 * or invalid date or a NULL tm is refused with a check message. */
YARVO_API void y_date_to_struct_tm(YDate *date, struct tm *tm);

/* Sets date from a text typed by a person ("12/25/2001", "25 December 2001",
 * "20011225", ...): up to three numbers and a month name, read in the order
 * of the current time locale's own date format. Two-digit years of a locale
 * that writes them fall in 1930-2029; years above 7999 are refused. A text
 * that cannot be read, or a NULL str, leaves the date invalid without a
 * message; a NULL date is refused with a check message. */
YARVO_API void y_date_set_parse(YDate *date, const char *str);
/* Sets date to the local calendar day of a time in seconds since 1970
 * (UTC). A time outside years 1-65535, or one the platform cannot convert,
 * is refused with a check message and the date is left as it was. */
YARVO_API void y_date_set_time(YDate *date, long time_value);
/* Formats date with strftime into s of slen bytes and returns the length of
 * the text. When the text is empty or does not fit, s is the empty string
 * and 0 is returned. Bad arguments return 0 with a check message. */
YARVO_API unsigned long y_date_strftime(char *s, unsigned long slen,
                                        const char *format, YDate *date);

#ifndef YARVO_NO_INLINE
/* The accessors of a half that the date holds, and the setters of a valid
 * day number or triple; a date without the half asked for goes to the
 * library, which computes it. The setters write the record a word at a
 * time, the flags word built as the bit fields above lay it out from its
 * least significant bit, with the spare bits zero as the library leaves
 * them. */
static inline unsigned int y_date_julian_inline(YDate *date) {
  if (date != NULL && date->julian) return date->julian_days;
  return (y_date_julian)(date);
}
static inline unsigned char y_date_day_inline(YDate *date) {
  if (date != NULL && date->dmy) return (unsigned char)date->day;
  return (y_date_day)(date);
}
static inline int y_date_month_inline(YDate *date) {
  if (date != NULL && date->dmy) return (int)date->month;
  return (y_date_month)(date);
}
static inline unsigned short y_date_year_inline(YDate *date) {
  if (date != NULL && date->dmy) return (unsigned short)date->year;
  return (y_date_year)(date);
}
static inline void y_date_store_inline(YDate *date, unsigned int julian_days,
                                       unsigned int flags) {
  memcpy(date, &julian_days, sizeof julian_days);
  memcpy((char *)date + sizeof julian_days, &flags, sizeof flags);
}
static inline void y_date_set_julian_inline(YDate *date,
                                            unsigned int julian_date) {
  if (date != NULL && julian_date != 0)
    y_date_store_inline(date, julian_date, 1u);
  else
    (y_date_set_julian)(date, julian_date);
}
/* Days 1 to 28 exist in every month; 30 + ((month ^ (month >> 3)) & 1) is
 * the length of every month but February. */
static inline int y_date_valid_dmy_inline(unsigned char day, int month,
                                          unsigned short year) {
  if (day == 0 || month < 1 || month > 12 || year == 0) return FALSE;
  if (day <= 28) return TRUE;
  if (month != 2) return day <= 30 + ((month ^ (month >> 3)) & 1);
  return day == 29 &&
         (year % 4 == 0 && (year % 100 != 0 || year % 400 == 0));
}
static inline void y_date_set_dmy_inline(YDate *date, unsigned char day,
                                         int month, unsigned short year) {
  if (date != NULL && y_date_valid_dmy_inline(day, month, year))
    y_date_store_inline(date, 0u,
                        2u | (unsigned int)day << 2 |
                            (unsigned int)month << 8 |
                            (unsigned int)year << 12);
  else
    (y_date_set_dmy)(date, day, month, year);
}
#define y_date_julian(date) y_date_julian_inline(date)
#define y_date_day(date) y_date_day_inline(date)
#define y_date_month(date) y_date_month_inline(date)
#define y_date_year(date) y_date_year_inline(date)
#define y_date_set_julian(date, julian_date) \
  y_date_set_julian_inline(date, julian_date)
#define y_date_set_dmy(date, day, month, year) \
  y_date_set_dmy_inline(date, day, month, year)
#endif

#ifdef __cplusplus
}
#endif

#endif /* YARVO_H */
