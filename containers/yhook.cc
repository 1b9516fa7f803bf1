// Hook lists: ordered, reference-counted callbacks with deferred
// destruction. No state and no lock of its own: a list is guarded by its
// owner (the main loop holds its lock around every call).
#include "containers/yhook.hh"

#include "core/ycheck.hh"
#include "core/yarvo.h"

namespace {

// y_hook_list_init() multiplies this by the record size to get the chunk's area size in bytes:
// 64-byte records give areas of 1024.
constexpr unsigned int kHooksPerArea = 16;

using yarvo::internal::hooks::is_live;
using yarvo::internal::hooks::kModuleName;

// With may_be_in_call zero, a hook whose call is still running is passed over, so a nested walk
// does not enter the same callback again.
bool qualifies(const YHook *hook, int may_be_in_call) {
  return Y_HOOK_IS_VALID(hook) && (may_be_in_call || !Y_HOOK_IN_CALL(hook));
}

// Destroyed hooks stay linked while someone still holds a reference, so a walk has to step over
// them. The hook passed in is itself a candidate, and NULL gives NULL.
YHook *first_live(YHook *hook) {
  while (hook != nullptr && !is_live(hook)) hook = hook->next;
  return hook;
}

// Takes the hook out of the chain but leaves its id and count alone; y_hook_unref() has already
// seen both at zero.
void unlink_hook(YHookList *hook_list, YHook *hook) {
  // The links of the list agree with the hook's own.
  Y_DEBUG_ASSERT(hook->prev != nullptr ? hook->prev->next == hook
                                       : hook_list->hooks == hook);
  Y_DEBUG_ASSERT(hook->next == nullptr || hook->next->prev == hook);
  if (hook->prev != nullptr)
    hook->prev->next = hook->next;
  else
    hook_list->hooks = hook->next;
  if (hook->next != nullptr) hook->next->prev = hook->prev;
  // y_hook_free() accepts only an unlinked hook, so its own links must be cleared as well as those
  // of its neighbours.
  hook->next = nullptr;
  hook->prev = nullptr;
}

// The last reference of a cleared list's hook: free it as if the list were
// still set up, and let the chunk go with the last hook.
void free_after_clear(YHookList *hook_list, YHook *hook) {
  // y_hook_free() returns early on a list that is not set up, which would leak the record. The
  // flag is raised for that one call and then lowered again, so the list goes on refusing new
  // hooks.
  hook_list->is_setup = TRUE;
  y_hook_free(hook_list, hook);
  hook_list->is_setup = FALSE;
  // The caller unlinked this hook beforehand, so an empty list here means that no record of the
  // chunk is in use any more.
  if (hook_list->hooks == nullptr) {
    y_mem_chunk_destroy(hook_list->hook_memchunk);
    hook_list->hook_memchunk = nullptr;
  }
}

// The walk shared by the invoke and marshal operations; a FALSE result of
// call destroys the hook when destroy_on_false is set.
template <typename Call>
void walk_and_call(YHookList *hook_list, int may_recurse, bool destroy_on_false,
                   Call &&call) {
  // The walk owns one reference on the current hook. y_hook_next_valid() moves it to the following
  // hook and drops it at the end, so a callback may destroy its own hook without the record
  // vanishing under the walk.
  YHook *hook = y_hook_first_valid(hook_list, may_recurse);
  while (hook != nullptr) {
    const bool keep =
        yarvo::internal::hooks::call_in_hook(hook, [&] { return call(hook); });
    // This drops only the list's reference. The walk's own keeps the hook linked, so the next step
    // can still follow its next pointer.
    if (destroy_on_false && !keep) y_hook_destroy_link(hook_list, hook);
    hook = y_hook_next_valid(hook_list, hook, may_recurse);
  }
}

// The pointer is stored untyped, so the caller must name the signature the callback really has:
// YHookFunc for a plain invoke, YHookCheckFunc for a checked one.
template <typename Function>
Function hook_function(const YHook *hook) {
  return reinterpret_cast<Function>(hook->func);
}

// Walks without references or calls: the first live hook that matches and,
// with need_valids, is active.
template <typename Matches>
YHook *find_plain(YHookList *hook_list, int need_valids, Matches &&matches) {
  // The predicates passed in only compare fields, so nothing can change the list during the walk.
  // The hook is returned without a reference for the caller.
  for (YHook *hook = hook_list->hooks; hook != nullptr; hook = hook->next)
    if (is_live(hook) && matches(hook) && (!need_valids || Y_HOOK_ACTIVE(hook)))
      return hook;
  return nullptr;
}

}  // namespace

extern "C" {

// ---- list setup -----------------------------------------------------------

void y_hook_list_init(YHookList *hook_list, unsigned int hook_size) {
  Y_RETURN_IF_FAIL(hook_list != NULL);
  // An owner may use records larger than YHook; each allocation has hook_size bytes, and the YHook
  // fields come first.
  Y_RETURN_IF_FAIL(hook_size >= sizeof (YHook));
  // Ids start at 1 because 0 marks a hook that is not live.
  hook_list->next_id = 1;
  hook_list->hook_size = hook_size;
  hook_list->is_setup = TRUE;
  hook_list->hooks = nullptr;
  hook_list->hook_memchunk =
      y_mem_chunk_new("YHook Memchunk", static_cast<int>(hook_size),
                      hook_size * kHooksPerArea, Y_ALLOC_AND_FREE);
  // Both callbacks are reset here, so an owner has to set its own after this call.
  hook_list->hook_free = nullptr;
  hook_list->hook_destroy = nullptr;
}

// Destroys every hook still linked. A hook with references held elsewhere stays linked, and the
// chunk stays with it, until the last of them is dropped and free_after_clear() finishes the work.
void y_hook_list_clear(YHookList *hook_list) {
  Y_RETURN_IF_FAIL(hook_list != NULL);
  if (!hook_list->is_setup) return;
  // Lowered before any destroy callback runs, so that such a callback can no longer allocate,
  // insert or invoke on this list.
  hook_list->is_setup = FALSE;
  YHook *hook = hook_list->hooks;
  // With no hooks left no later unref will come to release the chunk, so it goes here.
  if (hook == nullptr) {
    y_mem_chunk_destroy(hook_list->hook_memchunk);
    hook_list->hook_memchunk = nullptr;
    return;
  }
  while (hook != nullptr) {
    // The extra reference keeps the hook linked while it is destroyed, so next can be read
    // afterwards. For a hook held by the list alone the count runs 1, 2, 1, 0, and the final unref
    // frees it.
    y_hook_ref(hook_list, hook);
    y_hook_destroy_link(hook_list, hook);
    YHook *next = hook->next;
    y_hook_unref(hook_list, hook);
    hook = next;
  }
}

// ---- hook records ---------------------------------------------------------

YHook *y_hook_alloc(YHookList *hook_list) {
  Y_RETURN_VAL_IF_FAIL(hook_list != NULL, NULL);
  Y_RETURN_VAL_IF_FAIL(hook_list->is_setup, NULL);
  // The chunk hands out zeroed records of hook_size bytes, so fields an owner has added behind
  // YHook start at zero too.
  auto *hook = static_cast<YHook *>(y_mem_chunk_alloc0(hook_list->hook_memchunk));
  hook->data = nullptr;
  hook->next = nullptr;
  hook->prev = nullptr;
  // Zero count and zero id mean not yet inserted; insertion supplies both. The caller must set
  // func before that, or the insertion is refused.
  hook->ref_count = 0;
  hook->hook_id = 0;
  hook->flags = Y_HOOK_FLAG_ACTIVE;
  hook->func = nullptr;
  hook->destroy = nullptr;
  return hook;
}

void y_hook_free(YHookList *hook_list, YHook *hook) {
  Y_RETURN_IF_FAIL(hook_list != NULL);
  Y_RETURN_IF_FAIL(hook_list->is_setup);
  Y_RETURN_IF_FAIL(hook != NULL);
  Y_RETURN_IF_FAIL(Y_HOOK_IS_UNLINKED (hook));
  // Runs before the record goes back to the chunk, so the callback can still read the hook's
  // fields.
  if (hook_list->hook_free != nullptr) hook_list->hook_free(hook_list, hook);
  y_mem_chunk_free(hook_list->hook_memchunk, hook);
}

// Ends the hook's life at once but not its storage: the record stays linked until the last
// reference goes.
void y_hook_destroy_link(YHookList *hook_list, YHook *hook) {
  Y_RETURN_IF_FAIL(hook_list != NULL);
  Y_RETURN_IF_FAIL(hook != NULL);
  // Makes a repeated destroy harmless; otherwise the list's single reference would be dropped
  // twice.
  if (!is_live(hook)) return;
  // A live hook holds the list's reference, which this drops.
  Y_DEBUG_ASSERT(hook->ref_count > 0);
  // Reset before the callbacks below, so that one which destroys this hook again returns at the
  // test above.
  hook->hook_id = 0;
  hook->flags &= ~Y_HOOK_FLAG_ACTIVE;
  // A list without its own handler uses the hook's destroy function. With Y_HOOK_DESTROY_IN_FREE
  // nothing is called at this point, and any other value is called in place of the hook's
  // function.
  if (hook_list->hook_destroy == nullptr) {
    if (hook->destroy != nullptr) {
      hook->destroy(hook->data);
      hook->data = nullptr;
      hook->func = nullptr;
      hook->destroy = nullptr;
    }
  } else if (hook_list->hook_destroy != Y_HOOK_DESTROY_IN_FREE) {
    hook_list->hook_destroy(hook_list, hook);
  }
  y_hook_unref(hook_list, hook);
}

int y_hook_destroy(YHookList *hook_list, unsigned int hook_id) {
  Y_RETURN_VAL_IF_FAIL(hook_list != NULL, FALSE);
  Y_RETURN_VAL_IF_FAIL(hook_id > 0, FALSE);
  YHook *hook = y_hook_get(hook_list, hook_id);
  // An id that was never given out and one whose hook is already destroyed look the same here,
  // since destruction resets the id to 0.
  if (hook == nullptr) return FALSE;
  y_hook_destroy_link(hook_list, hook);
  return TRUE;
}

// ---- references -----------------------------------------------------------

void y_hook_ref(YHookList *hook_list, YHook *hook) {
  Y_RETURN_IF_FAIL(hook_list != NULL);
  Y_RETURN_IF_FAIL(hook != NULL);
  // A freshly allocated hook has count 0 and cannot be referenced until it has been inserted.
  Y_RETURN_IF_FAIL(hook->ref_count > 0);
  hook->ref_count++;
}

void y_hook_unref(YHookList *hook_list, YHook *hook) {
  Y_RETURN_IF_FAIL(hook_list != NULL);
  // Tests the chunk and not is_setup, because references may still be dropped after the list was
  // cleared.
  Y_RETURN_IF_FAIL(hook_list->hook_memchunk != NULL);
  Y_RETURN_IF_FAIL(hook != NULL);
  Y_RETURN_IF_FAIL(hook->ref_count > 0);
  hook->ref_count--;
  if (hook->ref_count > 0) return;
  // The list's own reference goes only through y_hook_destroy_link(), which resets the id first,
  // so a live hook should not reach zero.
  Y_RETURN_IF_FAIL(hook->hook_id == 0);
  Y_RETURN_IF_FAIL(!Y_HOOK_IN_CALL (hook));
  unlink_hook(hook_list, hook);
  if (hook_list->is_setup)
    y_hook_free(hook_list, hook);
  else
    free_after_clear(hook_list, hook);
}

// ---- insertion ------------------------------------------------------------

void y_hook_prepend(YHookList *hook_list, YHook *hook) {
  Y_RETURN_IF_FAIL(hook_list != NULL);
  // On an empty list the head is NULL, which means append, and the result is the same.
  y_hook_insert_before(hook_list, hook_list->hooks, hook);
}

// Places the hook before sibling, or at the end when sibling is NULL. Appending walks the whole
// chain, as the list keeps no tail pointer; a known sibling takes constant time.
void y_hook_insert_before(YHookList *hook_list, YHook *sibling, YHook *hook) {
  Y_RETURN_IF_FAIL(hook_list != NULL);
  Y_RETURN_IF_FAIL(hook_list->is_setup);
  Y_RETURN_IF_FAIL(hook != NULL);
  Y_RETURN_IF_FAIL(Y_HOOK_IS_UNLINKED (hook));
  Y_RETURN_IF_FAIL(hook->func != NULL);
  if (sibling != nullptr) {
    yarvo::internal::hooks::link_before(hook_list, sibling, hook);
    return;
  }
  yarvo::internal::hooks::give_id_and_reference(hook_list, hook);
  YHook *last = hook_list->hooks;
  if (last == nullptr) {
    hook_list->hooks = hook;
    return;
  }
  while (last->next != nullptr) last = last->next;
  last->next = hook;
  hook->prev = last;
}

// Inserts before the first live hook for which func returns zero or less, else at the end. An
// equal hook therefore goes ahead of its equals: a new 20 added to 10, 20, 30 lands directly after
// 10.
void y_hook_insert_sorted(YHookList *hook_list, YHook *hook,
                          YHookCompareFunc func) {
  Y_RETURN_IF_FAIL(hook_list != NULL);
  Y_RETURN_IF_FAIL(hook_list->is_setup);
  Y_RETURN_IF_FAIL(hook != NULL);
  Y_RETURN_IF_FAIL(Y_HOOK_IS_UNLINKED (hook));
  Y_RETURN_IF_FAIL(hook->func != NULL);
  Y_RETURN_IF_FAIL(func != NULL);
  YHook *sibling = first_live(hook_list->hooks);
  while (sibling != nullptr) {
    // func is foreign code and may destroy the sibling; the reference keeps its links readable,
    // and the live test afterwards rejects it as an insertion point.
    y_hook_ref(hook_list, sibling);
    if (func(hook, sibling) <= 0 && is_live(sibling)) {
      y_hook_unref(hook_list, sibling);
      break;
    }
    YHook *next = first_live(sibling->next);
    y_hook_unref(hook_list, sibling);
    sibling = next;
  }
  y_hook_insert_before(hook_list, sibling, hook);
}

// ---- invocation -----------------------------------------------------------

void y_hook_list_invoke(YHookList *hook_list, int may_recurse) {
  Y_RETURN_IF_FAIL(hook_list != NULL);
  Y_RETURN_IF_FAIL(hook_list->is_setup);
  walk_and_call(hook_list, may_recurse, false, [](YHook *hook) {
    // The constant true returned below only satisfies call_in_hook(), which needs a result to pass
    // on.
    hook_function<YHookFunc>(hook)(hook->data);
    return true;
  });
}

void y_hook_list_invoke_check(YHookList *hook_list, int may_recurse) {
  Y_RETURN_IF_FAIL(hook_list != NULL);
  Y_RETURN_IF_FAIL(hook_list->is_setup);
  walk_and_call(hook_list, may_recurse, true, [](YHook *hook) {
    return hook_function<YHookCheckFunc>(hook)(hook->data) != FALSE;
  });
}

void y_hook_list_marshal(YHookList *hook_list, int may_recurse,
                         YHookMarshaller marshaller, void *marshal_data) {
  Y_RETURN_IF_FAIL(hook_list != NULL);
  Y_RETURN_IF_FAIL(hook_list->is_setup);
  Y_RETURN_IF_FAIL(marshaller != NULL);
  // A marshaller gets the hook itself rather than its data, and decides how to call the function.
  walk_and_call(hook_list, may_recurse, false, [&](YHook *hook) {
    marshaller(hook, marshal_data);
    return true;
  });
}

void y_hook_list_marshal_check(YHookList *hook_list, int may_recurse,
                               YHookCheckMarshaller marshaller,
                               void *marshal_data) {
  Y_RETURN_IF_FAIL(hook_list != NULL);
  Y_RETURN_IF_FAIL(hook_list->is_setup);
  Y_RETURN_IF_FAIL(marshaller != NULL);
  walk_and_call(hook_list, may_recurse, true, [&](YHook *hook) {
    return marshaller(hook, marshal_data) != FALSE;
  });
}

// ---- walks and searches ---------------------------------------------------

YHook *y_hook_first_valid(YHookList *hook_list, int may_be_in_call) {
  Y_RETURN_VAL_IF_FAIL(hook_list != NULL, NULL);
  if (!hook_list->is_setup || hook_list->hooks == nullptr) return nullptr;
  YHook *hook = hook_list->hooks;
  // Taken even if the head does not qualify, because y_hook_next_valid() gives up a reference on
  // the hook it starts from.
  y_hook_ref(hook_list, hook);
  if (qualifies(hook, may_be_in_call)) return hook;
  return y_hook_next_valid(hook_list, hook, may_be_in_call);
}

// Consumes the caller's reference on hook and returns the next qualifying hook with a new one. A
// caller that stops before NULL must drop the reference it still holds.
YHook *y_hook_next_valid(YHookList *hook_list, YHook *hook,
                         int may_be_in_call) {
  Y_RETURN_VAL_IF_FAIL(hook_list != NULL, NULL);
  if (hook == nullptr) return nullptr;
  for (YHook *next = hook->next; next != nullptr; next = next->next) {
    if (qualifies(next, may_be_in_call)) {
      // The new reference comes first, since dropping the old one may free that hook and run the
      // list's hook_free.
      y_hook_ref(hook_list, next);
      y_hook_unref(hook_list, hook);
      return next;
    }
  }
  y_hook_unref(hook_list, hook);
  return nullptr;
}

YHook *y_hook_get(YHookList *hook_list, unsigned int hook_id) {
  Y_RETURN_VAL_IF_FAIL(hook_list != NULL, NULL);
  // Destroyed hooks carry id 0, so a search for 0 would find one of them.
  Y_RETURN_VAL_IF_FAIL(hook_id > 0, NULL);
  for (YHook *hook = hook_list->hooks; hook != nullptr; hook = hook->next)
    if (hook->hook_id == hook_id) return hook;
  return nullptr;
}

YHook *y_hook_find(YHookList *hook_list, int need_valids, YHookFindFunc func,
                   void *data) {
  Y_RETURN_VAL_IF_FAIL(hook_list != NULL, NULL);
  Y_RETURN_VAL_IF_FAIL(func != NULL, NULL);
  YHook *hook = hook_list->hooks;
  while (hook != nullptr) {
    if (!is_live(hook)) {
      hook = hook->next;
      continue;
    }
    y_hook_ref(hook_list, hook);
    // Liveness is tested again because func may have destroyed the hook while looking at it.
    if (func(hook, data) && is_live(hook) &&
        (!need_valids || Y_HOOK_ACTIVE(hook))) {
      // The hook is live, so the list's reference remains; the caller receives none of its own.
      y_hook_unref(hook_list, hook);
      return hook;
    }
    // Read before the unref, which may free the hook.
    YHook *next = hook->next;
    y_hook_unref(hook_list, hook);
    hook = next;
  }
  return nullptr;
}

YHook *y_hook_find_data(YHookList *hook_list, int need_valids, void *data) {
  Y_RETURN_VAL_IF_FAIL(hook_list != NULL, NULL);
  return find_plain(hook_list, need_valids,
                    [&](const YHook *hook) { return hook->data == data; });
}

YHook *y_hook_find_func(YHookList *hook_list, int need_valids, void *func) {
  Y_RETURN_VAL_IF_FAIL(hook_list != NULL, NULL);
  Y_RETURN_VAL_IF_FAIL(func != NULL, NULL);
  return find_plain(hook_list, need_valids,
                    [&](const YHook *hook) { return hook->func == func; });
}

YHook *y_hook_find_func_data(YHookList *hook_list, int need_valids, void *func,
                             void *data) {
  Y_RETURN_VAL_IF_FAIL(hook_list != NULL, NULL);
  Y_RETURN_VAL_IF_FAIL(func != NULL, NULL);
  return find_plain(hook_list, need_valids, [&](const YHook *hook) {
    return hook->func == func && hook->data == data;
  });
}

// Unsigned subtraction, then read as signed: ids 3 and 5 give -2. The sign is right as long as the
// two ids are no more than INT_MAX apart.
int y_hook_compare_ids(YHook *new_hook, YHook *sibling) {
  return static_cast<int>(new_hook->hook_id - sibling->hook_id);
}

}  // extern "C"

// ---- internal operations ------------------------------------------------

YHook *yarvo::internal::hooks::append_end_marker(YHookList *hook_list) {
  Y_DEBUG_ASSERT(hook_list->hooks == nullptr);
  YHook *marker = y_hook_alloc(hook_list);
  marker->func = marker;  // linking needs a func; nothing calls it
  y_hook_insert_before(hook_list, nullptr, marker);
  // The count is 1 after insertion, 2 here and 1 again after the destroy, so the marker never
  // reaches the freeing path by itself.
  ref(marker);                             // keeps it once destroyed
  y_hook_destroy_link(hook_list, marker);  // never valid, never found
  // Correct only because the marker took the latest id: next_id went from 1 to 2 and returns to 1.
  hook_list->next_id--;                    // its id went with it
  return marker;
}
