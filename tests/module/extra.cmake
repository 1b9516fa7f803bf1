# Plug-ins that the module tests load: shared objects named with ".dll", in
# a directory of their own that the tests learn through YTEST_PLUGIN_DIR.
# They are written in strict C99, so they also show that the header is.
# The delegating plug-in runs the check a test stores in the check-hook
# library, which the test program links too.
set(plugin_sources ${CMAKE_CURRENT_SOURCE_DIR}/module/plugins)
add_library(module_test_check_hook SHARED ${plugin_sources}/check_hook.c)
set_target_properties(module_test_check_hook PROPERTIES C_EXTENSIONS OFF)
target_compile_options(module_test_check_hook PRIVATE -pedantic)
yarvo_use_settings(module_test_check_hook)
target_link_libraries(module_test_check_hook PUBLIC ymodule)

set(plugin_dir ${CMAKE_CURRENT_BINARY_DIR}/module-plugins)
foreach(plugin plain refusing counting delegating)
  set(plugin_target module_test_plugin_${plugin})
  add_library(${plugin_target} MODULE ${plugin_sources}/${plugin}.c)
  yarvo_use_settings(${plugin_target})
  set_target_properties(${plugin_target} PROPERTIES
    PREFIX "" OUTPUT_NAME ${plugin} SUFFIX ".dll"
    C_EXTENSIONS OFF
    LIBRARY_OUTPUT_DIRECTORY ${plugin_dir})
  target_compile_options(${plugin_target} PRIVATE -pedantic)
  target_link_libraries(${plugin_target} PRIVATE ymodule)
  add_dependencies(${target} ${plugin_target})
endforeach()
target_link_libraries(module_test_plugin_delegating PRIVATE
                      module_test_check_hook)
target_link_libraries(${target} PRIVATE ymodule module_test_check_hook
                      ${CMAKE_DL_LIBS})
target_compile_definitions(${target} PRIVATE YTEST_PLUGIN_DIR="${plugin_dir}")
