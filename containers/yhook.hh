// Hook-list operations for the list's own module and for an owner that walks
// its list itself, as the main loop does with its sources: the live test, the
// in-call bit around a call, references taken and dropped without the
// argument checks of the exported calls, linking before a known hook, and an
// end marker. The caller holds whatever lock guards the list.
#ifndef YARVO_CONTAINERS_YHOOK_HH
#define YARVO_CONTAINERS_YHOOK_HH

#include "core/ycheck.hh"
#include "core/yarvo.h"

namespace yarvo::internal::hooks {

// Consistency checks below report as made in the hook-list module.
constexpr char kModuleName[] = "yhook";

// A hook is live from its insertion until it is destroyed (its id is reset).
inline bool is_live(const YHook *hook) { return hook->hook_id != 0; }

// Runs call with the hook's in-call bit set, and returns what it returns. A
// nested call of the same hook finds the bit set and leaves it to the outer
// one, which clears it once its own call has returned.
template <typename Call>
auto call_in_hook(YHook *hook, Call &&call) {
  const bool was_in_call = Y_HOOK_IN_CALL(hook);
  hook->flags |= Y_HOOK_FLAG_IN_CALL;
  auto result = call();
  if (!was_in_call) hook->flags &= ~Y_HOOK_FLAG_IN_CALL;
  return result;
}

// Takes a further reference on a hook that holds one.
inline void ref(YHook *hook) {
  // A hook with no reference is unlinked or about to be freed.
  Y_DEBUG_ASSERT(hook->ref_count > 0);
  hook->ref_count++;
}

// Drops a reference; the last one goes through y_hook_unref(), which checks
// that the hook may go, unlinks it and frees it.
inline void unref(YHookList *hook_list, YHook *hook) {
  Y_DEBUG_ASSERT(hook->ref_count > 0);
  if (hook->ref_count > 1) {
    hook->ref_count--;
    return;
  }
  y_hook_unref(hook_list, hook);
}

// What insertion gives a hook: the next id and the list's reference.
inline void give_id_and_reference(YHookList *hook_list, YHook *hook) {
  Y_DEBUG_ASSERT(Y_HOOK_IS_UNLINKED(hook));
  hook->hook_id = hook_list->next_id++;
  hook->ref_count = 1;
}

// Inserts an unlinked hook immediately before sibling, a hook of the list
// (live, or destroyed but still linked), as insertion does.
inline void link_before(YHookList *hook_list, YHook *sibling, YHook *hook) {
  // A linked hook holds at least one reference.
  Y_DEBUG_ASSERT(sibling->ref_count > 0);
  give_id_and_reference(hook_list, hook);
  hook->prev = sibling->prev;
  hook->next = sibling;
  sibling->prev = hook;
  if (hook->prev != nullptr)
    hook->prev->next = hook;
  else
    hook_list->hooks = hook;
}

// Appends a marker record to a list that has no hooks yet and returns it.
// The marker holds a reference of its own and is destroyed at once, so it
// stays last and is never valid, never found and never freed; its id goes
// back to the list, whose first hook still gets id 1. A hook linked before
// the marker is appended in one step. The list's hook_destroy must call
// nothing for the marker (NULL or Y_HOOK_DESTROY_IN_FREE).
YHook *append_end_marker(YHookList *hook_list);

}  // namespace yarvo::internal::hooks

#endif  // YARVO_CONTAINERS_YHOOK_HH
