/* ymodule.h - loading plug-ins at run time.
 *
 * Opens shared libraries by file name, counts their openings so that the
 * same library always yields the same record, runs their optional entry
 * points "y_module_check_init" and "y_module_unload", and looks up their
 * symbols. Failures are reported through y_module_error(), a text kept per
 * thread. Include this header and nothing else; link with -lymodule.
 *
 * A failed argument check logs a critical message in the "YModule" domain,
 * "file ymodule: line N (FUNC): assertion `EXPR' failed.", and the function
 * returns its neutral value without changing anything.
 */
#ifndef YMODULE_H
#define YMODULE_H

#include "yarvo.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _YModule YModule;

/* Entry point "y_module_check_init" of a plug-in: called with the new
 * record; returns NULL to accept the load, or a text that refuses it. */
typedef const char *(*YModuleInitCheckFunc)(YModule *module);
/* Entry point "y_module_unload" of a plug-in: called with the record just
 * before the library is released. */
typedef void (*YModuleUnloadFunc)(YModule *module);

/* One record per open library. The fields are read-only for callers. */
struct _YModule {
  char *path;                 /* the name it was opened by; NULL for "main" */
  void *os_handle;            /* the loader's handle */
  unsigned int ref_count : 31; /* openings not yet closed */
  unsigned int resident : 1;  /* never released, whatever the count */
  YModuleUnloadFunc unload_hook;
  YModule *next;              /* the list of open modules, newest first */
};

/* Flag of y_module_open(): resolve the plug-in's symbols on first use
 * instead of at load. Other bits are ignored. */
#define Y_MODULE_RESOLVE_LAZILY (1u << 0)

/* The module library's log domain, "YModule". */
YARVO_API extern const char *const Y_LOG_DOMAIN_YMODULE;

/* Returns TRUE: this platform loads modules. Clears the module error. */
YARVO_API int y_module_supported(void);

/* Opens the library file_name, or the main program when file_name is NULL
 * (its record is named "main" and is resident). A library that is already
 * open, under this name or another, yields its record with one more
 * opening. Returns NULL when the loader fails, when the name has 5120
 * characters or more, or when the plug-in's initialisation check refuses;
 * y_module_error() then says why.
 *
 * Threads: until a fresh library's initialisation check has accepted or
 * refused it, other threads opening that library wait; one check serves
 * them all. After an acceptance they get the record; after a refusal they
 * get NULL, and y_module_error() gives each the refusal's text. A thread
 * that opens the library once its check has refused loads and checks it
 * anew. Opening, closing and looking up other modules goes on meanwhile.
 * The check may open and close modules itself, its own included, and may
 * wait for threads that open other modules. The one rule: a check must not
 * wait for another thread that opens the library being checked, since that
 * thread waits for the check. */
YARVO_API YModule *y_module_open(const char *file_name, unsigned int flags);

/* Drops one opening; the last one runs the plug-in's unload hook and
 * releases the library and the record, unless the module is resident or
 * the hook opened it again. Returns TRUE when no module error is pending
 * afterwards; FALSE for a NULL module or one with no opening left. */
YARVO_API int y_module_close(YModule *module);

/* Keeps the library loaded for the life of the process. A NULL module is
 * a failed check. */
YARVO_API void y_module_make_resident(YModule *module);

/* Returns the calling thread's module error, or NULL when its last module
 * call succeeded. The text belongs to the library and stays valid until
 * the thread's next module call. */
YARVO_API const char *y_module_error(void);

/* Looks up symbol_name in module and stores its address in *symbol.
 * Returns TRUE on success; otherwise FALSE with *symbol NULL and the module
 * error "`symbol_name': " followed by the loader's text. NULL arguments
 * are failed checks (*symbol is still set to NULL when symbol is given). */
YARVO_API int y_module_symbol(YModule *module, const char *symbol_name, void **symbol);

/* Returns "main" for the main program, else the name the module was opened
 * by (owned by the record). NULL for a NULL module. */
YARVO_API const char *y_module_name(YModule *module);

/* Returns directory "/" module_name, with ".dll" appended unless the name
 * already ends in it (in any letter case); without a directory (NULL or
 * empty), just the name. Release the result with y_free(). NULL for a NULL
 * module_name. */
YARVO_API char *y_module_build_path(const char *directory, const char *module_name);

#ifdef __cplusplus
}
#endif

#endif /* YMODULE_H */
