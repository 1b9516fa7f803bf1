// The C++ layer: handles release with the family's function, ranges walk
// what the C walks visit, and typed callables reach the C callbacks.
#include "core/yarvo.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/ytest.hh"

namespace {

struct Word {
  const char *text;
  int count;
};

// The sign of the difference gives the order, so counts 1 and 3 give -2 and the 1 sorts first.
// Counts must stay small enough for the subtraction not to overflow.
int by_count(const Word *a, const Word *b) { return a->count - b->count; }
unsigned int length_hash(const char *key) {
  return static_cast<unsigned int>(std::strlen(key));
}
bool same_text(const char *a, const char *b) { return std::strcmp(a, b) == 0; }

std::vector<std::string> texts_of(const yarvo::List<Word> &list) {
  std::vector<std::string> out;
  for (Word *word : list) out.push_back(word->text);
  return out;
}

// ---- handles ------------------------------------------------------------

std::vector<int *> released;
// Handle takes this function as a template argument, so it has no object to keep state in and
// writes to the global above. It records the pointer without freeing it, which lets tests own
// stack integers; a test has to clear the vector first.
void note_release(int *record) { released.push_back(record); }
using Counted = yarvo::Handle<int, note_release>;

TEST(Handles, EachRecordIsReleasedOnceByItsLastOwner) {
  released.clear();
  int a = 1, b = 2, c = 3;
  {
    Counted first(&a);
    Counted second(std::move(first));
    EXPECT_FALSE(first);
    EXPECT_EQ(second.get(), &a);
    // Assigning over a handle that still owns a must release a here, and the temporary, left empty
    // by the move, must add nothing when it dies.
    second = Counted(&b);  // the old record goes at once
    EXPECT_EQ(released, std::vector<int *>{&a});
    // Through the reference both sides are one object. An assignment that released the old record
    // before reading the source would record b here and leave a dead pointer behind.
    Counted &alias = second;
    second = std::move(alias);  // moving into itself keeps the record
    EXPECT_EQ(second.get(), &b);
    Counted third(&c);
    EXPECT_EQ(third.release(), &c);  // no longer owned
    Counted empty;
    // Resetting a handle that owns nothing must not call the release function, or a null pointer
    // would turn up in the final list.
    empty.reset();
  }
  // Only a, replaced, and b, owned by second at the end of the block, are recorded; c left its
  // handle through release and must be missing.
  EXPECT_EQ(released, (std::vector<int *>{&a, &b}));
}

// The test frees a list and checks by address that the next allocations return its nodes. Nothing
// else may allocate nodes between the end of the block and these allocations.
TEST(Handles, ListNodesGoBackToTheNodePool) {
  Word one{"one", 1}, two{"two", 2};
  YList *first_node = nullptr;
  {
    yarvo::List<Word> list;
    list.append(&one).append(&two);
    first_node = list.get();
  }
  // A released list hands its second node out first and its first node last.
  YList *again = y_list_alloc();
  YList *last = y_list_alloc();
  EXPECT_EQ(last, first_node);
  y_list_free_1(again);
  y_list_free_1(last);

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
  auto add = [&sum](const char *, int *value) { sum += *value; };
  const yarvo::Callback<YHashForeachFunc> cb = yarvo::bind<YHashForeachFunc>(add);
  // add and sum are named locals that outlive this call, so the data pointer stays good for the
  // whole walk. A sum does not depend on the order in which the symbols come.
  y_scanner_scope_foreach_symbol(scanner.get(), 0, cb.func, cb.data);
  EXPECT_EQ(sum, 3);
}

TEST(Handles, StringsAndChunksKeepTheirTexts) {
  yarvo::String string("word");
  string.append(' ').append("count");
  EXPECT_EQ(string.view(), "word count");
  EXPECT_EQ(string.size(), 10u);
  yarvo::StringChunk chunk(y_string_chunk_new(64));
  const char *stored = y_string_chunk_insert_const(chunk.get(), string.c_str());
  // Pointers are compared, not texts: inserting an equal text again must return the copy already
  // stored.
  EXPECT_EQ(y_string_chunk_insert_const(chunk.get(), "word count"), stored);
  yarvo::Text text = string.take_text();
  EXPECT_FALSE(string);
  EXPECT_EQ(text.view(), "word count");
  EXPECT_EQ(yarvo::Text().view(), "");
}

// Two openings of one library share a module record, counted by ref_count. The first is a raw
// pointer closed by hand at the end, the second a handle whose end of scope must take the count
// from 2 back to 1.
TEST(Handles, ModuleClosesItsOpeningAndFindsTypedSymbols) {
  YModule *core = y_module_open(YTEST_CORE_LIBRARY, 0);
  ASSERT_NE(core, nullptr) << y_module_error();
  {
    yarvo::Module again(y_module_open(YTEST_CORE_LIBRARY, 0));
    EXPECT_EQ(again.get(), core);
    EXPECT_EQ(core->ref_count, 2u);
    using Duplicate = char *(*)(const char *);
    Duplicate duplicate = yarvo::module_symbol<Duplicate>(again.get(), "y_strdup");
    ASSERT_NE(duplicate, nullptr);
    // copy frees text that the loaded library allocated. It is declared after again, so it is
    // destroyed first, while the module is still open.
    yarvo::Text copy(duplicate("found"));
    EXPECT_EQ(copy.view(), "found");
    EXPECT_EQ(yarvo::module_symbol<Duplicate>(again.get(), "no_such_symbol"),
              nullptr);
    EXPECT_NE(y_module_error(), nullptr);
  }
  EXPECT_EQ(core->ref_count, 1u);
  EXPECT_TRUE(y_module_close(core));
}

// ---- ranges -------------------------------------------------------------

TEST(Ranges, ListsYieldTheirElementsInOrder) {
  Word words[] = {{"b", 2}, {"c", 3}, {"a", 1}};
  yarvo::List<Word> list;
  for (Word &word : words) list.append(&word);
  EXPECT_EQ(texts_of(list), (std::vector<std::string>{"b", "c", "a"}));
  list.sort(yarvo::c_callback<YCompareFunc, &by_count>);
  EXPECT_EQ(texts_of(list), (std::vector<std::string>{"a", "b", "c"}));
  list.remove(&words[0]).reverse();
  EXPECT_EQ(texts_of(list), (std::vector<std::string>{"c", "a"}));
  EXPECT_EQ(list.size(), 2u);

  yarvo::SList<const char> slist;
  slist.prepend("z").prepend("y").append("last");
  std::vector<std::string> seen;
  for (const char *text : slist) seen.push_back(text);
  EXPECT_EQ(seen, (std::vector<std::string>{"y", "z", "last"}));

  // Borrowed lists walk the same way.
  std::vector<std::string> borrowed;
  for (Word *word : yarvo::items<Word>(list.get())) borrowed.push_back(word->text);
  EXPECT_EQ(borrowed, (std::vector<std::string>{"c", "a"}));
}

TEST(Ranges, ArraysYieldTheirElementsAndEmptyOnesNothing) {
  struct Point {
    int x, y;
  };
  yarvo::Array<Point> points;
  EXPECT_EQ(points.begin(), points.end());  // no storage yet
  // The x values go from 1, 3 to 0, 1, 3 after the prepend, and inserting at index 2 puts 9 before
  // the 3.
  points.append({1, 2}).append({3, 4}).prepend({0, 0}).insert(2, {9, 9});
  std::vector<int> xs;
  for (const Point &point : points) xs.push_back(point.x);
  EXPECT_EQ(xs, (std::vector<int>{0, 1, 9, 3}));
  EXPECT_EQ(points.get()->element_size, sizeof(Point));

  yarvo::PtrArray<const char> names;
  EXPECT_EQ(names.begin(), names.end());
  names.add("x").add("y").add("z");
  EXPECT_STREQ(names.remove_index(0), "x");
  std::vector<std::string> seen;
  for (const char *name : names) seen.push_back(name);
  EXPECT_EQ(seen, (std::vector<std::string>{"y", "z"}));

  yarvo::ByteArray bytes;
  bytes.append("abc", 3).prepend(">", 1);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), ">abc");

  // The two adjacent commas yield an empty piece, so the range has to end at the null pointer and
  // not at the first empty text.
  yarvo::Strv pieces(y_strsplit("a,,b", ",", 0));
  std::vector<std::string> split(pieces.begin(), pieces.end());
  EXPECT_EQ(split, (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(yarvo::Strv().size(), 0u);
}

TEST(Ranges, HashTableEntriesAreThoseItsWalkVisits) {
  static const char *const kKeys[] = {"one", "two", "three", "four", "five",
                                      "six", "seven", "eight", "nine", "ten",
                                      "eleven", "twelve"};
  std::vector<Word> words;
  // The size is read before the push, so counts run from 0 for one to 11 for twelve. The table
  // stores pointers into this vector, so it is filled only after the last push, when the elements
  // no longer move.
  for (const char *key : kKeys) words.push_back({key, static_cast<int>(words.size())});
  yarvo::HashTable<const char, Word> table(y_str_hash, y_str_equal);
  for (Word &word : words) table.insert(word.text, &word);
  EXPECT_EQ(table.size(), 12u);

  // The oracle: the C walk itself, in its own order.
  std::vector<std::pair<const void *, const void *>> walked;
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
  EXPECT_EQ(ranged, walked);

  EXPECT_EQ(table.lookup("seven"), &words[6]);
  EXPECT_EQ(table.find("nine").value, &words[8]);
  EXPECT_EQ(table.find("absent").key, nullptr);
  EXPECT_FALSE(table.contains("absent"));

  // Removal by a typed predicate that returns bool.
  const unsigned int removed = table.foreach_remove(
      [](const char *, Word *word) { return word->count % 2 == 1; });
  EXPECT_EQ(removed, 6u);
  for (auto [key, value] : table.entries()) EXPECT_EQ(value->count % 2, 0) << key;

  yarvo::HashTable<> empty;
  EXPECT_TRUE(empty.entries().empty());
}

TEST(Ranges, TreeEntriesComeInKeyOrderAndTraversalStopsOnTrue) {
  Word words[] = {{"m", 5}, {"c", 2}, {"x", 9}, {"a", 1}};
  // The comparison looks at the count and not at the text, so the order is a 1, c 2, m 5, x 9.
  yarvo::Tree<Word, const char> tree(yarvo::c_callback<YCompareFunc, &by_count>);
  for (Word &word : words) tree.insert(&word, word.text);
  std::string order;
  for (auto [word, text] : tree.entries()) order += text;
  EXPECT_EQ(order, "acmx");

  std::string until_m;
  // Returning true ends the walk. The text is appended before the return, so m is still included
  // and x is not reached.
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
  const yarvo::Callback<YLogFunc> handler = yarvo::bind<YLogFunc>(record);
  const unsigned int id =
      y_log_set_handler("cpp", Y_LOG_LEVEL_WARNING, handler.func, handler.data);
  y_log("cpp", Y_LOG_LEVEL_WARNING, "%d left", 3);
  // The handler refers to record and messages, both locals, so it is removed before they go.
  y_log_remove_handler("cpp", id);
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
  int *live;
  int *calls;
  explicit Probe(int *live_count, int *call_count) : live(live_count), calls(call_count) {
    ++*live;
  }
  // Declaring a copy constructor suppresses the implicit move constructor, so a move also lands
  // here and is counted; each constructor adds one and the destructor takes one off.
  Probe(const Probe &other) : live(other.live), calls(other.calls) { ++*live; }
  ~Probe() { --*live; }
  void operator()() const { ++*calls; }
};

TEST(Callbacks, OwnedCallableLivesUntilItsDestroyNotification) {
  int live = 0, calls = 0;
  YHookList hooks;
  y_hook_list_init(&hooks, sizeof(YHook));
  {
    // The original dies with this block, so the count of 1 afterwards can only be the copy made by
    // bind_owned, which must not depend on it.
    const Probe probe(&live, &calls);
    const yarvo::OwnedCallback<YHookFunc> owned = yarvo::bind_owned<YHookFunc>(probe);
    YHook *hook = y_hook_alloc(&hooks);
    hook->func = reinterpret_cast<void *>(owned.func);
    hook->data = owned.data;
    hook->destroy = owned.notify;
    y_hook_prepend(&hooks, hook);
  }
  EXPECT_EQ(live, 1);  // the copy the hook owns
  y_hook_list_invoke(&hooks, FALSE);
  y_hook_list_invoke(&hooks, FALSE);
  EXPECT_EQ(calls, 2);
  y_hook_list_clear(&hooks);
  EXPECT_EQ(live, 0);
}

TEST(Callbacks, DeleteNotifyReleasesKeyedData) {
  // A class local to a function cannot use its automatic variables, so the counter is static.
  static int destroyed = 0;
  struct Payload {
    ~Payload() { ++destroyed; }
  };
  YData *datalist;
  y_datalist_init(&datalist);
  const YQuark key = y_quark_from_string("payload");
  y_datalist_id_set_data_full(&datalist, key, new Payload,
                              yarvo::delete_notify<Payload>);
  // Setting the same key again runs the first payload's notification at once, and clearing the
  // list runs the second's.
  y_datalist_id_set_data_full(&datalist, key, new Payload,
                              yarvo::delete_notify<Payload>);
  EXPECT_EQ(destroyed, 1);  // the replaced one
  y_datalist_clear(&datalist);
  EXPECT_EQ(destroyed, 2);
}

}  // namespace

namespace {

TEST(Handles, ChannelHandleDropsItsReferenceWithoutClosing) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  {
    yarvo::IOChannel writer(y_io_channel_unix_new(fds[1]));
    yarvo::IOChannel reader(y_io_channel_unix_new(fds[0]));
    unsigned int written = 0, read = 0;
    char buffer[4] = {};
    EXPECT_EQ(y_io_channel_write(writer.get(), "abc", 3, &written),
              Y_IO_ERROR_NONE);
    EXPECT_EQ(y_io_channel_read(reader.get(), buffer, 3, &read), Y_IO_ERROR_NONE);
    EXPECT_EQ(std::string(buffer, read), "abc");
    yarvo::Timer timer(y_timer_new());
    EXPECT_GE(y_timer_elapsed(timer.get(), nullptr), 0.0);
  }
  // Freeing a descriptor channel does not close its descriptor.
  EXPECT_NE(fcntl(fds[0], F_GETFD), -1);
  // F_GETFD fails with -1 on a closed descriptor, so any other result shows that the descriptor is
  // still open and that closing it is left to the test.
  EXPECT_NE(fcntl(fds[1], F_GETFD), -1);
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
