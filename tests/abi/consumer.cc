// Uses the library the way a C++ application does, through the C++ layer.
#include <yarvo.hpp>
#include <ymodule.hpp>
#include <ythread.h>

#include <string_view>

int main() {
  y_thread_support_init();
  yarvo::Text text(
      y_strconcat("consumer", " ", "ok", static_cast<char *>(nullptr)));
  yarvo::HashTable<const char, const char> table(y_str_hash, y_str_equal);
  table.insert("greeting", text.c_str());
  bool ok = text.view() == "consumer ok";
  for (auto [key, value] : table.entries())
    ok = ok && std::string_view(key) == "greeting" && value == text.c_str();
  // The module library opens the program itself as "main".
  yarvo::Module self(y_module_open(nullptr, 0));
  ok = ok && y_module_supported() && self &&
       std::string_view(y_module_name(self.get())) == "main" &&
       y_module_close(self.release());
  if (ok) y_print("%s\n", text.c_str());
  return ok ? 0 : 1;
}
