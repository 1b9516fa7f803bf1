// Uses the library the way a C++ application does.
#include <yarvo.h>
#include <ythread.h>

#include <memory>
#include <string>

int main() {
  y_thread_support_init();
  std::unique_ptr<char, decltype(&y_free)> text(
      y_strconcat("consumer", " ", "ok", static_cast<char *>(nullptr)), &y_free);
  const bool ok = std::string(text.get()) == "consumer ok";
  if (ok) y_print("%s\n", text.get());
  return ok ? 0 : 1;
}
