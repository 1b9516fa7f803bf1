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
 */
#ifndef YARVO_H
#define YARVO_H

#include <stdarg.h>
#include <stddef.h>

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
 * with a level prefix to descriptor 2 (descriptor 1 for message, info,
 * debug and user levels). */
YARVO_API void y_log_default_handler(const char *log_domain,
                                     YLogLevelFlags log_level,
                                     const char *message, void *unused_data);

/* Formats and writes to standard output (standard error), or hands the text
 * to the installed print (printerr) handler. No line feed is added. */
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

/* ==== fatal-error query ================================================== */

/* ==== static private data ================================================ */

/* ==== doubly linked lists ================================================ */

/* ==== singly linked lists ================================================ */

/* ==== arrays ============================================================= */

/* ==== hash tables ======================================================== */

/* ==== balanced binary trees ============================================== */

/* ==== n-ary trees ======================================================== */

/* ==== relations and tuples =============================================== */

/* ==== caches ============================================================= */

/* ==== quarks, datalists and datasets ===================================== */

/* ==== hook lists ========================================================= */

/* ==== prefix completion ================================================== */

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
 * safety. */
YARVO_API unsigned int y_printf_string_upper_bound(const char *format,
                                                   va_list args)
    Y_PRINTF(1, 0);
/* The platform's vsnprintf; returns its result. */
YARVO_API int y_snprintf(char *string, unsigned long n, const char *format,
                         ...) Y_PRINTF(3, 4);
YARVO_API int y_vsnprintf(char *string, unsigned long n, const char *format,
                          va_list args) Y_PRINTF(3, 0);

/* ==== string buffers and string chunks =================================== */

/* ==== string utilities =================================================== */

/* ==== main loop and event sources ======================================== */

/* ==== timeouts and idle sources ========================================== */

/* ==== I/O channels ======================================================= */

/* ==== timers ============================================================= */

/* ==== lexical scanner ==================================================== */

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
 * refuses a result before year 1 with a check message. */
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

#ifdef __cplusplus
}
#endif

#endif /* YARVO_H */
