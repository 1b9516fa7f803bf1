/*
 * Exercises the growable YString buffers and the YStringChunk string stores through their public
 * calls and their visible fields. The growth tests pin down how the allocated size follows the
 * length. The edit and check tests run tables of lambdas, with a fresh string for each row, and
 * compare the resulting text, return value and log entries with the row's expectations. The chunk
 * tests look at block sizes and at pointer identity to tell a shared copy from a new one. A
 * LogRecorder has to exist before the call whose messages it is to catch, and strings and chunks
 * are freed by the test that made them.
 */
#include <dlfcn.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/yarvo.h"
#include "tests/support/ytest.hh"

namespace {

// Builds the copy from len and not from the terminator, so a wrong length or an embedded NUL shows
// up in a comparison instead of being cut off.
std::string text_of(const YString *string) {
  return std::string(string->text, static_cast<size_t>(string->len));
}

// ---- growth -------------------------------------------------------------

TEST(StringGrowth, AllocIsThePowerOfTwoAboveTheText) {
  // A NULL initial text gives an empty string with the smallest buffer, 4 bytes. Five characters
  // and the NUL need 6 bytes, which rounds up to 8.
  YString *string = y_string_new(nullptr);
  EXPECT_EQ(string->len, 0);
  EXPECT_EQ(string->alloc, 4);
  EXPECT_STREQ(string->text, "");
  y_string_append(string, "abcde");
  EXPECT_EQ(string->alloc, 8);
  y_string_append(string, "fgh");  // len 8 needs 9 bytes
  EXPECT_EQ(string->alloc, 16);
  EXPECT_STREQ(string->text, "abcdefgh");
  y_string_free(string, TRUE);

  // The requested size leaves out the NUL, so the buffer is the power of two that holds dfl_size +
  // 1, and at least 4. A request for 3 needs 4 bytes and gets 4; a request for 4 needs 5 and gets
  // 8.
  const struct {
    unsigned int dfl_size;
    int alloc;
  } kSized[] = {{0, 4}, {3, 4}, {4, 8}, {7, 8}, {8, 16}, {1000, 1024}};
  for (const auto &c : kSized) {
    YString *sized = y_string_sized_new(c.dfl_size);
    EXPECT_EQ(sized->alloc, c.alloc) << c.dfl_size;
    EXPECT_EQ(sized->len, 0);
    EXPECT_EQ(sized->text[0], '\0');
    y_string_free(sized, TRUE);
  }
}

// Checks the invariant len < alloc after each single-byte append, which is what leaves a place for
// the terminator. At the end 5000 bytes and the NUL need 5001, so the buffer has doubled up to
// 8192.
TEST(StringGrowth, ByteAppendsKeepRoomForTheNul) {
  YString *string = y_string_new(nullptr);
  std::string oracle;
  for (int i = 0; i < 5000; ++i) {
    const char c = static_cast<char>('a' + i % 26);
    y_string_append_c(string, c);
    oracle += c;
    ASSERT_LT(string->len, string->alloc);
    // A power of two has a single bit set, so clearing its lowest set bit this way leaves zero.
    ASSERT_EQ(string->alloc & (string->alloc - 1), 0);
  }
  EXPECT_EQ(text_of(string), oracle);
  EXPECT_EQ(string->text[string->len], '\0');
  EXPECT_EQ(string->alloc, 8192);
  y_string_free(string, TRUE);
}

// The header's inline append and the exported function, byte by byte
// through many doublings, leave the same buffers.
TEST(StringGrowth, InlineAppendMatchesTheFunctionAcrossGrowth) {
  YString *fast = y_string_new(nullptr);
  YString *exported = y_string_new(nullptr);
  for (int i = 0; i < 70000; ++i) {
    // Since 7 is odd, the bytes run through all 256 values, NUL included: i = 73 gives 512, which
    // is 0 as a char. The buffers are therefore compared with memcmp, over len + 1 bytes to take
    // in the terminator.
    const char c = static_cast<char>(i * 7 + 1);
    ASSERT_EQ(y_string_append_c(fast, c), fast);
    // The parentheses around the name keep a function-like macro from expanding, so this call goes
    // to the function itself while the line above uses whatever the header supplies.
    ASSERT_EQ((y_string_append_c)(exported, c), exported);
    ASSERT_EQ(fast->len, exported->len);
    ASSERT_EQ(fast->alloc, exported->alloc) << "after " << fast->len;
    ASSERT_EQ(std::memcmp(fast->text, exported->text,
                          static_cast<size_t>(fast->len) + 1),
              0);
  }
  // 70000 bytes and the NUL no longer fit in 65536, hence one more doubling.
  EXPECT_EQ(fast->alloc, 131072);
  y_string_free(fast, TRUE);
  y_string_free(exported, TRUE);

  // Each argument is evaluated once, whichever way the append goes.
  YString *buffers[] = {y_string_new(nullptr)};
  int evaluations = 0;
  const auto once = [&evaluations](int value) {
    ++evaluations;
    return value;
  };
  // Ten appends start from a 4-byte buffer and outgrow it at the fourth and again at the eighth
  // byte, so both the plain store and the growing path are taken. Two arguments for each append
  // make 20 evaluations in total.
  for (int i = 0; i < 10; ++i)
    y_string_append_c(buffers[once(0)], static_cast<char>(once('a' + i)));
  EXPECT_EQ(evaluations, 20);
  EXPECT_EQ(text_of(buffers[0]), "abcdefghij");
  y_string_free(buffers[0], TRUE);

  // A NULL buffer is reported by the library, file and line alike.
  ytest::LogRecorder log;
  EXPECT_EQ(y_string_append_c(nullptr, 'x'), nullptr);
  // Copied out before the recorder is cleared, because the second call logs into the same recorder
  // and its messages are compared with these.
  const std::vector<std::string> from_inline = log.messages();
  log.clear();
  EXPECT_EQ((y_string_append_c)(nullptr, 'x'), nullptr);
  EXPECT_EQ(log.messages(), from_inline);
  EXPECT_TRUE(ytest::OneCheckFailed(log, "ystring", "y_string_append_c",
                                    "string != NULL"));
}

// Taking the address gives the library's function, whatever the header
// inlines.
TEST(StringGrowth, AppendByteAddressIsTheLibrarys) {
  // Without a following parenthesis a function-like macro does not expand, so this takes the
  // address of a real function. It must equal the one the dynamic linker finds by name; a separate
  // copy in this program would differ.
  EXPECT_EQ(reinterpret_cast<void *>(&y_string_append_c),
            dlsym(RTLD_DEFAULT, "y_string_append_c"));
}

// 0x80000000 bytes plus the NUL exceed 2^31, so rounding up gives 2^32 = 4294967296, the figure in
// the expected message. The call aborts, so EXPECT_DEATH runs it in a child process and matches
// what the child writes to standard error.
TEST(StringGrowthDeathTest, SizesBeyondAnIntFailAsAllocation) {
  EXPECT_DEATH(
      y_string_sized_new(0x80000000u),
      ytest::ending("could not reallocate 4294967296 bytes\naborting...\n"));
}

// ---- edits --------------------------------------------------------------

struct EditCase {
  const char *name;
  // Receives the row's own string and edits it in place. The pointer that the string calls return
  // is dropped here; the checks table covers return values.
  std::function<void(YString *)> edit;
  // Compared by content with the bytes up to len, so a result that itself contains a NUL cannot be
  // expressed here.
  const char *result;
};

// Rows start from "hello world", whose length is 11, so position 11 is the end and still a valid
// place to insert or to erase nothing. Truncating beyond the length leaves the text as it is, and
// inserting an empty value is a valid edit that logs nothing.
TEST(StringEdits, ChangeTheTextAsDocumented) {
  const EditCase kCases[] = {
      {"append", [](YString *s) { y_string_append(s, "xy"); }, "hello worldxy"},
      {"append_c", [](YString *s) { y_string_append_c(s, '!'); },
       "hello world!"},
      {"prepend", [](YString *s) { y_string_prepend(s, ">> "); },
       ">> hello world"},
      {"prepend_c", [](YString *s) { y_string_prepend_c(s, '#'); },
       "#hello world"},
      {"insert at 0", [](YString *s) { y_string_insert(s, 0, "A"); },
       "Ahello world"},
      {"insert inside", [](YString *s) { y_string_insert(s, 5, ","); },
       "hello, world"},
      {"insert at len", [](YString *s) { y_string_insert(s, 11, "!"); },
       "hello world!"},
      {"insert empty", [](YString *s) { y_string_insert(s, 3, ""); },
       "hello world"},
      {"insert_c inside", [](YString *s) { y_string_insert_c(s, 1, 'E'); },
       "hEello world"},
      {"insert_c at len", [](YString *s) { y_string_insert_c(s, 11, '.'); },
       "hello world."},
      {"erase inside", [](YString *s) { y_string_erase(s, 2, 3); }, "he world"},
      {"erase tail", [](YString *s) { y_string_erase(s, 5, 6); }, "hello"},
      {"erase nothing", [](YString *s) { y_string_erase(s, 4, 0); },
       "hello world"},
      {"erase all", [](YString *s) { y_string_erase(s, 0, 11); }, ""},
      {"erase at end", [](YString *s) { y_string_erase(s, 11, 0); },
       "hello world"},
      {"truncate", [](YString *s) { y_string_truncate(s, 4); }, "hell"},
      {"truncate to 0", [](YString *s) { y_string_truncate(s, 0); }, ""},
      {"truncate beyond", [](YString *s) { y_string_truncate(s, 1000); },
       "hello world"},
      {"assign", [](YString *s) { y_string_assign(s, "new"); }, "new"},
      {"up", [](YString *s) { y_string_up(s); }, "HELLO WORLD"},
      {"down",
       [](YString *s) {
         // The starting text has no capitals, so it is replaced first. The byte 0xC9 lies outside
         // ASCII and has to come through the lowering unchanged.
         y_string_assign(s, "MiXeD 42 \xC9");
         y_string_down(s);
       },
       "mixed 42 \xC9"},
      {"sprintf", [](YString *s) { y_string_sprintf(s, "%d-%s", 42, "x"); },
       "42-x"},
      {"sprintfa", [](YString *s) { y_string_sprintfa(s, "[%03d]", 7); },
       "hello world[007]"},
  };
  for (const EditCase &c : kCases) {
    ytest::LogRecorder log;
    YString *string = y_string_new("hello world");
    // Taken before the edit, so that shortening edits such as erase and truncate can be shown to
    // keep the capacity.
    const int alloc = string->alloc;
    c.edit(string);
    EXPECT_EQ(text_of(string), c.result) << c.name;
    EXPECT_EQ(string->text[string->len], '\0') << c.name;
    EXPECT_GT(string->alloc, string->len) << c.name;
    EXPECT_GE(string->alloc, alloc) << c.name << ": the buffer never shrinks";
    EXPECT_TRUE(log.entries().empty()) << c.name;
    y_string_free(string, TRUE);
  }
}

// Passes pointers into the string's own buffer as values. In "insert tail" the value
// "23456789abcde" straddles position 4: its "23" stays in place while the remaining 11 bytes move
// up by 13 to open the gap. The result is "0123", the value as it was before the move, then
// "456789abcde". A plain copy from the old address would read moved or released bytes.
TEST(StringEdits, ValuesFromTheBufferItselfSurviveItsGrowth) {
  // Each edit lengthens a buffer that is as full as it gets (15 bytes in
  // 16), so the buffer grows and may move; shifting moves the value too.
  const EditCase kCases[] = {
      {"append self", [](YString *s) { y_string_append(s, s->text); },
       "0123456789abcde0123456789abcde"},
      {"append tail", [](YString *s) { y_string_append(s, s->text + 10); },
       "0123456789abcdeabcde"},
      {"prepend tail", [](YString *s) { y_string_prepend(s, s->text + 12); },
       "cde0123456789abcde"},
      {"insert tail", [](YString *s) { y_string_insert(s, 4, s->text + 2); },
       "012323456789abcde456789abcde"},
      {"assign tail", [](YString *s) { y_string_assign(s, s->text + 13); },
       "de"},
      {"assign self", [](YString *s) { y_string_assign(s, s->text); },
       "0123456789abcde"},
      {"sprintf self", [](YString *s) { y_string_sprintf(s, "<%s>", s->text); },
       "<0123456789abcde>"},
      {"sprintfa self",
       [](YString *s) { y_string_sprintfa(s, "%.3s", s->text); },
       "0123456789abcde012"},
  };
  for (const EditCase &c : kCases) {
    YString *string = y_string_new("0123456789abcde");
    // Stops the test if the buffer is not full at the start: with spare room the lengthening edits
    // might not reallocate, and the cases would prove nothing about growth.
    ASSERT_EQ(string->alloc, 16);
    c.edit(string);
    EXPECT_EQ(text_of(string), c.result) << c.name;
    y_string_free(string, TRUE);
  }
}

TEST(StringEdits, FreeWithoutTheSegmentHandsOverTheText) {
  YString *string = y_string_new("kept");
  y_string_append(string, " text");
  // Read after the append, which takes the text to 10 bytes with its NUL and can move it, and
  // before the free, after which the YString can no longer be used.
  char *text = string->text;
  y_string_free(string, FALSE);
  EXPECT_STREQ(text, "kept text");
  // Freeing with FALSE releases the YString but not its characters, so the caller now owns them
  // and returns them with y_free.
  y_free(text);
}

TEST(StringEdits, TruncateToZeroKeepsTheBuffer) {
  YString *string = y_string_new("a text of some length");
  const int alloc = string->alloc;
  y_string_truncate(string, 0);
  EXPECT_EQ(string->len, 0);
  // Asks for equality, where the edit table accepts a larger buffer: emptying a string must
  // neither release nor replace its capacity, so it can be refilled without allocating.
  EXPECT_EQ(string->alloc, alloc);
  EXPECT_STREQ(string->text, "");
  y_string_free(string, TRUE);
}

// ---- argument checks ----------------------------------------------------

struct CheckCase {
  const char *function;
  // Matched against the text of the condition in the log entry, so rewording a check in the
  // library means changing its row here.
  const char *expression;
  // Gets a valid "hello" string. Rows that test a NULL string ignore it and pass nullptr
  // themselves, yet the string is still checked for being untouched.
  std::function<YString *(YString *)> call;
  bool returns_string;  // else NULL
};

// Refused calls log one failed check and hand back the string they were given, which is NULL when
// the string itself was the bad argument. Positions are judged against the length 5 of "hello": 6
// is the first one refused, and erasing 4 bytes from position 2 would end at 6.
TEST(StringChecks, RefuseAndLeaveTheTextAlone) {
  const CheckCase kCases[] = {
      {"y_string_truncate", "string != NULL",
       [](YString *) { return y_string_truncate(nullptr, 0); }, false},
      {"y_string_append", "string != NULL",
       [](YString *) { return y_string_append(nullptr, "x"); }, false},
      {"y_string_append", "val != NULL",
       [](YString *s) { return y_string_append(s, nullptr); }, true},
      {"y_string_append_c", "string != NULL",
       [](YString *) { return y_string_append_c(nullptr, 'x'); }, false},
      {"y_string_prepend", "string != NULL",
       [](YString *) { return y_string_prepend(nullptr, "x"); }, false},
      {"y_string_prepend", "val != NULL",
       [](YString *s) { return y_string_prepend(s, nullptr); }, true},
      {"y_string_prepend_c", "string != NULL",
       [](YString *) { return y_string_prepend_c(nullptr, 'x'); }, false},
      {"y_string_insert", "string != NULL",
       [](YString *) { return y_string_insert(nullptr, 0, "x"); }, false},
      {"y_string_insert", "val != NULL",
       [](YString *s) { return y_string_insert(s, 0, nullptr); }, true},
      {"y_string_insert", "pos >= 0",
       [](YString *s) { return y_string_insert(s, -1, "x"); }, true},
      {"y_string_insert", "pos <= string->len",
       [](YString *s) { return y_string_insert(s, 6, "x"); }, true},
      {"y_string_insert_c", "string != NULL",
       [](YString *) { return y_string_insert_c(nullptr, 0, 'x'); }, false},
      {"y_string_insert_c", "pos >= 0",
       [](YString *s) { return y_string_insert_c(s, -3, 'x'); }, true},
      {"y_string_insert_c", "pos <= string->len",
       [](YString *s) { return y_string_insert_c(s, 6, 'x'); }, true},
      {"y_string_erase", "string != NULL",
       [](YString *) { return y_string_erase(nullptr, 0, 0); }, false},
      {"y_string_erase", "len >= 0",
       [](YString *s) { return y_string_erase(s, 0, -1); }, true},
      {"y_string_erase", "pos >= 0",
       [](YString *s) { return y_string_erase(s, -1, 1); }, true},
      {"y_string_erase", "pos <= string->len",
       [](YString *s) { return y_string_erase(s, 6, 0); }, true},
      {"y_string_erase", "pos + len <= string->len",
       [](YString *s) { return y_string_erase(s, 2, 4); }, true},
      // pos + len would wrap to a negative int and pass a naive check.
      {"y_string_erase", "pos + len <= string->len",
       [](YString *s) { return y_string_erase(s, 2, 0x7FFFFFFF); }, true},
      {"y_string_down", "string != NULL",
       [](YString *) { return y_string_down(nullptr); }, false},
      {"y_string_up", "string != NULL",
       [](YString *) { return y_string_up(nullptr); }, false},
  };
  for (const CheckCase &c : kCases) {
    YString *string = y_string_new("hello");
    const char *text = string->text;
    ytest::LogRecorder log;
    YString *result = c.call(string);
    EXPECT_TRUE(ytest::OneCheckFailed(log, "ystring", c.function, c.expression))
        << c.function << " " << c.expression;
    EXPECT_EQ(result, c.returns_string ? string : nullptr) << c.function;
    EXPECT_EQ(text_of(string), "hello") << c.function;
    // Compares addresses, not contents: a refused call must not reallocate the buffer either.
    EXPECT_EQ(string->text, text);
    y_string_free(string, TRUE);
  }
  ytest::LogRecorder log;
  y_string_free(nullptr, TRUE);
  EXPECT_TRUE(
      ytest::OneCheckFailed(log, "ystring", "y_string_free", "string != NULL"));
}

// ---- string chunks ------------------------------------------------------

TEST(StringChunk, MinimumBlockIsThePowerOfTwoNotBelowTheSize) {
  // Sizes round up to a power of two with no extra byte for a NUL, so 16 stays 16 and 3 becomes 4.
  // Zero and negative sizes give 1.
  const struct {
    int size;
    int min_block_size;
  } kCases[] = {{-5, 1}, {0, 1},   {1, 1},      {2, 2},
                {3, 4},  {16, 16}, {1000, 1024}};
  for (const auto &c : kCases) {
    YStringChunk *chunk = y_string_chunk_new(c.size);
    EXPECT_EQ(chunk->min_block_size, c.min_block_size) << c.size;
    EXPECT_EQ(chunk->block_size, c.min_block_size);
    // A new chunk has no block but counts as full, with block_used equal to block_size, so the
    // first insertion has to allocate one.
    EXPECT_EQ(chunk->block_used, c.min_block_size);
    EXPECT_EQ(chunk->blocks, nullptr);
    EXPECT_EQ(chunk->constant_table, nullptr);
    y_string_chunk_free(chunk);
  }
}

TEST(StringChunk, BlocksFillExactlyAndLongStringsGetTheirOwnSize) {
  YStringChunk *chunk = y_string_chunk_new(16);
  char *a = y_string_chunk_insert(chunk, "1234567");  // 8 bytes
  char *b = y_string_chunk_insert(chunk, "abcdefg");  // fills the block
  // Strings are packed with no padding: 7 characters and the NUL take 8 bytes, and the next string
  // starts right behind them. Two of these fill the 16 bytes exactly, without opening a second
  // block.
  EXPECT_EQ(b, a + 8);
  EXPECT_EQ(chunk->block_used, 16);
  EXPECT_EQ(chunk->block_size, 16);
  EXPECT_EQ(chunk->blocks->data, a);
  EXPECT_EQ(chunk->blocks->next, nullptr);

  // The full block has no room for these 2 bytes, so a new one goes to the head of the list and
  // block_used starts again from it.
  char *c = y_string_chunk_insert(chunk, "x");
  EXPECT_EQ(chunk->blocks->data, c);
  EXPECT_NE(chunk->blocks->next, nullptr);
  EXPECT_EQ(chunk->block_used, 2);

  // Neither the 14 bytes left nor an empty 16-byte block can hold 21 bytes, so this string gets a
  // block of the next power of two, 32.
  char *d = y_string_chunk_insert(chunk, "a string of twenty..");  // 21 bytes
  EXPECT_EQ(chunk->block_size, 32);
  EXPECT_EQ(chunk->block_used, 21);
  EXPECT_EQ(chunk->blocks->data, d);

  // Adding blocks must not move earlier strings, since callers keep the returned pointers. They
  // are read before the chunk is freed because they point into its blocks.
  EXPECT_STREQ(a, "1234567");
  EXPECT_STREQ(b, "abcdefg");
  EXPECT_STREQ(c, "x");
  EXPECT_STREQ(d, "a string of twenty..");
  y_string_chunk_free(chunk);
}

TEST(StringChunk, ConstantInsertionSharesOneCopyPerText) {
  YStringChunk *chunk = y_string_chunk_new(64);
  // A writable array, so that changing it after the insertion shows whether the chunk kept its own
  // copy or the caller's pointer.
  char text[] = "shared";
  char *first = y_string_chunk_insert_const(chunk, text);
  EXPECT_NE(first, text);
  text[0] = 'S';
  EXPECT_STREQ(first, "shared");
  // The lookup goes by content: this literal has another address than the array but finds the same
  // copy, while "Shared" differs in one letter and gets its own.
  EXPECT_EQ(y_string_chunk_insert_const(chunk, "shared"), first);
  EXPECT_NE(y_string_chunk_insert_const(chunk, "Shared"), first);

  // Plain insertion copies every time and is not seen by the table.
  char *plain = y_string_chunk_insert(chunk, "plain");
  EXPECT_NE(y_string_chunk_insert(chunk, "plain"), plain);
  // Two plain copies of this text are already in the chunk, but the table knows neither, so the
  // first constant insertion makes a third copy and later ones return it.
  char *constant = y_string_chunk_insert_const(chunk, "plain");
  EXPECT_NE(constant, plain);
  EXPECT_EQ(y_string_chunk_insert_const(chunk, "plain"), constant);
  y_string_chunk_free(chunk);
}

TEST(StringChunk, ChecksRefuseNullArguments) {
  const struct {
    const char *function;
    const char *expression;
    // Returns nothing, because y_string_chunk_free has no pointer to compare; the insertion rows
    // check for NULL inside the lambda.
    std::function<void(YStringChunk *)> call;
  } kCases[] = {
      {"y_string_chunk_free", "chunk != NULL",
       [](YStringChunk *) { y_string_chunk_free(nullptr); }},
      {"y_string_chunk_insert", "chunk != NULL",
       [](YStringChunk *) {
         EXPECT_EQ(y_string_chunk_insert(nullptr, "x"), nullptr);
       }},
      {"y_string_chunk_insert", "string != NULL",
       [](YStringChunk *c) {
         EXPECT_EQ(y_string_chunk_insert(c, nullptr), nullptr);
       }},
      {"y_string_chunk_insert_const", "chunk != NULL",
       [](YStringChunk *) {
         EXPECT_EQ(y_string_chunk_insert_const(nullptr, "x"), nullptr);
       }},
      {"y_string_chunk_insert_const", "string != NULL",
       [](YStringChunk *c) {
         EXPECT_EQ(y_string_chunk_insert_const(c, nullptr), nullptr);
       }},
  };
  // One chunk serves all rows, so the check after the loop covers them together: had a refused
  // insertion allocated, blocks would no longer be NULL.
  YStringChunk *chunk = y_string_chunk_new(8);
  for (const auto &c : kCases) {
    // A new recorder for each row keeps the previous row's message out of the count of one.
    ytest::LogRecorder log;
    c.call(chunk);
    EXPECT_TRUE(
        ytest::OneCheckFailed(log, "ystring", c.function, c.expression));
  }
  EXPECT_EQ(chunk->blocks, nullptr);
  y_string_chunk_free(chunk);
}

}  // namespace
