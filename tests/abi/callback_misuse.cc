// Callers whose callables do not fit the C callback they are turned into.
// Each case is compiled on its own; the compiler must refuse it.
#include <yarvo.hpp>

struct Word {
  int count;
};

int compare_mutable(Word *a, Word *b) { return a->count - b->count; }
int compare_three(const Word *a, const Word *b, const Word *c);

void misuse();

void misuse() {
#if defined(MISUSE_DROPS_CONST)
  // YCompareFunc passes const pointers; a callable may not take them as
  // mutable ones.
  YCompareFunc compare = yarvo::c_callback<YCompareFunc, &compare_mutable>;
  (void)compare;
#elif defined(MISUSE_ARITY)
  YCompareFunc compare = yarvo::c_callback<YCompareFunc, &compare_three>;
  (void)compare;
#elif defined(MISUSE_NO_USER_DATA)
  // A compare function has no user data to carry a callable.
  auto compare = [](const Word *a, const Word *b) { return a->count - b->count; };
  yarvo::Callback<YCompareFunc> cb = yarvo::bind<YCompareFunc>(compare);
  (void)cb;
#elif defined(MISUSE_TEMPORARY)
  // A borrowed callable must outlive the callback: no temporaries.
  yarvo::Callback<YFunc> cb = yarvo::bind<YFunc>([](Word *) {});
  (void)cb;
#elif defined(MISUSE_WRONG_POINTEE)
  // A typed table gives its own key and value types to a walk.
  yarvo::HashTable<const char, Word> table(y_str_hash, y_str_equal);
  table.foreach([](const char *, int *) {});
#else
#error "name a MISUSE_ case"
#endif
}
