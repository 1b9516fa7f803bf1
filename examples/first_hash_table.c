#include <stdio.h>
#include <yarvo.h>

int main(void) {
  /* String keys: hashed and compared by their text, not their address. */
  YHashTable *capitals = y_hash_table_new(y_str_hash, y_str_equal);
  char country[16];

  y_hash_table_insert(capitals, "France", "Paris");
  y_hash_table_insert(capitals, "Peru", "Lima");
  y_hash_table_insert(capitals, "Japan", "Kyoto");
  y_hash_table_insert(capitals, "Japan", "Tokyo"); /* replaces the value */

  snprintf(country, sizeof country, "%s", "Japan"); /* a copy elsewhere */
  y_print("%s: %s\n", country, (char *)y_hash_table_lookup(capitals, country));
  y_print("Chile: %s\n",
          y_hash_table_lookup(capitals, "Chile") ? "found" : "absent");
  y_print("%u countries\n", y_hash_table_size(capitals));
  y_hash_table_destroy(capitals);
  return 0;
}
