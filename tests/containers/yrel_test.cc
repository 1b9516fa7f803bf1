/*
 * Exercises the two-field YRelation: inserting tuples, and counting, selecting and deleting them
 * through a per-field index, as well as printing and argument checks. An index must be added while
 * the relation is empty, so each test creates the relation, adds its indexes and then inserts.
 * Selections come back as a YTuples that the caller destroys; rows copies one into a sorted
 * multiset so that table order does not affect the comparison. Printed output and failed checks
 * are read back through a LogRecorder.
 */
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/yarvo.h"
#include "tests/support/ytest.hh"

namespace {

// Makes distinct pointer values from small integers. They suit indexes that compare by identity,
// but must not be dereferenced.
void *as_ptr(std::uintptr_t n) { return reinterpret_cast<void *>(n); }

using Row = std::pair<const void *, const void *>;

// The rows of a result, sorted, so that table order does not matter.
std::multiset<Row> rows(YTuples *tuples) {
  // A multiset keeps repeats, so a tuple returned twice would show up as a difference.
  std::multiset<Row> out;
  for (unsigned int i = 0; i < tuples->len; ++i)
    out.emplace(y_tuples_index(tuples, static_cast<int>(i), 0),
                y_tuples_index(tuples, static_cast<int>(i), 1));
  return out;
}

// The field must have an index: without one y_relation_select returns null, which rows would
// dereference. The rows hold copies of the field pointers, so they stay usable after the tuples
// are destroyed.
std::multiset<Row> select_rows(YRelation *rel, const void *key, int field) {
  YTuples *tuples = y_relation_select(rel, key, field);
  std::multiset<Row> out = rows(tuples);
  y_tuples_destroy(tuples);
  return out;
}

// The text that %p produces is left to the C library, so expected log lines are built with it
// instead of being written out.
std::string pointer_text(const void *p) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", p);
  return text;
}

// ---- queries ------------------------------------------------------------

TEST(Relation, CountSelectAndDeleteThroughTheIndexes) {
  // Field 0 is indexed by text, so a query key equal to a stored value by
  // content finds its tuples; field 1 is indexed by identity.
  char a[] = "a", b[] = "b", c[] = "c", d[] = "d";
  // Same text as a at another address. It finds a's tuples through the text index on field 0, but
  // fails in y_relation_exists, which compares the pointers.
  char other_a[] = "a";
  YRelation *rel = y_relation_new(2);
  y_relation_index(rel, 0, y_str_hash, y_str_equal);
  y_relation_index(rel, 1, y_direct_hash, y_direct_equal);
  y_relation_insert(rel, a, b);
  y_relation_insert(rel, a, c);
  y_relation_insert(rel, d, b);

  EXPECT_EQ(y_relation_count(rel, other_a, 0), 2);
  EXPECT_EQ(y_relation_count(rel, b, 1), 2);
  EXPECT_EQ(y_relation_count(rel, "z", 0), 0);
  YTuples *tuples = y_relation_select(rel, other_a, 0);
  EXPECT_EQ(tuples->len, 2u);
  EXPECT_EQ(rows(tuples), (std::multiset<Row>{{a, b}, {a, c}}));
  y_tuples_destroy(tuples);

  EXPECT_TRUE(y_relation_exists(rel, a, b));
  EXPECT_FALSE(y_relation_exists(rel, other_a, b));  // tuples match by pointer
  EXPECT_FALSE(y_relation_exists(rel, b, a));

  EXPECT_EQ(y_relation_delete(rel, other_a, 0), 2);
  // The two tuples under "a" went with the previous call, so nothing is left to delete and the
  // result is 0.
  EXPECT_EQ(y_relation_delete(rel, a, 0), 0);
  EXPECT_FALSE(y_relation_exists(rel, a, b));
  EXPECT_FALSE(y_relation_exists(rel, a, c));
  EXPECT_TRUE(y_relation_exists(rel, d, b));
  // The other index lost the deleted tuples too.
  EXPECT_EQ(y_relation_count(rel, b, 1), 1);
  EXPECT_EQ(y_relation_count(rel, c, 1), 0);
  EXPECT_EQ(select_rows(rel, b, 1), (std::multiset<Row>{{d, b}}));
  EXPECT_EQ(select_rows(rel, c, 1), (std::multiset<Row>{}));
  {
    ytest::LogRecorder log(Y_LOG_DOMAIN_YARVO, Y_LOG_LEVEL_INFO);
    y_relation_print(rel);
    // ASSERT stops the test here if nothing was logged, since the next line reads the first
    // message.
    ASSERT_FALSE(log.messages().empty());
    EXPECT_EQ(log.messages()[0], "*** all tuples (1)");
  }
  y_relation_destroy(rel);
}

TEST(Relation, SelectOfAnAbsentValueIsEmpty) {
  YRelation *rel = y_relation_new(2);
  y_relation_index(rel, 0, nullptr, nullptr);
  y_relation_insert(rel, as_ptr(1), as_ptr(2));
  YTuples *tuples = y_relation_select(rel, as_ptr(7), 0);
  ASSERT_NE(tuples, nullptr);
  EXPECT_EQ(tuples->len, 0u);
  {
    // The width of an empty result is 0, so no field can be read.
    ytest::LogRecorder log;
    // Row 0 does not exist either, but the field is the check that gets reported, so it is made
    // before the index check.
    EXPECT_EQ(y_tuples_index(tuples, 0, 0), nullptr);
    EXPECT_TRUE(ytest::OneCheckFailed(log, "yrel", "y_tuples_index",
                                      "field < tuples->width"));
  }
  y_tuples_destroy(tuples);
  y_tuples_destroy(nullptr);
  y_relation_destroy(rel);
  y_relation_destroy(nullptr);
}

TEST(Relation, AnEqualTupleInsertedAgainIsIgnored) {
  // Two atoms with the same fields: were the second stored, the walks of
  // select and delete would meet an entry whose key and value differ.
  YRelation *rel = y_relation_new(2);
  y_relation_index(rel, 0, nullptr, nullptr);
  y_relation_index(rel, 1, nullptr, nullptr);
  y_relation_insert(rel, as_ptr(1), as_ptr(2));
  y_relation_insert(rel, as_ptr(1), as_ptr(2));
  y_relation_insert(rel, as_ptr(1), as_ptr(3));

  // Three inserts leave two tuples, (1,2) and (1,3); had the repeat been stored, this count would
  // be 3.
  EXPECT_EQ(y_relation_count(rel, as_ptr(1), 0), 2);
  EXPECT_EQ(y_relation_count(rel, as_ptr(2), 1), 1);
  EXPECT_EQ(
      select_rows(rel, as_ptr(1), 0),
      (std::multiset<Row>{{as_ptr(1), as_ptr(2)}, {as_ptr(1), as_ptr(3)}}));
  EXPECT_EQ(select_rows(rel, as_ptr(2), 1),
            (std::multiset<Row>{{as_ptr(1), as_ptr(2)}}));
  {
    ytest::LogRecorder log(Y_LOG_DOMAIN_YARVO, Y_LOG_LEVEL_INFO);
    y_relation_print(rel);
    EXPECT_EQ(log.messages()[0], "*** all tuples (2)");
  }
  EXPECT_EQ(y_relation_delete(rel, as_ptr(2), 1), 1);
  // Returns 1 and not 2, because the delete through field 1 also took (1,2) out of the index on
  // field 0, leaving (1,3).
  EXPECT_EQ(y_relation_delete(rel, as_ptr(1), 0), 1);
  EXPECT_FALSE(y_relation_exists(rel, as_ptr(1), as_ptr(2)));
  EXPECT_FALSE(y_relation_exists(rel, as_ptr(1), as_ptr(3)));

  // Once deleted, the tuple can come back.
  y_relation_insert(rel, as_ptr(1), as_ptr(2));
  EXPECT_TRUE(y_relation_exists(rel, as_ptr(1), as_ptr(2)));
  EXPECT_EQ(y_relation_count(rel, as_ptr(2), 1), 1);
  y_relation_destroy(rel);
}

TEST(Relation, MatchesASetModelOverRandomInsertsAndDeletes) {
  // Few distinct values, so that tuples repeat and deletions through one
  // field keep cutting into the other index.
  constexpr std::uintptr_t kValues = 5;
  // The fixed seed repeats the same run on a given standard library, so a reported step can be
  // reproduced. Another library may map the random numbers to other values.
  std::mt19937 random(20240611);
  std::uniform_int_distribution<std::uintptr_t> value(1, kValues);
  // Values 0 to 2 insert and 3 deletes, so about three steps in four are inserts.
  std::uniform_int_distribution<int> action(0, 3);
  // A set ignores a repeated pair, which is the behaviour expected of y_relation_insert.
  std::set<std::pair<std::uintptr_t, std::uintptr_t>> model;

  YRelation *rel = y_relation_new(2);
  y_relation_index(rel, 0, nullptr, nullptr);
  y_relation_index(rel, 1, nullptr, nullptr);
  for (int step = 0; step < 2000; ++step) {
    const std::uintptr_t x = value(random), y = value(random);
    const int what = action(random);
    if (what < 3) {
      y_relation_insert(rel, as_ptr(x), as_ptr(y));
      model.emplace(x, y);
    } else {
      // In a delete step y merely picks the field: 2 and 4 give field 0, while 1, 3 and 5 give
      // field 1.
      const int field = static_cast<int>(y % 2);
      int expected = 0;
      for (auto it = model.begin(); it != model.end();)
        if ((field == 0 ? it->first : it->second) == x) {
          // erase invalidates the iterator it is given, so the loop continues from the one it
          // returns.
          it = model.erase(it);
          ++expected;
        } else {
          ++it;
        }
      // ASSERT ends the run at the first difference; later steps would fail merely because the two
      // had already diverged.
      ASSERT_EQ(y_relation_delete(rel, as_ptr(x), field), expected)
          << "step " << step;
    }
    // After each step both indexes are compared for all 5 values and y_relation_exists for all 25
    // pairs, so damage shows at the step that caused it.
    for (std::uintptr_t v = 1; v <= kValues; ++v) {
      int by_first = 0, by_second = 0;
      for (const auto &t : model) {
        by_first += t.first == v;
        by_second += t.second == v;
      }
      ASSERT_EQ(y_relation_count(rel, as_ptr(v), 0), by_first) << step;
      ASSERT_EQ(y_relation_count(rel, as_ptr(v), 1), by_second) << step;
      for (std::uintptr_t w = 1; w <= kValues; ++w)
        ASSERT_EQ(y_relation_exists(rel, as_ptr(v), as_ptr(w)),
                  model.count({v, w}) == 1)
            << step;
    }
  }
  y_relation_destroy(rel);
}

// ---- printing -----------------------------------------------------------

TEST(RelationPrint, LogsTuplesThenEachIndexAtTheInfoLevel) {
  // Small integer fields give a table order that follows the hashes: the
  // tuple hash is 1 for (3,2), 3 for (1,2) and 5 for (1,4).
  YRelation *rel = y_relation_new(2);
  // Field 1 gets no index, so the expected output has no heading for it.
  y_relation_index(rel, 0, y_direct_hash, y_direct_equal);
  y_relation_insert(rel, as_ptr(1), as_ptr(2));
  y_relation_insert(rel, as_ptr(1), as_ptr(4));
  y_relation_insert(rel, as_ptr(3), as_ptr(2));
  const auto tuple = [](std::uintptr_t x, std::uintptr_t y) {
    return "[" + pointer_text(as_ptr(x)) + "," + pointer_text(as_ptr(y)) + "]";
  };

  ytest::LogRecorder log;
  y_relation_print(rel);
  // The tuples follow their hashes 1, 3 and 5, so (3,2) is printed first although it was inserted
  // last. Under index 0, key 1 groups (1,2) and (1,4), and key 3 holds (3,2).
  EXPECT_EQ(
      log.messages(),
      (std::vector<std::string>{
          "*** all tuples (3)", tuple(3, 2), tuple(1, 2), tuple(1, 4),
          "*** index 0", "*** key " + pointer_text(as_ptr(1)), tuple(1, 2),
          tuple(1, 4), "*** key " + pointer_text(as_ptr(3)), tuple(3, 2)}));
  for (const ytest::LogEntry &entry : log.entries())
    EXPECT_EQ(entry.level, Y_LOG_LEVEL_INFO) << entry.message;
  y_relation_destroy(rel);
}

TEST(RelationPrint, EmptyRelationLogsCountAndIndexHeadings) {
  YRelation *rel = y_relation_new(2);
  // The heading carries the field number, so the one index prints as 1, with no key lines below
  // it.
  y_relation_index(rel, 1, nullptr, nullptr);
  ytest::LogRecorder log;
  y_relation_print(rel);
  EXPECT_EQ(log.messages(),
            (std::vector<std::string>{"*** all tuples (0)", "*** index 1"}));
  y_relation_destroy(rel);
}

// ---- checks and fatal errors --------------------------------------------

TEST(RelationChecks, IndexOnlyWhileEmptyAndOncePerField) {
  YRelation *rel = y_relation_new(2);
  y_relation_index(rel, 0, nullptr, nullptr);
  // One condition covers both refusals. The first call fails because field 0 already has an index
  // while the count is 0; the second fails because a tuple is stored, although field 1 is still
  // free.
  const char *const kIndexCheck =
      "rel->count == 0 && rel->hashed_tuple_tables[field] == NULL";
  {
    ytest::LogRecorder log;
    // Were this accepted, the later insert would hash as_ptr(1) as a string and read from an
    // address that is not one.
    y_relation_index(rel, 0, y_str_hash, y_str_equal);
    EXPECT_TRUE(
        ytest::OneCheckFailed(log, "yrel", "y_relation_index", kIndexCheck));
  }
  y_relation_insert(rel, as_ptr(1), as_ptr(2));
  {
    ytest::LogRecorder log;
    y_relation_index(rel, 1, nullptr, nullptr);
    EXPECT_TRUE(
        ytest::OneCheckFailed(log, "yrel", "y_relation_index", kIndexCheck));
  }
  // Neither call changed the indexes: field 0 keeps identity, field 1 has
  // none.
  EXPECT_EQ(y_relation_count(rel, as_ptr(1), 0), 1);
  {
    ytest::LogRecorder log;
    // Counting needs an index and does not fall back to scanning: the stored tuple has 2 in field
    // 1, yet the result is 0.
    EXPECT_EQ(y_relation_count(rel, as_ptr(2), 1), 0);
    EXPECT_TRUE(ytest::OneCheckFailed(log, "yrel", "y_relation_count",
                                      "table != NULL"));
  }
  y_relation_destroy(rel);
}

TEST(RelationChecks, BadArgumentsAreReportedAndChangeNothing) {
  YRelation *rel = y_relation_new(2);
  y_relation_index(rel, 0, nullptr, nullptr);
  y_relation_insert(rel, as_ptr(1), as_ptr(2));
  // Holds one row of two fields, so row 1 and field 2 are the first values out of range in the
  // y_tuples_index cases.
  YTuples *tuples = y_relation_select(rel, as_ptr(1), 0);
  const char *const kField = "field >= 0 && field < rel->width";
  const struct {
    const char *function;
    const char *expression;
    // std::function, because most of the calls capture rel or tuples, which a plain function
    // pointer cannot do.
    std::function<void()> call;
  } kCases[] = {
      {"y_relation_index", "relation != NULL",
       [] { y_relation_index(nullptr, 0, nullptr, nullptr); }},
      {"y_relation_index", kField,
       [&] { y_relation_index(rel, 2, nullptr, nullptr); }},
      {"y_relation_index", kField,
       [&] { y_relation_index(rel, -1, nullptr, nullptr); }},
      {"y_relation_insert", "relation != NULL",
       [] { y_relation_insert(nullptr, as_ptr(1), as_ptr(2)); }},
      {"y_relation_exists", "relation != NULL",
       [] { EXPECT_FALSE(y_relation_exists(nullptr, as_ptr(1), as_ptr(2))); }},
      {"y_relation_print", "relation != NULL",
       [] { y_relation_print(nullptr); }},
      {"y_relation_delete", "relation != NULL",
       [] { EXPECT_EQ(y_relation_delete(nullptr, as_ptr(1), 0), 0); }},
      {"y_relation_delete", "table != NULL",
       [&] { EXPECT_EQ(y_relation_delete(rel, as_ptr(2), 1), 0); }},
      {"y_relation_delete", kField,
       [&] { EXPECT_EQ(y_relation_delete(rel, as_ptr(1), 5), 0); }},
      {"y_relation_select", "relation != NULL",
       [] { EXPECT_EQ(y_relation_select(nullptr, as_ptr(1), 0), nullptr); }},
      {"y_relation_select", "table != NULL",
       [&] { EXPECT_EQ(y_relation_select(rel, as_ptr(2), 1), nullptr); }},
      {"y_relation_select", kField,
       [&] { EXPECT_EQ(y_relation_select(rel, as_ptr(1), -3), nullptr); }},
      {"y_relation_count", "relation != NULL",
       [] { EXPECT_EQ(y_relation_count(nullptr, as_ptr(1), 0), 0); }},
      {"y_relation_count", kField,
       [&] { EXPECT_EQ(y_relation_count(rel, as_ptr(1), 2), 0); }},
      {"y_tuples_index", "tuples0 != NULL",
       [] { EXPECT_EQ(y_tuples_index(nullptr, 0, 0), nullptr); }},
      {"y_tuples_index", "field < tuples->width",
       [&] { EXPECT_EQ(y_tuples_index(tuples, 0, 2), nullptr); }},
      {"y_tuples_index", "field >= 0",
       [&] { EXPECT_EQ(y_tuples_index(tuples, 0, -1), nullptr); }},
      {"y_tuples_index", "index >= 0 && index < tuples->len",
       [&] { EXPECT_EQ(y_tuples_index(tuples, 1, 0), nullptr); }},
      {"y_tuples_index", "index >= 0 && index < tuples->len",
       [&] { EXPECT_EQ(y_tuples_index(tuples, -1, 0), nullptr); }},
  };
  for (const auto &c : kCases) {
    ytest::LogRecorder log;
    c.call();
    EXPECT_TRUE(ytest::OneCheckFailed(log, "yrel", c.function, c.expression))
        << c.function << " " << c.expression;
  }
  // Read after the refused calls to show that both the selection and the relation still hold
  // (1,2).
  EXPECT_EQ(y_tuples_index(tuples, 0, 1), as_ptr(2));
  EXPECT_EQ(select_rows(rel, as_ptr(1), 0),
            (std::multiset<Row>{{as_ptr(1), as_ptr(2)}}));
  y_tuples_destroy(tuples);
  y_relation_destroy(rel);
}

TEST(RelationDeath, OnlyTwoFieldsHaveTupleFunctions) {
  // Each y_relation_new call aborts, so EXPECT_DEATH runs it in a child process and the loop can
  // go on to the next width. The message has to end with the width that was passed, followed by
  // the abort line.
  for (int width : {3, 1, 0}) {
    EXPECT_DEATH(y_relation_new(width),
                 ytest::exactly("\nYarvo-ERROR **: no tuple equal for " +
                                std::to_string(width) + "\naborting...\n"))
        << width;
  }
}

}  // namespace
