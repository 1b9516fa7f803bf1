// Relations: sets of two-field tuples kept in a memory chunk, with the set
// and every field index in hash tables. No lock of its own: the chunk and
// the tables take only their pool locks.
#include <cstdarg>
#include <cstdint>

#include "core/yarvo.h"
#include "core/ycheck.hh"

// Keeps a set of distinct tuples of untyped pointers and finds the tuples that hold a given value
// in a given field. An insert copies its arguments into an atom of the chunk, and that one atom
// pointer serves as key and value in the set and in a per-value table of each indexed field. An
// index is thus a table of tables, from field value to the tuples holding it. Indexes must be
// created while the relation is empty, and delete, select and count need one on their field. A
// selection copies rows out, so later changes to the relation don't affect it.
struct _YRelation {
  int width;
  int current_field;  // the field whose index a delete walks
  YHashTable *all_tuples;
  YHashTable **hashed_tuple_tables;  // width entries, NULL: no index
  YMemChunk *tuple_chunk;
  // Tuples now in all_tuples; insert and delete_tuple change both together, and y_relation_delete
  // returns the drop in this number.
  int count;
};

namespace {

constexpr char kModuleName[] = "yrel";

// Areas of 128 tuples, whatever the pointer size.
constexpr unsigned int kTuplesPerArea = 128;

// The public record begins the real one.
struct RealTuples {
  // Must stay the first member: a selection hands out the address of this field, and
  // y_tuples_index and y_tuples_destroy cast it back to the whole record.
  YTuples tuples;
  int width;    // 0 in an empty result
  void **data;  // len rows of width fields; NULL in an empty result
};

// ---- tuple functions ----------------------------------------------------

unsigned int low_bits(const void *field) {
  return static_cast<unsigned int>(reinterpret_cast<std::uintptr_t>(field));
}

// Hashes the pointer values, not what they point to. XOR ignores order, so (0x10, 0x30) and (0x30,
// 0x10) both give 0x20, and a tuple with two equal fields gives 0; tuple_equal_2 tells such tuples
// apart.
unsigned int tuple_hash_2(const void *v) {
  auto *tuple = static_cast<void *const *>(v);
  return low_bits(tuple[0]) ^ low_bits(tuple[1]);
}

int tuple_equal_2(const void *v1, const void *v2) {
  auto *a = static_cast<void *const *>(v1);
  auto *b = static_cast<void *const *>(v2);
  return a[0] == b[0] && a[1] == b[1];
}

// Only width 2 has tuple functions. Another width needs a branch both here and in tuple_hash_for,
// since a table takes the pair.
YEqualFunc tuple_equal_for(int fields) {
  if (fields == 2) return tuple_equal_2;
  y_log(Y_LOG_DOMAIN_YARVO, Y_LOG_LEVEL_ERROR, "no tuple equal for %d", fields);
  return nullptr;
}

YHashFunc tuple_hash_for(int fields) {
  if (fields == 2) return tuple_hash_2;
  y_log(Y_LOG_DOMAIN_YARVO, Y_LOG_LEVEL_ERROR, "no tuple hash for %d", fields);
  return nullptr;
}

YHashTable *tuple_table_new(int width) {
  return y_hash_table_new(tuple_hash_for(width), tuple_equal_for(width));
}

// Returns a fresh atom holding the width field values of args.
void **tuple_from_args(YRelation *rel, va_list args) {
  // The atom holds exactly width pointers. The caller must have passed at least that many
  // arguments, each as a pointer, because va_arg can check neither their number nor their type.
  auto *tuple = static_cast<void **>(y_mem_chunk_alloc(rel->tuple_chunk));
  for (int i = 0; i < rel->width; ++i) tuple[i] = va_arg(args, void *);
  return tuple;
}

// The per-value table of an index: the tuples whose field equals value, or
// NULL when there are none.
YHashTable *tuples_with(YHashTable *index, const void *value) {
  return static_cast<YHashTable *>(y_hash_table_lookup(index, value));
}

// ---- insertion and deletion ---------------------------------------------

void index_tuple(YHashTable *index, void **tuple, int field, int width) {
  // The index matches values with the functions given to y_relation_index, while the set and the
  // per-value tables compare tuples by pointer. With a string comparison, two different pointers
  // to equal text therefore share one per-value table, yet their tuples stay distinct.
  YHashTable *per_value = tuples_with(index, tuple[field]);
  if (per_value == nullptr) {
    per_value = tuple_table_new(width);
    y_hash_table_insert(index, tuple[field], per_value);
  }
  y_hash_table_insert(per_value, tuple, tuple);
}

// Removes one tuple of the per-value table being deleted from the other
// indexes and from the set.
void delete_tuple(void *tuple_key, void *tuple_value, void *user_data) {
  auto *rel = static_cast<YRelation *>(user_data);
  // Every table holds each tuple as both key and value; a stored tuple
  // replaced by an equal one would break that.
  Y_ASSERT_IN("y_relation_delete_tuple", tuple_key == tuple_value,
              "tuple_key == tuple_value");
  auto *tuple = static_cast<void **>(tuple_value);
  for (int j = 0; j < rel->width; ++j) {
    YHashTable *index = rel->hashed_tuple_tables[j];
    // The table of current_field is the one y_relation_delete is walking; removing from it here
    // would change it under the walk, and it is dropped whole afterwards.
    if (j == rel->current_field || index == nullptr) continue;
    // An emptied per-value table stays in its index.
    y_hash_table_remove(tuples_with(index, tuple[j]), tuple);
  }
  // Removal hashes and compares the tuple's fields, so the atom must still be intact at this
  // point.
  y_hash_table_remove(rel->all_tuples, tuple);
  rel->count -= 1;
}

// ---- selection ----------------------------------------------------------

// Copies one tuple into the next row of the result.
void select_tuple(void *tuple_key, void *tuple_value, void *user_data) {
  auto *tuples = static_cast<RealTuples *>(user_data);
  Y_ASSERT_IN("y_relation_select_tuple", tuple_key == tuple_value,
              "tuple_key == tuple_value");
  auto *tuple = static_cast<void **>(tuple_value);
  // The length so far doubles as the write position: with width 2 and len 3 the row starts at data
  // + 6. So len must start at 0 and width must be set before the walk.
  void **row = tuples->data + tuples->tuples.len * tuples->width;
  for (int i = 0; i < tuples->width; ++i) row[i] = tuple[i];
  tuples->tuples.len += 1;
}

// ---- printing -----------------------------------------------------------

struct PrintState {
  // One buffer serves every line; print_tuple starts it afresh by assigning the opening bracket.
  YString *line;
  int width;
};

void print_tuple(void *tuple_key, void *, void *user_data) {
  auto *state = static_cast<PrintState *>(user_data);
  auto *tuple = static_cast<void **>(tuple_key);
  y_string_assign(state->line, "[");
  for (int i = 0; i < state->width; ++i) {
    if (i > 0) y_string_append_c(state->line, ',');
    y_string_sprintfa(state->line, "%p", tuple[i]);
  }
  y_string_append_c(state->line, ']');
  y_log(Y_LOG_DOMAIN_YARVO, Y_LOG_LEVEL_INFO, "%s", state->line->text);
}

// The inner walk gets the same PrintState that print_tuple expects. A key whose tuples were all
// deleted through another field is still listed, with nothing below it.
void print_index_key(void *key, void *per_value, void *user_data) {
  y_log(Y_LOG_DOMAIN_YARVO, Y_LOG_LEVEL_INFO, "*** key %p", key);
  y_hash_table_foreach(static_cast<YHashTable *>(per_value), print_tuple,
                       user_data);
}

// ---- destruction --------------------------------------------------------

void destroy_per_value(void *, void *per_value, void *) {
  y_hash_table_destroy(static_cast<YHashTable *>(per_value));
}

}  // namespace

// ---- public interface ---------------------------------------------------

extern "C" {

YRelation *y_relation_new(int fields) {
  // Both are fatal for an unsupported width, before anything is allocated.
  YEqualFunc tuple_equal = tuple_equal_for(fields);
  YHashFunc tuple_hash = tuple_hash_for(fields);
  // Zeroed memory makes count start at 0; likewise the zeroed table array below means that no
  // field is indexed yet.
  auto *relation = static_cast<YRelation *>(y_malloc0(sizeof(YRelation)));
  relation->width = fields;
  // With 8-byte pointers a tuple of width 2 takes 16 bytes, and an area 16 * 128 = 2048 bytes.
  const unsigned int tuple_size =
      static_cast<unsigned int>(fields) * sizeof(void *);
  relation->tuple_chunk =
      y_mem_chunk_new("Relation Chunk", static_cast<int>(tuple_size),
                      tuple_size * kTuplesPerArea, Y_ALLOC_AND_FREE);
  relation->all_tuples = y_hash_table_new(tuple_hash, tuple_equal);
  relation->hashed_tuple_tables = static_cast<YHashTable **>(
      y_malloc0(sizeof(YHashTable *) * static_cast<unsigned int>(fields)));
  return relation;
}

void y_relation_destroy(YRelation *relation) {
  if (relation == nullptr) return;
  y_hash_table_destroy(relation->all_tuples);
  y_mem_chunk_destroy(relation->tuple_chunk);
  for (int i = 0; i < relation->width; ++i) {
    YHashTable *index = relation->hashed_tuple_tables[i];
    if (index == nullptr) continue;
    // The index holds the pointers to its per-value tables, so they are destroyed by a walk over
    // it before the index itself goes; afterwards nothing would lead to them.
    y_hash_table_foreach(index, destroy_per_value, nullptr);
    y_hash_table_destroy(index);
  }
  y_free(relation->hashed_tuple_tables);
  y_free(relation);
}

// A new index starts empty and isn't filled from all_tuples, hence the demand for count 0: tuples
// already stored would be missing from it, and delete_tuple relies on finding each tuple's
// per-value table in every index. An existing index can't be replaced. A relation emptied by
// deletes may gain indexes again.
void y_relation_index(YRelation *relation, int field, YHashFunc hash_func,
                      YEqualFunc key_equal_func) {
  Y_RETURN_IF_FAIL(relation != NULL);
  Y_RETURN_IF_FAIL_AS(field >= 0 && field < relation->width,
                      "field >= 0 && field < rel->width");
  Y_RETURN_IF_FAIL_AS(
      relation->count == 0 && relation->hashed_tuple_tables[field] == NULL,
      "rel->count == 0 && rel->hashed_tuple_tables[field] == NULL");
  relation->hashed_tuple_tables[field] =
      y_hash_table_new(hash_func, key_equal_func);
}

void y_relation_insert(YRelation *relation, ...) {
  Y_RETURN_IF_FAIL(relation != NULL);
  va_list args;
  va_start(args, relation);
  void **tuple = tuple_from_args(relation, args);
  va_end(args);
  // The set is asked before any table changes, so a duplicate leaves tables and count as they were
  // and its atom goes straight back to the chunk. Storing the second atom would also break the
  // rule that key and value are the same pointer.
  if (y_hash_table_lookup_extended(relation->all_tuples, tuple, nullptr,
                                   nullptr)) {
    y_mem_chunk_free(relation->tuple_chunk, tuple);
    return;
  }
  y_hash_table_insert(relation->all_tuples, tuple, tuple);
  relation->count += 1;
  for (int i = 0; i < relation->width; ++i)
    if (relation->hashed_tuple_tables[i] != nullptr)
      index_tuple(relation->hashed_tuple_tables[i], tuple, i,
                  relation->width);
}

// Deletes every tuple whose indexed field matches key and returns how many went. The result is 0
// both for a value without tuples and for a failed check.
int y_relation_delete(YRelation *relation, const void *key, int field) {
  Y_RETURN_VAL_IF_FAIL(relation != NULL, 0);
  Y_RETURN_VAL_IF_FAIL_AS(field >= 0 && field < relation->width,
                          "field >= 0 && field < rel->width", 0);
  YHashTable *table = relation->hashed_tuple_tables[field];
  Y_RETURN_VAL_IF_FAIL(table != NULL, 0);
  YHashTable *per_value = tuples_with(table, key);
  if (per_value == nullptr) return 0;
  const int count_before = relation->count;
  relation->current_field = field;
  // The tuples' atoms stay in the chunk until the relation is destroyed.
  y_hash_table_foreach(per_value, delete_tuple, relation);
  // The entry leaves the index before its table is destroyed, so the index never points to a
  // destroyed table. A later insert of the same value builds a new one.
  y_hash_table_remove(table, key);
  y_hash_table_destroy(per_value);
  return count_before - relation->count;
}

// The caller releases the result with y_tuples_destroy. A failed check gives NULL, whereas a value
// without tuples gives a record with len 0.
YTuples *y_relation_select(YRelation *relation, const void *key, int field) {
  Y_RETURN_VAL_IF_FAIL(relation != NULL, nullptr);
  Y_RETURN_VAL_IF_FAIL_AS(field >= 0 && field < relation->width,
                          "field >= 0 && field < rel->width", nullptr);
  YHashTable *table = relation->hashed_tuple_tables[field];
  Y_RETURN_VAL_IF_FAIL(table != NULL, nullptr);
  auto *tuples = static_cast<RealTuples *>(y_malloc0(sizeof(RealTuples)));
  YHashTable *per_value = tuples_with(table, key);
  if (per_value == nullptr) return &tuples->tuples;
  // This can be 0 when deletes through another field emptied the per-value table; the result then
  // has len 0 but the relation's width. For 3 tuples of width 2 with 8-byte pointers the buffer
  // takes 3 * 2 * 8 = 48 bytes.
  const int count = y_relation_count(relation, key, field);
  tuples->data = static_cast<void **>(
      y_malloc(sizeof(void *) * static_cast<unsigned long>(count) *
               static_cast<unsigned long>(relation->width)));
  tuples->width = relation->width;
  y_hash_table_foreach(per_value, select_tuple, tuples);
  Y_ASSERT_AS(static_cast<unsigned int>(count) == tuples->tuples.len,
              "count == tuples->len");
  return &tuples->tuples;
}

int y_relation_count(YRelation *relation, const void *key, int field) {
  Y_RETURN_VAL_IF_FAIL(relation != NULL, 0);
  Y_RETURN_VAL_IF_FAIL_AS(field >= 0 && field < relation->width,
                          "field >= 0 && field < rel->width", 0);
  YHashTable *table = relation->hashed_tuple_tables[field];
  Y_RETURN_VAL_IF_FAIL(table != NULL, 0);
  YHashTable *per_value = tuples_with(table, key);
  if (per_value == nullptr) return 0;
  // The table's size is the answer, so no tuple is visited; an emptied table gives 0 just as a
  // missing one does.
  return static_cast<int>(y_hash_table_size(per_value));
}

// The set looks a tuple up through a pointer to its fields, so the arguments are first gathered in
// a temporary atom. Even this query therefore takes an atom from the chunk, and must give it back
// whether or not the tuple was found.
int y_relation_exists(YRelation *relation, ...) {
  Y_RETURN_VAL_IF_FAIL(relation != NULL, FALSE);
  va_list args;
  va_start(args, relation);
  void **probe = tuple_from_args(relation, args);
  va_end(args);
  const int found = y_hash_table_lookup_extended(relation->all_tuples, probe,
                                                 nullptr, nullptr);
  y_mem_chunk_free(relation->tuple_chunk, probe);
  return found;
}

void y_relation_print(YRelation *relation) {
  Y_RETURN_IF_FAIL(relation != NULL);
  PrintState state = {y_string_new(nullptr), relation->width};
  y_log(Y_LOG_DOMAIN_YARVO, Y_LOG_LEVEL_INFO, "*** all tuples (%d)",
        relation->count);
  y_hash_table_foreach(relation->all_tuples, print_tuple, &state);
  for (int i = 0; i < relation->width; ++i) {
    YHashTable *index = relation->hashed_tuple_tables[i];
    if (index == nullptr) continue;
    y_log(Y_LOG_DOMAIN_YARVO, Y_LOG_LEVEL_INFO, "*** index %d", i);
    y_hash_table_foreach(index, print_index_key, &state);
  }
  y_string_free(state.line, TRUE);
}

// Rows are copies of field pointers in a buffer of their own, so freeing a selection leaves the
// relation's tuples alone. The buffer goes first, as the record holds the pointer to it.
void y_tuples_destroy(YTuples *tuples) {
  if (tuples == nullptr) return;
  auto *record = reinterpret_cast<RealTuples *>(tuples);
  y_free(record->data);
  y_free(record);
}

void *y_tuples_index(YTuples *tuples, int index, int field) {
  auto *record = reinterpret_cast<RealTuples *>(tuples);
  Y_RETURN_VAL_IF_FAIL_AS(tuples != NULL, "tuples0 != NULL", nullptr);
  // A result for a value that has no per-value table has width 0, so every field fails here or at
  // the next check, before the NULL data could be read.
  Y_RETURN_VAL_IF_FAIL_AS(field < record->width, "field < tuples->width",
                          nullptr);
  Y_RETURN_VAL_IF_FAIL(field >= 0, nullptr);
  Y_RETURN_VAL_IF_FAIL_AS(
      index >= 0 && static_cast<unsigned int>(index) < tuples->len,
      "index >= 0 && index < tuples->len", nullptr);
  // Rows lie one after another: with width 2, index 3 and field 1 this reads data[3 * 2 + 1], that
  // is data[7].
  return record->data[index * record->width + field];
}

}  // extern "C"
