// Prefix completion over a list of items, with the matches of the last
// prefix kept so that a longer prefix only filters them. No lock: a
// completion belongs to one thread at a time.
#include <cstring>

#include "core/yarvo.h"
#include "core/ycheck.hh"

namespace {

constexpr char kModuleName[] = "ycompletion";

const char *item_text(const YCompletion *cmp, void *item) {
  return cmp->func != nullptr ? cmp->func(item)
                              : static_cast<const char *>(item);
}

bool starts_with(const char *text, const char *prefix, std::size_t len) {
  return std::strncmp(text, prefix, len) == 0;
}

void forget_matches(YCompletion *cmp) {
  y_list_free(cmp->cache);
  cmp->cache = nullptr;
  y_free(cmp->prefix);
  cmp->prefix = nullptr;
}

// Removes the first occurrence of each item of items from *list, stopping
// once *list is empty.
void remove_each(YList **list, YList *items) {
  for (YList *item = items; item != nullptr && *list != nullptr;
       item = item->next)
    *list = y_list_remove(*list, item->data);
}

// True when the matches of the stored prefix can be filtered for prefix.
bool can_narrow(const YCompletion *cmp, const char *prefix, std::size_t len) {
  if (cmp->prefix == nullptr || cmp->cache == nullptr) return false;
  const std::size_t stored_len = std::strlen(cmp->prefix);
  return stored_len <= len && starts_with(prefix, cmp->prefix, stored_len);
}

void narrow_cache(YCompletion *cmp, const char *prefix, std::size_t len) {
  YList *node = cmp->cache;
  while (node != nullptr) {
    YList *next = node->next;
    if (!starts_with(item_text(cmp, node->data), prefix, len)) {
      cmp->cache = y_list_remove_link(cmp->cache, node);
      y_list_free_1(node);
    }
    node = next;
  }
}

// The cache lists the matches in the reverse order of the items.
void rebuild_cache(YCompletion *cmp, const char *prefix, std::size_t len) {
  y_list_free(cmp->cache);
  cmp->cache = nullptr;
  if (len == 0) return;
  for (YList *node = cmp->items; node != nullptr; node = node->next)
    if (starts_with(item_text(cmp, node->data), prefix, len))
      cmp->cache = y_list_prepend(cmp->cache, node->data);
}

// The longest prefix common to the cached items, which all start with the
// stored prefix; each further item costs at most the current common length.
char *common_prefix(const YCompletion *cmp) {
  if (cmp->cache == nullptr) return nullptr;
  const std::size_t n = std::strlen(cmp->prefix);
  const char *tail = item_text(cmp, cmp->cache->data) + n;
  std::size_t m = std::strlen(tail);
  for (YList *node = cmp->cache->next; node != nullptr && m > 0;
       node = node->next) {
    const char *text = item_text(cmp, node->data) + n;
    std::size_t same = 0;
    while (same < m && text[same] == tail[same]) ++same;
    m = same;
  }
  auto *result = static_cast<char *>(y_malloc0(n + m + 1));
  std::memcpy(result, cmp->prefix, n);
  std::memcpy(result + n, tail, m);
  return result;
}

}  // namespace

// ---- public interface ---------------------------------------------------

extern "C" {

YCompletion *y_completion_new(YCompletionFunc func) {
  auto *cmp = static_cast<YCompletion *>(y_malloc(sizeof(YCompletion)));
  cmp->items = nullptr;
  cmp->func = func;
  cmp->prefix = nullptr;
  cmp->cache = nullptr;
  return cmp;
}

void y_completion_add_items(YCompletion *cmp, YList *items) {
  Y_RETURN_IF_FAIL(cmp != NULL);
  Y_RETURN_IF_FAIL(items != NULL);
  // items may be the completion's own list; prepending leaves the walk
  // intact, and the matches are released only once it is done.
  for (YList *item = items; item != nullptr; item = item->next)
    cmp->items = y_list_prepend(cmp->items, item->data);
  // New items might match the stored prefix.
  forget_matches(cmp);
}

void y_completion_remove_items(YCompletion *cmp, YList *items) {
  Y_RETURN_IF_FAIL(cmp != NULL);
  Y_RETURN_IF_FAIL(items != NULL);
  // items may be, or share nodes with, the lists it shrinks.
  YList *snapshot = y_list_copy(items);
  remove_each(&cmp->items, snapshot);
  remove_each(&cmp->cache, snapshot);
  y_list_free(snapshot);
}

void y_completion_clear_items(YCompletion *cmp) {
  Y_RETURN_IF_FAIL(cmp != NULL);
  y_list_free(cmp->items);
  cmp->items = nullptr;
  forget_matches(cmp);
}

YList *y_completion_complete(YCompletion *cmp, const char *prefix,
                             char **new_prefix) {
  Y_RETURN_VAL_IF_FAIL(cmp != NULL, nullptr);
  Y_RETURN_VAL_IF_FAIL(prefix != NULL, nullptr);
  const std::size_t len = std::strlen(prefix);
  if (can_narrow(cmp, prefix, len))
    narrow_cache(cmp, prefix, len);
  else
    rebuild_cache(cmp, prefix, len);
  // prefix may be the stored prefix itself: copy it before freeing.
  char *stored = cmp->cache != nullptr ? y_strdup(prefix) : nullptr;
  y_free(cmp->prefix);
  cmp->prefix = stored;
  if (new_prefix != nullptr) *new_prefix = common_prefix(cmp);
  return len > 0 ? cmp->cache : cmp->items;
}

void y_completion_free(YCompletion *cmp) {
  Y_RETURN_IF_FAIL(cmp != NULL);
  y_completion_clear_items(cmp);
  y_free(cmp);
}

}  // extern "C"
