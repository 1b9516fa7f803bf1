#include <string.h>
#include <yarvo.h>

/* Prints the words the scanner finds, and what else it sees in brackets. */
static void show_tokens(YScanner *scanner, const char *text) {
  const char *gap = "";
  y_scanner_input_text(scanner, text, strlen(text));
  for (; y_scanner_get_next_token(scanner) != Y_TOKEN_EOF; gap = " ") {
    if (scanner->token == Y_TOKEN_IDENTIFIER)
      y_print("%s%s", gap, scanner->value.as_text);
    else if (scanner->token == Y_TOKEN_STRING)
      y_print("%s[string %s]", gap, scanner->value.as_text);
    else if (scanner->token == Y_TOKEN_INT)
      y_print("%s[number %lu]", gap, scanner->value.as_number);
    else
      y_print("%s[%c]", gap, scanner->token);
  }
  y_print("\n");
}

int main(void) {
  const char *text = "It's Tom's turn, #3 in line.\n";
  YScanner *scanner = y_scanner_new(NULL);

  show_tokens(scanner, text); /* the defaults, made for configuration files */

  /* Settings for prose; a scanner's flags may change between inputs. */
  scanner->settings->comment_pair = NULL;         /* '#' is no comment */
  scanner->settings->read_single_quoted = FALSE;  /* nor is ' a quote */
  scanner->settings->identifier_nth_chars =       /* it's, Tom's */
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ'";
  scanner->settings->read_one_char_identifiers = TRUE;  /* a, I */
  scanner->settings->read_float = FALSE;  /* a full stop starts no number */
  show_tokens(scanner, text);

  y_scanner_destroy(scanner);
  return 0;
}
