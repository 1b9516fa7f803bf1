// The C++ layer: handles release with the family's function, ranges walk
// what the C walks visit, hash tables key by the kind of key, dates are
// values, typed callables reach the C callbacks, and sources own theirs.
#include "core/yarvo.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <ranges>
#include <set>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "tests/support/ytest.hh"

namespace {

// The containers below hold pointers to Words, not copies, so a test keeps its Words alive and at
// fixed addresses for as long as a container refers to them.
struct Word {
  const char *text;
  int count;
};

// The sign of the difference gives the order, and the small counts used here cannot overflow it.
// Words with equal counts compare as equal whatever their texts are.
int by_count(const Word *a, const Word *b) { return a->count - b->count; }
// Hashes by length alone, so texts of equal length collide and a lookup has to rely on the
// equality function to tell them apart.
unsigned int length_hash(const char *key) {
  return static_cast<unsigned int>(std::strlen(key));
}
// Takes typed pointers and returns bool, so it can serve as a YEqualFunc only through the
// conversion in c_callback.
bool same_text(const char *a, const char *b) { return std::strcmp(a, b) == 0; }

// Copies the texts into strings, so a result stays valid after the list is sorted, reversed or
// cut.
std::vector<std::string> texts_of(const yarvo::List<Word> &list) {
  std::vector<std::string> out;
  for (Word *word : list) out.push_back(word->text);
  return out;
}

// ---- handles ------------------------------------------------------------

std::vector<int *> released;
// Records the call and frees nothing, because the ints the handles own are locals. The vector is
// shared state, hence the clear() before use.
void note_release(int *record) { released.push_back(record); }
using Counted = yarvo::Handle<int, note_release>;

// The order of releases is the evidence: a goes when second takes b, b goes at the end of the
// scope, and c never appears because release() gave it up.
TEST(Handles, EachRecordIsReleasedOnceByItsLastOwner) {
  released.clear();
  int a = 1, b = 2, c = 3;
  {
    Counted first(&a);
    Counted second(std::move(first));
    EXPECT_FALSE(first);
    EXPECT_EQ(second.get(), &a);
    second = Counted(&b);  // the old record goes at once
    // Checked inside the scope, which shows that a was released by the assignment and not later by
    // a destructor.
    EXPECT_EQ(released, std::vector<int *>{&a});
    // A second name for the same handle gives a true self-move without writing second =
    // std::move(second), which compilers may warn about.
    Counted &alias = second;
    second = std::move(alias);  // moving into itself keeps the record
    EXPECT_EQ(second.get(), &b);
    Counted third(&c);
    EXPECT_EQ(third.release(), &c);  // no longer owned
    // Resetting a handle that owns nothing must not reach note_release, or a null pointer would
    // show up in the final comparison.
    Counted empty;
    empty.reset();
  }
  // By now the destructors of all the handles have run, but only second still owned a record, so
  // they add b and nothing else.
  EXPECT_EQ(released, (std::vector<int *>{&a, &b}));
}

TEST(Handles, ListNodesGoBackToTheNodePool) {
  Word one{"one", 1}, two{"two", 2};
  YList *first_node = nullptr;
  {
    // The inner scope makes the list's destructor run before the allocations below, which can then
    // be served from the nodes it gave back.
    yarvo::List<Word> list;
    list.append(&one).append(&two);
    // get() only borrows the first node. After the scope the pointer is stale, so it is compared
    // by address and never followed.
    first_node = list.get();
  }
  // A released list hands its second node out first and its first node last.
  YList *again = y_list_alloc();
  YList *last = y_list_alloc();
  EXPECT_EQ(last, first_node);
  // Both nodes were taken from the allocator directly, with no handle to return them, so the test
  // frees them itself.
  y_list_free_1(again);
  y_list_free_1(last);

  // With a single node the order of reuse does not matter: the next allocation must be that node.
  YSList *slist_node = nullptr;
  {
    yarvo::SList<Word> slist;
    slist.prepend(&one);
    slist_node = slist.get();
  }
  YSList *reused = y_slist_alloc();
  EXPECT_EQ(reused, slist_node);
  y_slist_free_1(reused);
}

TEST(Handles, ScannerSymbolsWalkWithATypedCallback) {
  yarvo::Scanner scanner(y_scanner_new(nullptr));
  int one = 1, two = 2;
  y_scanner_scope_add_symbol(scanner.get(), 0, "one", &one);
  y_scanner_scope_add_symbol(scanner.get(), 0, "two", &two);
  int sum = 0;
  // The lambda takes its value as int *, so the bound callback has to turn the untyped pointers of
  // the C walk back into typed ones.
  auto add = [&sum](const char *, int *value) { sum += *value; };
  // Only func and data are handed on, with no destroy notification, so add stays in scope for the
  // whole walk.
  const yarvo::Callback<YHashForeachFunc> cb = yarvo::bind<YHashForeachFunc>(add);
  y_scanner_scope_foreach_symbol(scanner.get(), 0, cb.func, cb.data);
  EXPECT_EQ(sum, 3);
}

TEST(Handles, StringsAndChunksKeepTheirTexts) {
  yarvo::String string("word");
  string.append(' ').append("count");
  EXPECT_EQ(string.view(), "word count");
  // Four letters, one space and five letters make 10; the terminating NUL is not counted.
  EXPECT_EQ(string.size(), 10u);
  yarvo::StringChunk chunk(y_string_chunk_new(64));
  const char *stored = y_string_chunk_insert_const(chunk.get(), string.c_str());
  // insert_const shares equal texts: the literal lies at another address than string's buffer, yet
  // the pointer stored first comes back.
  EXPECT_EQ(y_string_chunk_insert_const(chunk.get(), "word count"), stored);
  // Taking the text empties the String, which then tests false, and leaves Text as the owner of
  // the characters.
  yarvo::Text text = string.take_text();
  EXPECT_FALSE(string);
  EXPECT_EQ(text.view(), "word count");
  // An empty Text still gives a usable empty view.
  EXPECT_EQ(yarvo::Text().view(), "");
}

// ---- ranges -------------------------------------------------------------

TEST(Ranges, ListsYieldTheirElementsInOrder) {
  Word words[] = {{"b", 2}, {"c", 3}, {"a", 1}};
  yarvo::List<Word> list;
  for (Word &word : words) list.append(&word);
  EXPECT_EQ(texts_of(list), (std::vector<std::string>{"b", "c", "a"}));
  // Sorting reorders the list, not the array, so words[0] is still "b" when it is removed below.
  list.sort(yarvo::c_callback<YCompareFunc, &by_count>);
  EXPECT_EQ(texts_of(list), (std::vector<std::string>{"a", "b", "c"}));
  // Removing "b" from a, b, c leaves a, c, and reversing that gives c, a.
  list.remove(&words[0]).reverse();
  EXPECT_EQ(texts_of(list), (std::vector<std::string>{"c", "a"}));
  EXPECT_EQ(list.size(), 2u);

  // The elements here are the C strings themselves. Prepending "z" and then "y" puts "y" in front,
  // and append goes to the far end.
  yarvo::SList<const char> slist;
  slist.prepend("z").prepend("y").append("last");
  std::vector<std::string> seen;
  for (const char *text : slist) seen.push_back(text);
  EXPECT_EQ(seen, (std::vector<std::string>{"y", "z", "last"}));

  // Borrowed lists walk the same way.
  std::vector<std::string> borrowed;
  // items() walks a plain YList pointer without owning it; the nodes still belong to list, which
  // releases them.
  for (Word *word : yarvo::items<Word>(list.get())) borrowed.push_back(word->text);
  EXPECT_EQ(borrowed, (std::vector<std::string>{"c", "a"}));
}

TEST(Ranges, ArraysYieldTheirElementsAndEmptyOnesNothing) {
  struct Point {
    int x, y;
  };
  yarvo::Array<Point> points;
  EXPECT_EQ(points.begin(), points.end());  // no storage yet
  // By x the array grows as 1, then 1 3, then 0 1 3 after the prepend; inserting 9 at index 2
  // gives 0 1 9 3.
  points.append({1, 2}).append({3, 4}).prepend({0, 0}).insert(2, {9, 9});
  std::vector<int> xs;
  for (const Point &point : points) xs.push_back(point.x);
  EXPECT_EQ(xs, (std::vector<int>{0, 1, 9, 3}));
  // The element size the C array works with has to match the C++ type, or indexing would land
  // between elements.
  EXPECT_EQ(points.get()->element_size, sizeof(Point));

  yarvo::PtrArray<const char> names;
  EXPECT_EQ(names.begin(), names.end());
  names.add("x").add("y").add("z");
  // Returns the removed pointer and keeps the others in order, so "y" and "z" close the gap.
  EXPECT_STREQ(names.remove_index(0), "x");
  std::vector<std::string> seen;
  for (const char *name : names) seen.push_back(name);
  EXPECT_EQ(seen, (std::vector<std::string>{"y", "z"}));

  yarvo::ByteArray bytes;
  // Lengths are passed explicitly and the NUL is not among them, so the bytes hold exactly four
  // characters.
  bytes.append("abc", 3).prepend(">", 1);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), ">abc");

  // With a limit of 0 the string is split at both commas, and the empty piece between them is
  // kept. The Strv owns the resulting vector.
  yarvo::Strv pieces(y_strsplit("a,,b", ",", 0));
  std::vector<std::string> split(pieces.begin(), pieces.end());
  EXPECT_EQ(split, (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(yarvo::Strv().size(), 0u);
}

TEST(Ranges, HashTableEntriesAreThoseItsWalkVisits) {
  static const char *const kKeys[] = {"one", "two", "three", "four", "five",
                                      "six", "seven", "eight", "nine", "ten",
                                      "eleven", "twelve"};
  // Filled completely before any address is taken, since a growing vector moves its elements and
  // would leave the table with dangling pointers.
  std::vector<Word> words;
  // size() is read before the push, so each count equals the key's index: "one" gets 0 and
  // "twelve" gets 11.
  for (const char *key : kKeys) words.push_back({key, static_cast<int>(words.size())});
  yarvo::HashTable<const char, Word> table(y_str_hash, y_str_equal);
  for (Word &word : words) table.insert(word.text, &word);
  EXPECT_EQ(table.size(), 12u);

  // The oracle: the C walk itself, in its own order.
  std::vector<std::pair<const void *, const void *>> walked;
  // A lambda without captures converts to the C function pointer, so the output vector has to
  // travel through the user-data argument.
  y_hash_table_foreach(
      table.get(),
      [](void *key, void *value, void *out) {
        static_cast<decltype(walked) *>(out)->emplace_back(key, value);
      },
      &walked);
  std::vector<std::pair<const void *, const void *>> ranged;
  for (auto [key, value] : table.entries()) {
    EXPECT_STREQ(key, value->text);
    ranged.emplace_back(key, value);
  }
  // Vectors compare in sequence, so entries() must give the same pairs in the same order as the C
  // walk, not merely the same set.
  EXPECT_EQ(ranged, walked);

  EXPECT_EQ(table.lookup("seven"), &words[6]);
  EXPECT_EQ(table.find("nine").value, &words[8]);
  // A miss is reported as an entry with a null key, not as an error.
  EXPECT_EQ(table.find("absent").key, nullptr);
  EXPECT_FALSE(table.contains("absent"));

  // Removal by a typed predicate that returns bool.
  const unsigned int removed = table.foreach_remove(
      [](const char *, Word *word) { return word->count % 2 == 1; });
  // The counts run from 0 to 11, and the odd ones 1, 3, 5, 7, 9 and 11 make six removals.
  EXPECT_EQ(removed, 6u);
  for (auto [key, value] : table.entries()) EXPECT_EQ(value->count % 2, 0) << key;

  yarvo::HashTable<> empty;
  EXPECT_TRUE(empty.entries().empty());
}

// The iterators claim the C++20 concepts they model; their elements are
// values, so in the legacy sense they are input iterators only.
using ListIterator = yarvo::List<Word>::iterator;
using SListIterator = yarvo::SList<Word>::iterator;
using SlotIterator = yarvo::PtrArray<Word>::iterator;
// A legacy forward iterator must yield a real reference. These yield pointers by value, so a
// stronger tag would promise too much to older algorithms.
static_assert(std::is_same_v<std::iterator_traits<ListIterator>::iterator_category,
                             std::input_iterator_tag>);
static_assert(std::is_same_v<std::iterator_traits<SlotIterator>::iterator_category,
                             std::input_iterator_tag>);
// List iterators only go forward; code that needs to step back cannot use them.
static_assert(std::forward_iterator<ListIterator> &&
              !std::bidirectional_iterator<ListIterator>);
static_assert(std::forward_iterator<SListIterator>);
static_assert(std::random_access_iterator<SlotIterator> &&
              std::sized_sentinel_for<SlotIterator, SlotIterator>);
static_assert(std::ranges::forward_range<yarvo::List<Word>> &&
              std::ranges::forward_range<yarvo::SList<Word>>);
static_assert(std::ranges::random_access_range<yarvo::PtrArray<Word>>);
// The null pointer only selects the YList overload: decltype does not evaluate its operand, so
// nothing is walked.
static_assert(std::ranges::forward_range<
              decltype(yarvo::items<Word>(static_cast<YList *>(nullptr)))>);

TEST(Ranges, StandardAlgorithmsWalkListsAndSlots) {
  Word words[] = {{"d", 4}, {"a", 1}, {"c", 3}, {"b", 2}, {"e", 5}};
  yarvo::List<Word> list;
  for (Word &word : words) list.append(&word);
  const auto count = [](const Word *word) { return word->count; };
  // The elements are pointers, so find compares addresses and not texts.
  EXPECT_EQ(*std::ranges::find(list, &words[2]), &words[2]);
  // The empty braces select the default comparison, and count is the projection that supplies the
  // value to compare.
  EXPECT_EQ(*std::ranges::max_element(list, {}, count), &words[4]);
  EXPECT_EQ(std::ranges::distance(list), 5);

  std::vector<Word *> order(list.begin(), list.end());  // a legacy input range
  std::ranges::sort(order, {}, count);
  yarvo::PtrArray<Word> sorted;
  for (Word *word : order) sorted.add(word);
  // lower_bound needs its range ordered by the same projection, which the sort of order provides.
  // The counts are 1 to 5, so 3 sits at index 2 and found[1] is "d" with 4.
  const SlotIterator found = std::ranges::lower_bound(sorted, 3, {}, count);
  EXPECT_EQ(found - sorted.begin(), 2);
  EXPECT_EQ(found[1], &words[0]);
  std::string backwards;
  // end() has no element, so the slot is decremented before it is read; the loop stops once
  // begin() itself has been read.
  for (SlotIterator slot = sorted.end(); slot != sorted.begin();)
    backwards += (*--slot)->text;
  EXPECT_EQ(backwards, "edcba");
}

TEST(Ranges, TreeEntriesComeInKeyOrderAndTraversalStopsOnTrue) {
  Word words[] = {{"m", 5}, {"c", 2}, {"x", 9}, {"a", 1}};
  // Keys are ordered by count, so the distinct counts matter: two Words with the same count would
  // be one key to this tree.
  yarvo::Tree<Word, const char> tree(yarvo::c_callback<YCompareFunc, &by_count>);
  for (Word &word : words) tree.insert(&word, word.text);
  std::string order;
  for (auto [word, text] : tree.entries()) order += text;
  EXPECT_EQ(order, "acmx");

  std::string until_m;
  // The callback appends before it decides, so the entry that stops the walk is still included:
  // "m" with count 5 is in the result and "x" with 9 is not reached.
  tree.traverse([&](Word *word, const char *text) {
    until_m += text;
    return word->count == 5;
  });
  EXPECT_EQ(until_m, "acm");
}

// ---- callbacks ----------------------------------------------------------

TEST(Callbacks, TypedFunctionsBecomeTheCFunctionTypes) {
  YHashTable *table = y_hash_table_new(yarvo::c_callback<YHashFunc, &length_hash>,
                                       yarvo::c_callback<YEqualFunc, &same_text>);
  char key[] = "apple";
  int value = 7;
  y_hash_table_insert(table, key, &value);
  EXPECT_EQ(y_hash_table_lookup(table, "apple"), &value);
  // "apple" and "pearl" both hash to 5, so only same_text keeps this lookup from finding the wrong
  // entry.
  EXPECT_EQ(y_hash_table_lookup(table, "pearl"), nullptr);  // same hash
  y_hash_table_destroy(table);
}

TEST(Callbacks, BoundLambdasKeepTheirStateAndTypes) {
  std::vector<std::string> messages;
  auto record = [&messages](const char *domain, YLogLevelFlags level,
                            const char *message) {
    messages.push_back(std::string(domain) + ":" + std::to_string(level) + ":" +
                       message);
  };
  // The log handler keeps pointing at the data bound here, so it must be removed before record and
  // messages go out of scope.
  const yarvo::Callback<YLogFunc> handler = yarvo::bind<YLogFunc>(record);
  const unsigned int id =
      y_log_set_handler("cpp", Y_LOG_LEVEL_WARNING, handler.func, handler.data);
  y_log("cpp", Y_LOG_LEVEL_WARNING, "%d left", 3);
  y_log_remove_handler("cpp", id);
  // 16 is the numeric value of the warning level, and "3 left" shows that the message arrives
  // already formatted.
  EXPECT_EQ(messages, std::vector<std::string>{"cpp:16:3 left"});

  Word words[] = {{"a", 1}, {"b", 2}, {"c", 3}};
  yarvo::List<Word> list;
  for (Word &word : words) list.prepend(&word);
  int total = 0;
  list.foreach([&total](Word *word) { total += word->count; });
  EXPECT_EQ(total, 6);
}

// Counts the live copies of a callable.
struct Probe {
  // The counters are reached through pointers so that every copy of a Probe updates the same two
  // ints in the test.
  int *live;
  int *calls;
  explicit Probe(int *live_count, int *call_count) : live(live_count), calls(call_count) {
    ++*live;
  }
  // Declaring a copy constructor and destructor suppresses the implicit move, so a moved Probe is
  // also counted as a copy.
  Probe(const Probe &other) : live(other.live), calls(other.calls) { ++*live; }
  ~Probe() { --*live; }
  void operator()() const { ++*calls; }
};

TEST(Callbacks, OwnedCallableLivesUntilItsDestroyNotification) {
  int live = 0, calls = 0;
  YHookList hooks;
  y_hook_list_init(&hooks, sizeof(YHook));
  {
    // The original dies with the inner scope, so whatever is still alive afterwards is the copy
    // made by bind_owned.
    const Probe probe(&live, &calls);
    const yarvo::OwnedCallback<YHookFunc> owned = yarvo::bind_owned<YHookFunc>(probe);
    YHook *hook = y_hook_alloc(&hooks);
    hook->func = reinterpret_cast<void *>(owned.func);
    hook->data = owned.data;
    // This ties the copy's lifetime to the hook: without it nothing would delete the callable when
    // the list is cleared.
    hook->destroy = owned.notify;
    y_hook_prepend(&hooks, hook);
  }
  EXPECT_EQ(live, 1);  // the copy the hook owns
  y_hook_list_invoke(&hooks, FALSE);
  y_hook_list_invoke(&hooks, FALSE);
  EXPECT_EQ(calls, 2);
  y_hook_list_clear(&hooks);
  // Clearing the list ran the destroy notification, which deleted the last copy.
  EXPECT_EQ(live, 0);
}

TEST(Callbacks, DeleteNotifyReleasesKeyedData) {
  // Static because a member function of a local class cannot use an automatic variable of the
  // enclosing function.
  static int destroyed = 0;
  struct Payload {
    ~Payload() { ++destroyed; }
  };
  YData *datalist;
  y_datalist_init(&datalist);
  const YQuark key = y_quark_from_string("payload");
  // The datalist takes over the Payload together with the function that deletes it.
  y_datalist_id_set_data_full(&datalist, key, new Payload,
                              yarvo::delete_notify<Payload>);
  // The same key again: the new value replaces the old one, whose notification runs during this
  // call.
  y_datalist_id_set_data_full(&datalist, key, new Payload,
                              yarvo::delete_notify<Payload>);
  EXPECT_EQ(destroyed, 1);  // the replaced one
  y_datalist_clear(&datalist);
  EXPECT_EQ(destroyed, 2);
}

// ---- hash-table keys ----------------------------------------------------

static_assert(std::is_same_v<yarvo::HashTable<const char, Word>::key_type,
                             yarvo::HashTable<const char *, Word>::key_type>);
// A record type and a pointer to it name the same kind of table; in both forms the key is the
// pointer.
static_assert(std::is_same_v<yarvo::HashTable<Word, int>::key_type, Word *>);
static_assert(std::is_same_v<yarvo::HashTable<Word *, int>::key_type, Word *>);
// Integer keys stay numbers and do not turn into pointers.
static_assert(std::is_same_v<yarvo::HashTable<long, Word>::key_type, long>);

// A table of string keys of kind K finds a key by its text.
template <class K>
void expect_text_keys() {
  Word apple{"apple", 3};
  char stored[] = "apple";
  char other[] = "apple";  // the same text at another address
  // No hash or equality function is given, so the table has to choose text comparison from K
  // alone.
  yarvo::HashTable<K, Word> table;
  table.insert(stored, &apple);
  EXPECT_EQ(table.lookup(other), &apple);
  EXPECT_EQ(table.find(other).key, stored);  // the stored key comes back
  EXPECT_EQ(table.lookup("apple"), &apple);
  EXPECT_FALSE(table.contains("apples"));
  // The removal uses the other array, so it too must match by text and not by address.
  table.remove(other);
  EXPECT_EQ(table.size(), 0u);
}

TEST(HashKeys, StringKeysFindEqualTextAtAnotherAddress) {
  expect_text_keys<const char *>();
  expect_text_keys<char *>();
  expect_text_keys<const char>();
  expect_text_keys<char>();

  // NULL functions still mean what they mean in C: keys are addresses.
  Word pear{"pear", 1};
  char stored[] = "pear";
  char other[] = "pear";
  // Passing nulls explicitly differs from passing nothing: it turns off the text functions this
  // key type would get by default.
  yarvo::HashTable<const char *, Word> by_address(nullptr, nullptr);
  by_address.insert(stored, &pear);
  EXPECT_EQ(by_address.lookup(other), nullptr);
  EXPECT_EQ(by_address.lookup(stored), &pear);
}

TEST(HashKeys, PointerKeysAreTheirAddresses) {
  // The two records have equal contents, so a table that looked through the pointers could merge
  // them; two entries prove that it does not.
  Word first{"same", 1}, second{"same", 1};
  int one = 1, two = 2;
  yarvo::HashTable<Word *, int> table;
  table.insert(&first, &one);
  table.insert(&second, &two);
  EXPECT_EQ(table.size(), 2u);
  EXPECT_EQ(table.lookup(&first), &one);
  // A lookup does not change its key, so a pointer to const is accepted although key_type is Word
  // *.
  const Word *read_only = &second;
  EXPECT_EQ(table.lookup(read_only), &two);

  yarvo::HashTable<Word, int> pointee_form;
  pointee_form.insert(&first, &one);
  EXPECT_EQ(pointee_form.lookup(&first), &one);
  EXPECT_EQ(pointee_form.lookup(&second), nullptr);
}

TEST(HashKeys, IntegerAndEnumerationKeysAreTheirNumbers) {
  Word words[] = {{"minus one", -1}, {"zero", 0}, {"one", 1}, {"far", 2}};
  // 1 and far share their low 32 bits, hence their hash: they still differ.
  const long far = (1L << 40) + 1;
  const long keys[] = {-1, 0, 1, far};
  yarvo::HashTable<long, Word> table;
  for (int i = 0; i < 4; ++i) table.insert(keys[i], &words[i]);
  EXPECT_EQ(table.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(table.lookup(keys[i]), &words[i]) << keys[i];
  // Zero is an ordinary key, even though as a pointer value it would be null.
  EXPECT_TRUE(table.contains(0));
  EXPECT_EQ(table.find(-1).key, -1);
  // A set puts the keys in order, so the check does not depend on how the table arranges them.
  std::set<long> walked;
  for (auto [key, word] : table.entries()) walked.insert(key);
  EXPECT_EQ(walked, (std::set<long>{-1, 0, 1, far}));
  // Only -1 and 0 are below 1, so two entries go while 1 and far stay.
  EXPECT_EQ(table.foreach_remove([](long key, Word *) { return key < 1; }), 2u);
  EXPECT_FALSE(table.contains(-1));
  EXPECT_EQ(table.lookup(far), &words[3]);

  enum class Colour : unsigned char { red, green, blue };
  yarvo::HashTable<Colour, const char> names;
  names.insert(Colour::green, "green");
  names.insert(Colour::blue, "blue");
  EXPECT_STREQ(names.lookup(Colour::green), "green");
  // red has the value 0 and was never inserted, so a zero key must not be taken for a present one.
  EXPECT_EQ(names.lookup(Colour::red), nullptr);
  EXPECT_EQ(names.find(Colour::blue).key, Colour::blue);
}

// ---- dates --------------------------------------------------------------

static_assert(sizeof(yarvo::Date) == 8 &&
              std::is_trivially_copyable_v<yarvo::Date>);

TEST(Dates, CopyAndCompareAsValues) {
  const yarvo::Date end_of_january(31, 1, 2001);
  yarvo::Date next = end_of_january;
  next.add_months(1);
  EXPECT_EQ(next.day(), 28);  // clamped to February
  EXPECT_EQ(next.month(), 2);
  EXPECT_EQ(end_of_january.day(), 31);  // the copy moved, not the original
  EXPECT_LT(end_of_january, next);
  EXPECT_FALSE(yarvo::Date().valid());

  // A day number and a triple of the same day are equal; a query of a
  // const date fills in the half it needs.
  const yarvo::Date leap_day = yarvo::Date::from_julian(730179);
  // Built from a day number alone, the date has no day, month and year yet, which the dmy flag
  // shows.
  EXPECT_FALSE(leap_day.get()->dmy);
  EXPECT_EQ(leap_day, yarvo::Date(29, 2, 2000));
  // day() needs the missing half and computes it, although leap_day is const; the flag is set from
  // then on.
  EXPECT_EQ(leap_day.day(), 29);
  EXPECT_TRUE(leap_day.get()->dmy);
  EXPECT_EQ(yarvo::Date::parse("12/25/2001"), yarvo::Date(25, 12, 2001));

  char text[16];
  // The result is the length without the terminating NUL, so 16 bytes leave room for the 10
  // characters and the NUL.
  EXPECT_EQ(next.format(text, sizeof text, "%Y-%m-%d"), 10u);
  EXPECT_STREQ(text, "2001-02-28");
}

TEST(Dates, SortAndStoreAsPlainRecords) {
  std::vector<yarvo::Date> dates = {yarvo::Date(1, 1, 2001),
                                    yarvo::Date::from_julian(1),
                                    yarvo::Date(25, 12, 2000)};
  // One date is given as a day number and two as triples, so the ordering has to work across both
  // forms. Day number 1 falls in year 1 and comes first.
  std::sort(dates.begin(), dates.end());
  EXPECT_EQ(dates[0].year(), 1);
  EXPECT_EQ(dates[2].julian(), yarvo::Date(1, 1, 2001).julian());

  yarvo::Array<yarvo::Date> stored;
  for (const yarvo::Date &date : dates) stored.append(date);
  // Equal sizes mean the array can hand its elements to the C functions as a plain run of YDates.
  EXPECT_EQ(stored.get()->element_size, sizeof(YDate));
  // The C functions read the stored bytes as YDates.
  EXPECT_EQ(y_date_julian(stored[0].get()), 1u);
  EXPECT_EQ(y_date_compare(stored[1].get(), dates[1].get()), 0);
}

// ---- sources that own their callable -------------------------------------

// Counts live tokens. Move-only, so a callable holding one cannot be copied.
class Token {
 public:
  explicit Token(int *live) : live_(live) { ++*live_; }
  // The moved-from token is left with a null pointer, so a move keeps the count unchanged and only
  // the final holder lowers it.
  Token(Token &&other) noexcept : live_(std::exchange(other.live_, nullptr)) {}
  Token(const Token &) = delete;
  Token &operator=(const Token &) = delete;
  // Without assignment a token cannot be overwritten, so its count can only be given back by a
  // move or the destructor.
  Token &operator=(Token &&) = delete;
  ~Token() {
    if (live_ != nullptr) --*live_;
  }

 private:
  int *live_;
};

// Iterates without waiting until nothing more is dispatched.
void iterate_until_idle() {
  // The limit of 100 makes a source that never finishes end in a failed expectation instead of a
  // hang.
  for (int i = 0; i < 100 && y_main_iteration(FALSE); ++i) {
  }
}

TEST(OwnedSources, TimeoutKeepsItsCallableUntilItReturnsFalse) {
  int live = 0, calls = 0;
  // The unique_ptr and the Token both make the lambda move-only, and mutable lets it change what
  // it captured.
  auto three_times = [token = Token(&live), left = std::make_unique<int>(3),
                      &calls]() mutable {
    ++calls;
    return --*left > 0;
  };
  static_assert(!std::is_copy_constructible_v<decltype(three_times)>);
  const unsigned int id = yarvo::timeout_add(0, std::move(three_times));
  EXPECT_NE(id, 0u);
  // The callable was moved into the source, so one token is live although the local lambda still
  // exists.
  EXPECT_EQ(live, 1);
  iterate_until_idle();
  // left goes from 3 to 2, 1 and 0; the first two calls return true and the third returns false,
  // which ends the source.
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(live, 0);
  EXPECT_FALSE(y_source_remove(id));  // already gone
}

TEST(OwnedSources, IdleCallableGoesWithItsRemovedSource) {
  int live = 0, calls = 0;
  const unsigned int id = yarvo::idle_add([token = Token(&live), &calls] {
    ++calls;
    return true;
  });
  // Each iteration dispatches the idle source once. It returns true every time, so it would run on
  // until removed.
  EXPECT_TRUE(y_main_iteration(FALSE));
  EXPECT_TRUE(y_main_iteration(FALSE));
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(live, 1);
  EXPECT_TRUE(y_source_remove(id));
  // Removal destroys the callable right away, without waiting for another iteration.
  EXPECT_EQ(live, 0);
  EXPECT_FALSE(y_main_iteration(FALSE));
}

TEST(OwnedSources, WatchReadsToTheEndAndReleasesItsCallable) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "abc", 3), 3);
  // Closing the write end lets the reader meet the end of the data. With it open, the watch would
  // fall silent after "abc" and never return false.
  close(fds[1]);
  yarvo::IOChannel input(y_io_channel_unix_new(fds[0]));
  int live = 0;
  std::string seen;
  std::vector<YIOCondition> occurred;
  // Two bytes at a time split the input into "ab", "c" and an empty read, which makes the three
  // calls checked below.
  auto reader = [token = Token(&live), buffer = std::make_unique<char[]>(2),
                 &seen, &occurred](YIOChannel *channel, YIOCondition condition) {
    occurred.push_back(condition);
    unsigned int got = 0;
    y_io_channel_read(channel, buffer.get(), 2, &got);
    seen.append(buffer.get(), got);
    // A read of zero bytes marks the end, and returning false then drops the watch, its callable
    // and its channel reference.
    return got > 0;
  };
  const unsigned int id = yarvo::watch(input.get(), Y_IO_IN, std::move(reader));
  EXPECT_NE(id, 0u);
  EXPECT_EQ(input->ref_count, 2u);  // the watch's reference
  iterate_until_idle();
  EXPECT_EQ(seen, "abc");
  EXPECT_EQ(occurred, (std::vector<YIOCondition>{Y_IO_IN, Y_IO_IN, Y_IO_IN}));
  EXPECT_EQ(live, 0);
  EXPECT_EQ(input->ref_count, 1u);
  // The channel handle releases only the channel, so the descriptor is closed here by hand.
  close(fds[0]);
}

TEST(OwnedSources, RefusedWatchDestroysItsCallableAtOnce) {
  // Captures the library's failed-check message so that the test can inspect it.
  ytest::LogRecorder library;
  int live = 0;
  // The Token is already inside the callable when the null channel is refused, so the failing path
  // must destroy it too; id 0 reports the refusal.
  EXPECT_EQ(yarvo::watch(nullptr, Y_IO_IN,
                         [token = Token(&live)](YIOChannel *, YIOCondition) {
                           return true;
                         }),
            0u);
  EXPECT_EQ(live, 0);
  EXPECT_TRUE(ytest::OneCheckFailed(library, "yiochannel", "y_io_add_watch_full",
                                    "channel != NULL"));
}

// The lambda states its return type because a body that only throws would otherwise be deduced as
// void, while a source callable answers with bool.
TEST(OwnedSourcesDeathTest, AThrowingCallableEndsTheProcessInsteadOfUnwinding) {
  EXPECT_DEATH(
      {
        yarvo::idle_add([]() -> bool { throw std::runtime_error("thrown in a source"); });
        y_main_iteration(FALSE);
      },
      "thrown in a source");
}

}  // namespace

namespace {

// The handles live in an inner scope so that the descriptors can be tested after the channels are
// gone.
TEST(Handles, ChannelHandleDropsItsReferenceWithoutClosing) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  {
    yarvo::IOChannel writer(y_io_channel_unix_new(fds[1]));
    yarvo::IOChannel reader(y_io_channel_unix_new(fds[0]));
    unsigned int written = 0, read = 0;
    char buffer[4] = {};
    // The bytes are written first, so the read below finds them waiting in the pipe and does not
    // block.
    EXPECT_EQ(y_io_channel_write(writer.get(), "abc", 3, &written),
              Y_IO_ERROR_NONE);
    EXPECT_EQ(y_io_channel_read(reader.get(), buffer, 3, &read), Y_IO_ERROR_NONE);
    EXPECT_EQ(std::string(buffer, read), "abc");
    yarvo::Timer timer(y_timer_new());
    EXPECT_GE(y_timer_elapsed(timer.get(), nullptr), 0.0);
  }
  // Freeing a descriptor channel does not close its descriptor.
  EXPECT_NE(fcntl(fds[0], F_GETFD), -1);
  // F_GETFD fails with -1 on a closed descriptor, so any other result shows that it is still open.
  EXPECT_NE(fcntl(fds[1], F_GETFD), -1);
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
