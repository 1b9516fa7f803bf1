/* A date calculator: reads one question per line from a file (or standard
 * input) and answers it.
 *
 *   DATE                          the day's facts
 *   DATE + N UNIT [- N UNIT ...]  arithmetic; UNIT is day, week, month or
 *                                 year (or their plurals)
 *   DATE to DATE                  the days from one to the other
 *
 * Dates are read as a person writes them ("25 December 2001", "12/25/01",
 * "2001-12-25", "20011225"), in the order of the time locale's own date
 * format; this program keeps the "C" locale, which writes month/day/year.
 * Lines that are empty or start with "#" are skipped.
 *
 *   datecalc [FILE]
 */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <yarvo.h>

/* The last day of the calendar, 31 December 65535. */
#define LAST_YEAR 65535u

/* Reads one line without its line feed into line; FALSE at end of input. */
static int read_line(FILE *input, YString *line) {
  int c;
  y_string_truncate(line, 0);
  while ((c = getc(input)) != EOF && c != '\n') y_string_append_c(line, (char)c);
  return c != EOF || line->len > 0;
}

/* Parses text (trimmed of white space) into date; FALSE when it is no date. */
static int parse_date(const char *text, YDate *date) {
  char *trimmed = y_strchomp(y_strchug(y_strdup(text)));
  y_date_set_parse(date, trimmed);
  y_free(trimmed);
  return y_date_valid(date);
}

static void print_date(YDate *date) {
  char name[64];
  unsigned short year = y_date_year(date);
  y_date_strftime(name, sizeof name, "%A %d %B %Y", date);
  y_print("%s, day %u of the year%s, Monday week %u of %u, Sunday week %u of %u\n",
          name, y_date_day_of_year(date),
          y_date_is_leap_year(year) ? " (a leap year)" : "",
          y_date_monday_week_of_year(date), y_date_monday_weeks_in_year(year),
          y_date_sunday_week_of_year(date), y_date_sunday_weeks_in_year(year));
}

/* Months since the start of year 0 of the date's month. */
static unsigned long month_index(YDate *date) {
  return (unsigned long)y_date_year(date) * 12 + (unsigned long)y_date_month(date) - 1;
}

/* Moves date by amount units (subtracting when sign is '-'). Returns NULL
 * on success, or why it cannot: the library leaves results beyond the
 * calendar to its callers, so the range is checked here first. */
static const char *move_date(YDate *date, char sign, unsigned long amount,
                             const char *unit) {
  YDate last;
  unsigned long days_per_unit = 0;

  if (strcmp(unit, "day") == 0 || strcmp(unit, "days") == 0) {
    days_per_unit = 1;
  } else if (strcmp(unit, "week") == 0 || strcmp(unit, "weeks") == 0) {
    days_per_unit = 7;
  }
  if (days_per_unit != 0) {
    unsigned long julian = y_date_julian(date);
    y_date_clear(&last, 1);
    y_date_set_dmy(&last, 31, 12, LAST_YEAR);
    if (sign == '+' ? amount > (y_date_julian(&last) - julian) / days_per_unit
                    : amount > (julian - 1) / days_per_unit)
      return "beyond the calendar";
    if (sign == '+')
      y_date_add_days(date, (unsigned int)(amount * days_per_unit));
    else
      y_date_subtract_days(date, (unsigned int)(amount * days_per_unit));
  } else if (strcmp(unit, "month") == 0 || strcmp(unit, "months") == 0) {
    unsigned long index = month_index(date);
    if (sign == '+' ? amount > LAST_YEAR * 12ul + 11 - index : amount > index - 12)
      return "beyond the calendar";
    if (sign == '+')
      y_date_add_months(date, (unsigned int)amount);
    else
      y_date_subtract_months(date, (unsigned int)amount);
  } else if (strcmp(unit, "year") == 0 || strcmp(unit, "years") == 0) {
    unsigned long year = y_date_year(date);
    if (sign == '+' ? amount > LAST_YEAR - year : amount >= year)
      return "beyond the calendar";
    if (sign == '+')
      y_date_add_years(date, (unsigned short)amount);
    else
      y_date_subtract_years(date, (unsigned short)amount);
  } else {
    return "not a unit (day, week, month or year)";
  }
  return NULL;
}

/* Reads a count of units: decimal digits only. */
static int parse_amount(const char *text, unsigned long *amount) {
  char *end;
  if (text[0] < '0' || text[0] > '9') return FALSE;
  *amount = strtoul(text, &end, 10);
  return *end == '\0' && *amount <= 0xffffffffu;
}

/* The first " + " or " - " of text, where the arithmetic starts. */
static const char *find_operation(const char *text) {
  const char *plus = strstr(text, " + ");
  const char *minus = strstr(text, " - ");
  if (plus == NULL) return minus;
  if (minus == NULL) return plus;
  return plus < minus ? plus : minus;
}

static void answer_arithmetic(const char *line, const char *operations) {
  char *date_text = y_strndup(line, (unsigned int)(operations - line));
  char **words = y_strsplit(operations, " ", 0);
  char *parts[3];
  int n_parts = 0;
  int i;
  YDate date;

  if (!parse_date(date_text, &date)) {
    y_print("cannot read a date in \"%s\"\n", date_text);
    goto done;
  }
  /* Walk "sign amount unit" triples; runs of spaces give empty words. */
  for (i = 0; words[i] != NULL; i++) {
    unsigned long amount;
    const char *failure;
    if (words[i][0] == '\0') continue;
    parts[n_parts++] = words[i];
    if (n_parts < 3) continue;
    n_parts = 0;
    if ((strcmp(parts[0], "+") != 0 && strcmp(parts[0], "-") != 0) ||
        !parse_amount(parts[1], &amount)) {
      y_print("cannot read \"%s %s %s\": expected + or -, a count and a unit\n",
              parts[0], parts[1], parts[2]);
      goto done;
    }
    failure = move_date(&date, parts[0][0], amount, parts[2]);
    if (failure != NULL) {
      y_print("%s %s %s: %s\n", parts[0], parts[1], parts[2], failure);
      goto done;
    }
  }
  if (n_parts != 0) {
    y_print("incomplete arithmetic: expected + or -, a count and a unit\n");
    goto done;
  }
  print_date(&date);
done:
  y_strfreev(words);
  y_free(date_text);
}

static void answer_difference(const char *line, const char *to) {
  char *first_text = y_strndup(line, (unsigned int)(to - line));
  YDate first, second;

  if (!parse_date(first_text, &first)) {
    y_print("cannot read a date in \"%s\"\n", first_text);
  } else if (!parse_date(to + 4, &second)) {
    y_print("cannot read a date in \"%s\"\n", to + 4);
  } else {
    long days = (long)y_date_julian(&second) - (long)y_date_julian(&first);
    y_print("%ld day%s\n", days, days == 1 || days == -1 ? "" : "s");
  }
  y_free(first_text);
}

static void answer(const char *line) {
  const char *to = strstr(line, " to ");
  const char *operations = find_operation(line);
  YDate date;

  if (to != NULL) {
    answer_difference(line, to);
  } else if (operations != NULL) {
    answer_arithmetic(line, operations);
  } else if (parse_date(line, &date)) {
    print_date(&date);
  } else {
    y_print("cannot read a date in \"%s\"\n", line);
  }
}

int main(int argc, char **argv) {
  FILE *input = stdin;
  YString *line;

  if (argc > 2) {
    y_printerr("usage: datecalc [FILE]\n");
    return 2;
  }
  if (argc == 2 && (input = fopen(argv[1], "r")) == NULL) {
    y_printerr("datecalc: cannot open %s: %s\n", argv[1], y_strerror(errno));
    return 1;
  }
  line = y_string_new(NULL);
  while (read_line(input, line)) {
    y_string_truncate(line, (unsigned int)strlen(y_strchomp(line->text)));
    if (line->len == 0 || line->text[0] == '#') continue;
    y_print("> %s\n", line->text);
    answer(line->text);
  }
  y_string_free(line, TRUE);
  if (input != stdin) fclose(input);
  return 0;
}
