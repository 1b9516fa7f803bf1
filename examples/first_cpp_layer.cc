#include <yarvo.hpp>

#include <memory>
#include <string>

int main() {
  // String keys are hashed and compared by their text.
  yarvo::HashTable<const char *, const char> capitals;
  capitals.insert("Peru", "Lima");
  const std::string country = "Peru";
  y_print("%s: %s\n", country.c_str(), capitals.lookup(country.c_str()));

  // A Date is a plain value of 8 bytes.
  yarvo::Date due(31, 1, 2024);
  yarvo::Date next = due;
  next.add_months(1);  // the day is clamped to the month
  char text[32];
  next.format(text, sizeof text, "%d %B %Y");
  y_print("one month after %d January: %s\n", due.day(), text);

  // A timeout owns its callable, move-only ones too, until it returns false.
  yarvo::MainLoop loop(y_main_new(FALSE));
  yarvo::timeout_add(10, [&loop, left = std::make_unique<int>(3)] {
    y_print("%d\n", *left);
    if (--*left > 0) return true;
    y_main_quit(loop.get());
    return false;
  });
  y_main_run(loop.get());
  return 0;
}
