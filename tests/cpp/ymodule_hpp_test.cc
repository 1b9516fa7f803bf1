// The module library's C++ layer: an owned opening and typed symbols.
#include "module/ymodule.hpp"

#include "tests/support/ytest.hh"

namespace {

TEST(ModuleHandle, ClosesItsOpeningAndFindsTypedSymbols) {
  YModule *core = y_module_open(YTEST_CORE_LIBRARY, 0);
  ASSERT_NE(core, nullptr) << y_module_error();
  {
    yarvo::Module again(y_module_open(YTEST_CORE_LIBRARY, 0));
    EXPECT_EQ(again.get(), core);
    // Opening the same library twice gives the same record and raises its count, so the handle and
    // core each own one opening.
    EXPECT_EQ(core->ref_count, 2u);
    using Duplicate = char *(*)(const char *);
    Duplicate duplicate = yarvo::module_symbol<Duplicate>(again.get(), "y_strdup");
    ASSERT_NE(duplicate, nullptr);
    yarvo::Text copy(duplicate("found"));
    EXPECT_EQ(copy.view(), "found");
    EXPECT_EQ(yarvo::module_symbol<Duplicate>(again.get(), "no_such_symbol"),
              nullptr);
    EXPECT_NE(y_module_error(), nullptr);
  }
  // Leaving the block closed the handle's opening and only that one; the last close below
  // therefore still has an opening to give back.
  EXPECT_EQ(core->ref_count, 1u);
  EXPECT_TRUE(y_module_close(core));
}

}  // namespace
