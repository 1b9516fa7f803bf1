/* A word-frequency counter: reads a text from a file (or standard input),
 * counts its words regardless of case, leaves out the most common English
 * words, and prints the most frequent ones with a bar each.
 *
 * The scanner splits the text: words are its identifiers (letters, with
 * apostrophes inside), and the common words are symbols of its table, so
 * they come back as symbol tokens and are skipped. A hash table counts the
 * words, a sorted list ranks them, and a string buffer builds the report.
 *
 *   wordfreq [-n COUNT] [FILE]     COUNT words are shown (default 10)
 */
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <yarvo.h>

#define LETTERS "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"

/* Words and nothing else: no comments, no quoted strings (quoted words
 * count too), no fractions (with them a "." would start a number and take
 * the next character along); every other character is a token of its own,
 * ignored. */
static const YScannerSettings word_settings = {
  .skip_chars = " \t\r\n",
  .identifier_first_chars = LETTERS,
  .identifier_nth_chars = LETTERS "'",
  .comment_pair = NULL,
  .read_identifiers = 1,
  .read_one_char_identifiers = 1,
  .identifiers_as_symbols = 1,
  .char_as_token = 1,
};

static const char *const common_words[] = {
  "a", "am", "an", "and", "are", "as", "at", "be", "but", "by", "did",
  "do", "for", "from", "has", "have", "i", "in", "is", "it", "its", "it's",
  "me", "no", "not", "of", "on", "or", "so", "that", "the", "their", "them",
  "then", "there", "they", "this", "to", "was", "were", "what", "when",
  "which", "who", "will", "with", "you", NULL
};

typedef struct {
  char *word;
  unsigned int count;
} WordCount;

typedef struct {
  unsigned int words;
  unsigned int common;
} Totals;

/* Counts every word of the scanner's input in counts. */
static void count_words(YScanner *scanner, YHashTable *counts, Totals *totals) {
  YTokenKind token;
  while ((token = y_scanner_get_next_token(scanner)) != Y_TOKEN_EOF) {
    char *word;
    size_t length;
    WordCount *entry;

    if (token == Y_TOKEN_SYMBOL) {
      totals->common++;
      continue;
    }
    if (token != Y_TOKEN_IDENTIFIER) continue;
    word = y_strdup(y_scanner_cur_value(scanner).as_text);
    /* A closing quote is not part of the word. */
    length = strlen(word);
    while (length > 0 && word[length - 1] == '\'') word[--length] = '\0';
    y_strdown(word);
    totals->words++;
    entry = y_hash_table_lookup(counts, word);
    if (entry != NULL) {
      entry->count++;
      y_free(word);
    } else {
      entry = y_malloc(sizeof *entry);
      entry->word = word;
      entry->count = 1;
      y_hash_table_insert(counts, word, entry);
    }
  }
}

static void collect(void *key, void *value, void *user_data) {
  YList **ranking = user_data;
  (void)key;
  *ranking = y_list_prepend(*ranking, value);
}

/* The most frequent first; equal counts in alphabetical order. */
static int by_frequency(const void *a, const void *b) {
  const WordCount *left = a;
  const WordCount *right = b;
  if (left->count != right->count) return left->count > right->count ? -1 : 1;
  return strcmp(left->word, right->word);
}

static void free_entry(void *key, void *value, void *user_data) {
  WordCount *entry = value;
  (void)key;
  (void)user_data;
  y_free(entry->word);
  y_free(entry);
}

static void report(const char *name, const Totals *totals, YList *ranking,
                   unsigned int shown) {
  YString *text = y_string_new(NULL);
  YList *node;
  unsigned int i;
  int width = 0;

  y_string_sprintfa(text, "%s: %u words, %u different, %u common words left out\n",
                    name, totals->words, y_list_length(ranking), totals->common);
  for (node = ranking, i = 0; node != NULL && i < shown; node = node->next, i++) {
    int length = (int)strlen(((WordCount *)node->data)->word);
    if (length > width) width = length;
  }
  for (node = ranking, i = 0; node != NULL && i < shown; node = node->next, i++) {
    const WordCount *entry = node->data;
    char *bar = y_strnfill(entry->count, '#');
    y_string_sprintfa(text, "%5u  %-*s  %s\n", entry->count, width, entry->word, bar);
    y_free(bar);
  }
  y_print("%s", text->text);
  y_string_free(text, TRUE);
}

static int usage(void) {
  y_printerr("usage: wordfreq [-n COUNT] [FILE]\n");
  return 2;
}

int main(int argc, char **argv) {
  unsigned int shown = 10;
  const char *name = "<stdin>";
  int fd = 0;
  int arg = 1;
  const char *const *common;
  YScanner *scanner;
  YHashTable *counts;
  YList *ranking = NULL;
  Totals totals = {0, 0};

  if (arg + 1 < argc && strcmp(argv[arg], "-n") == 0) {
    char *end;
    unsigned long value = strtoul(argv[arg + 1], &end, 10);
    if (*argv[arg + 1] == '\0' || *end != '\0' || value > 100000) return usage();
    shown = (unsigned int)value;
    arg += 2;
  }
  if (argc - arg > 1) return usage();
  if (arg < argc) {
    name = argv[arg];
    fd = open(name, O_RDONLY);
    if (fd < 0) {
      y_printerr("wordfreq: cannot open %s: %s\n", name, y_strerror(errno));
      return 1;
    }
  }

  scanner = y_scanner_new(&word_settings);
  scanner->input_name = name;
  for (common = common_words; *common != NULL; common++)
    y_scanner_scope_add_symbol(scanner, 0, *common, (void *)*common);
  y_scanner_input_file(scanner, fd);

  counts = y_hash_table_new(y_str_hash, y_str_equal);
  count_words(scanner, counts, &totals);
  y_hash_table_foreach(counts, collect, &ranking);
  ranking = y_list_sort(ranking, by_frequency);
  report(y_basename(name), &totals, ranking, shown);

  y_list_free(ranking);
  y_hash_table_foreach(counts, free_entry, NULL);
  y_hash_table_destroy(counts);
  y_scanner_destroy(scanner);
  if (fd != 0) close(fd);
  return 0;
}
