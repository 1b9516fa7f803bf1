/*
 * Tests prefix completion over a list of items, looking at the returned matches as well as at the
 * items, cache and prefix fields that carry state from one call to the next. A call that extends
 * the stored prefix narrows the cached matches, while other prefixes scan all items again; adding
 * or clearing items forgets that state and removing items edits it. Most tests build a completion
 * with completion_of(), query it with complete() and compare copied texts. The tests at the end
 * feed a completion its own lists and its own prefix.
 */
#include <functional>
#include <string>
#include <vector>

#include "core/yarvo.h"
#include "tests/support/ytest.hh"

namespace {

// Prepending reverses the items and the final reverse restores their order. The list holds the
// caller's pointers, not copies, and the caller frees its nodes with y_list_free().
YList *list_of(const std::vector<const char *> &items) {
  YList *list = nullptr;
  for (const char *item : items)
    list = y_list_prepend(list, const_cast<char *>(item));
  return y_list_reverse(list);
}

std::vector<std::string> texts(YList *list) {
  std::vector<std::string> out;
  for (; list != nullptr; list = list->next)
    out.push_back(static_cast<const char *>(list->data));
  return out;
}

// Completes prefix and returns the new prefix ("(null)" for NULL).
std::string complete(YCompletion *cmp, const char *prefix,
                     std::vector<std::string> *matches = nullptr) {
  // Starts as null, so a call that stores nothing shows up as "(null)". The new prefix is the
  // caller's to free, but the match list is not: it is copied by texts() and left alone.
  char *new_prefix = nullptr;
  YList *result = y_completion_complete(cmp, prefix, &new_prefix);
  if (matches != nullptr) *matches = texts(result);
  std::string out = new_prefix != nullptr ? new_prefix : "(null)";
  y_free(new_prefix);
  return out;
}

// The list is freed right after the call, so the completion has to keep nodes of its own. The
// strings are not copied by this helper and must outlive the completion, as literals do.
YCompletion *completion_of(const std::vector<const char *> &items) {
  YCompletion *cmp = y_completion_new(nullptr);
  YList *list = list_of(items);
  y_completion_add_items(cmp, list);
  y_list_free(list);
  return cmp;
}

// ---- matching -----------------------------------------------------------

TEST(Completion, MatchesComeInReverseItemOrderAndNarrow) {
  YCompletion *cmp = completion_of({"alpha", "alpine", "beta"});
  // Adding prepends one item at a time, which turns the order around. Collecting matches turns it
  // around once more, so they come out as "alpha", "alpine".
  EXPECT_EQ(texts(cmp->items),
            (std::vector<std::string>{"beta", "alpine", "alpha"}));
  std::vector<std::string> matches;
  EXPECT_EQ(complete(cmp, "al", &matches), "alp");
  EXPECT_EQ(matches, (std::vector<std::string>{"alpha", "alpine"}));
  // The typed prefix is stored, not the longer common one: "al" here, although the call returned
  // "alp".
  EXPECT_STREQ(cmp->prefix, "al");
  EXPECT_EQ(complete(cmp, "alph", &matches), "alpha");
  EXPECT_EQ(matches, (std::vector<std::string>{"alpha"}));
  EXPECT_STREQ(cmp->prefix, "alph");

  // A shorter prefix cannot narrow: it rebuilds from all items.
  EXPECT_EQ(complete(cmp, "a", &matches), "alp");
  EXPECT_EQ(matches, (std::vector<std::string>{"alpha", "alpine"}));
  // So does one that leaves the stored prefix.
  EXPECT_EQ(complete(cmp, "b", &matches), "beta");
  EXPECT_EQ(matches, (std::vector<std::string>{"beta"}));
  y_completion_free(cmp);
}

TEST(Completion, EmptyPrefixGivesAllItemsAndNoMatchGivesNothing) {
  YCompletion *cmp = completion_of({"alpha", "alpine", "beta"});
  complete(cmp, "al");
  std::vector<std::string> matches;
  // With an empty prefix the items come back in their stored order, not turned around as matches
  // are, and both the prefix and the cache of the earlier call are dropped.
  EXPECT_EQ(complete(cmp, "", &matches), "(null)");
  EXPECT_EQ(matches, (std::vector<std::string>{"beta", "alpine", "alpha"}));
  EXPECT_EQ(cmp->prefix, nullptr);
  EXPECT_EQ(cmp->cache, nullptr);

  complete(cmp, "al");
  // Narrows the two matches of "al" down to none, which must also forget the stored prefix.
  EXPECT_EQ(complete(cmp, "alx", &matches), "(null)");
  EXPECT_TRUE(matches.empty());
  EXPECT_EQ(cmp->prefix, nullptr);
  // Nothing was left to narrow, so the next call scans all items again.
  EXPECT_EQ(complete(cmp, "alp", &matches), "alp");
  EXPECT_EQ(matches, (std::vector<std::string>{"alpha", "alpine"}));

  // new_prefix may be NULL.
  EXPECT_EQ(texts(y_completion_complete(cmp, "be", nullptr)),
            std::vector<std::string>{"beta"});
  y_completion_free(cmp);
}

TEST(Completion, CommonPrefixOfTheMatches) {
  // Each row gives the items, the typed prefix and the longest text that all matches share. In the
  // third row "abcde" and "abcdf" share two characters beyond "ab", but "abx" shares none of them,
  // so the result is the typed "ab".
  const struct {
    std::vector<const char *> items;
    const char *prefix;
    const char *common;
  } kCases[] = {
      {{"abc", "abd", "ab"}, "a", "ab"},  // a shorter match bounds the rest
      {{"ab", "abd", "abc"}, "a", "ab"},
      {{"abcde", "abcdf", "abx"}, "ab", "ab"},  // the bound shrinks to 0
      {{"same", "same"}, "s", "same"},
      {{"al", "alpha"}, "al", "al"},  // the typed prefix itself matches
      {{"one"}, "o", "one"},
  };
  for (const auto &c : kCases) {
    YCompletion *cmp = completion_of(c.items);
    EXPECT_EQ(complete(cmp, c.prefix), c.common) << c.prefix;
    y_completion_free(cmp);
  }
}

// ---- item changes -------------------------------------------------------

TEST(Completion, AddedItemsAreFoundByTheNextCall) {
  YCompletion *cmp = completion_of({"alpha", "alpine", "beta"});
  complete(cmp, "al");
  YList *more = list_of({"alps", "gamma"});
  y_completion_add_items(cmp, more);
  y_list_free(more);
  // The old matches know nothing of "alps", so narrowing them would miss it; the stored state has
  // to go.
  EXPECT_EQ(cmp->prefix, nullptr);
  EXPECT_EQ(cmp->cache, nullptr);
  EXPECT_EQ(
      texts(cmp->items),
      (std::vector<std::string>{"gamma", "alps", "beta", "alpine", "alpha"}));
  std::vector<std::string> matches;
  EXPECT_EQ(complete(cmp, "alp", &matches), "alp");
  EXPECT_EQ(matches, (std::vector<std::string>{"alpha", "alpine", "alps"}));
  y_completion_free(cmp);
}

TEST(Completion, RemovedItemsLeaveItemsAndMatches) {
  // Named arrays give one address per text, so the removals below name the same pointers that were
  // added. Equal literals are not guaranteed to share an address.
  static const char alpha[] = "alpha", alpine[] = "alpine", beta[] = "beta";
  // The items are stored as alpine, beta, alpine, alpha and the matches as alpha, alpine, alpine,
  // so each removal of alpine takes one from both lists.
  YCompletion *cmp = completion_of({alpha, alpine, beta, alpine});
  complete(cmp, "al");
  YList *gone = list_of({alpine});
  y_completion_remove_items(cmp, gone);
  // One occurrence each: the first one in items, and in the matches.
  EXPECT_EQ(texts(cmp->items),
            (std::vector<std::string>{"beta", "alpine", "alpha"}));
  EXPECT_EQ(texts(cmp->cache), (std::vector<std::string>{"alpha", "alpine"}));
  EXPECT_STREQ(cmp->prefix, "al");
  y_completion_remove_items(cmp, gone);
  y_list_free(gone);
  std::vector<std::string> matches;
  EXPECT_EQ(complete(cmp, "alp", &matches), "alpha");
  EXPECT_EQ(matches, (std::vector<std::string>{"alpha"}));

  // Removing more than is there stops once the items are gone.
  YList *all = list_of({alpha, beta, beta, alpha});
  y_completion_remove_items(cmp, all);
  y_list_free(all);
  EXPECT_EQ(cmp->items, nullptr);
  EXPECT_EQ(cmp->cache, nullptr);
  y_completion_free(cmp);
}

TEST(Completion, ClearForgetsItemsAndMatches) {
  YCompletion *cmp = completion_of({"alpha", "beta"});
  complete(cmp, "al");
  y_completion_clear_items(cmp);
  EXPECT_EQ(cmp->items, nullptr);
  EXPECT_EQ(cmp->cache, nullptr);
  EXPECT_EQ(cmp->prefix, nullptr);
  std::vector<std::string> matches;
  EXPECT_EQ(complete(cmp, "al", &matches), "(null)");
  EXPECT_TRUE(matches.empty());
  y_completion_free(cmp);
}

// ---- mapped items -------------------------------------------------------

struct Record {
  const char *name;
  int asked;  // how often the completion asked for the name
};

// Counts each request, so a test can tell which items a call looked at and how often.
const char *record_name(void *item) {
  auto *record = static_cast<Record *>(item);
  record->asked += 1;
  return record->name;
}

TEST(Completion, MappingFunctionGivesTheTextsOfRecords) {
  Record records[] = {{"alpha", 0}, {"alpine", 0}, {"beta", 0}};
  YCompletion *cmp = y_completion_new(record_name);
  YList *list = nullptr;
  for (Record &r : records) list = y_list_append(list, &r);
  y_completion_add_items(cmp, list);
  y_list_free(list);

  char *new_prefix = nullptr;
  YList *result = y_completion_complete(cmp, "al", &new_prefix);
  EXPECT_STREQ(new_prefix, "alp");
  y_free(new_prefix);
  ASSERT_EQ(y_list_length(result), 2u);
  EXPECT_EQ(result->data, &records[0]);
  EXPECT_EQ(result->next->data, &records[1]);

  // Narrowing asks only the matches of "al" again; beta is not scanned.
  for (Record &r : records) r.asked = 0;
  result = y_completion_complete(cmp, "alpi", nullptr);
  ASSERT_EQ(y_list_length(result), 1u);
  EXPECT_EQ(result->data, &records[1]);
  // alpha is asked once and rejected, alpine is asked once and kept. The call passes no
  // new_prefix, so the counts come from the scan alone.
  EXPECT_EQ(records[0].asked, 1);
  EXPECT_EQ(records[1].asked, 1);
  EXPECT_EQ(records[2].asked, 0);

  // Rebuilding asks every item.
  for (Record &r : records) r.asked = 0;
  y_completion_complete(cmp, "b", nullptr);
  EXPECT_EQ(records[0].asked, 1);
  EXPECT_EQ(records[1].asked, 1);
  EXPECT_EQ(records[2].asked, 1);
  y_completion_free(cmp);
}

// ---- argument checks ----------------------------------------------------

TEST(CompletionChecks, NullCompletionItemsAndPrefixAreReported) {
  YCompletion *cmp = completion_of({"alpha"});
  YList *items = list_of({"alpha"});
  // Marks the output pointer: a refused call must leave it as it was, which the comparison of
  // addresses after the loop checks.
  char sentinel[] = "kept";
  char *untouched = sentinel;
  const struct {
    const char *function;
    const char *expression;
    std::function<void()> call;
  } kCases[] = {
      {"y_completion_add_items", "cmp != NULL",
       [&] { y_completion_add_items(nullptr, items); }},
      {"y_completion_add_items", "items != NULL",
       [&] { y_completion_add_items(cmp, nullptr); }},
      {"y_completion_remove_items", "cmp != NULL",
       [&] { y_completion_remove_items(nullptr, items); }},
      {"y_completion_remove_items", "items != NULL",
       [&] { y_completion_remove_items(cmp, nullptr); }},
      {"y_completion_clear_items", "cmp != NULL",
       [] { y_completion_clear_items(nullptr); }},
      {"y_completion_complete", "cmp != NULL",
       [&] {
         EXPECT_EQ(y_completion_complete(nullptr, "a", &untouched), nullptr);
       }},
      {"y_completion_complete", "prefix != NULL",
       [&] {
         EXPECT_EQ(y_completion_complete(cmp, nullptr, &untouched), nullptr);
       }},
      {"y_completion_free", "cmp != NULL", [] { y_completion_free(nullptr); }},
  };
  for (const auto &c : kCases) {
    ytest::LogRecorder log;
    c.call();
    EXPECT_TRUE(
        ytest::OneCheckFailed(log, "ycompletion", c.function, c.expression));
  }
  EXPECT_EQ(untouched, sentinel);
  EXPECT_EQ(texts(cmp->items), std::vector<std::string>{"alpha"});
  y_list_free(items);
  y_completion_free(cmp);
}

}  // namespace

TEST(Completion, ItsOwnListsMayBeGivenBack) {
  YCompletion *cmp = completion_of({"alpha", "alpine", "beta"});
  // Adding the matches again: the matches are forgotten only after they
  // were read.
  y_completion_add_items(cmp, y_completion_complete(cmp, "al", nullptr));
  // The matches alpha and alpine are prepended in that order, so alpine ends up in front of alpha,
  // ahead of the three old items.
  EXPECT_EQ(
      texts(cmp->items),
      (std::vector<std::string>{"alpine", "alpha", "beta", "alpine", "alpha"}));
  // Removing every match, then every item, while those lists shrink.
  y_completion_remove_items(cmp, y_completion_complete(cmp, "alp", nullptr));
  // "alp" matched four entries, two of each text, and all four are gone.
  EXPECT_EQ(texts(cmp->items), std::vector<std::string>{"beta"});
  EXPECT_EQ(cmp->cache, nullptr);
  // An empty prefix yields the items in full, so the list being walked is emptied by the same
  // call.
  y_completion_remove_items(cmp, y_completion_complete(cmp, "", nullptr));
  EXPECT_EQ(cmp->items, nullptr);
  y_completion_free(cmp);
}

TEST(Completion, ItsStoredPrefixMayBeCompletedAgain) {
  YCompletion *cmp = completion_of({"alpha", "alpine", "beta"});
  complete(cmp, "al");
  // The stored prefix is read before it is replaced by its own copy.
  std::vector<std::string> matches;
  EXPECT_EQ(complete(cmp, cmp->prefix, &matches), "alp");
  EXPECT_EQ(matches, (std::vector<std::string>{"alpha", "alpine"}));
  EXPECT_STREQ(cmp->prefix, "al");
  y_completion_free(cmp);
}
