# The C++ layer wraps modules too; the tests open the core library itself
# as a module.
target_link_libraries(${target} PRIVATE ymodule)
target_compile_definitions(${target} PRIVATE
  YTEST_CORE_LIBRARY="$<TARGET_FILE:yarvo12>")
