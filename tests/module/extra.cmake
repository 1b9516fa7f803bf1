# Plug-ins that the module tests load: shared objects named with ".dll", in
# a directory of their own that the tests learn through YTEST_PLUGIN_DIR.
# They are written in strict C99, so they also show that the header is.
set(plugin_dir ${CMAKE_CURRENT_BINARY_DIR}/module-plugins)
foreach(plugin plain refusing counting)
  set(plugin_target module_test_plugin_${plugin})
  add_library(${plugin_target} MODULE
              ${CMAKE_CURRENT_SOURCE_DIR}/module/plugins/${plugin}.c)
  yarvo_use_settings(${plugin_target})
  set_target_properties(${plugin_target} PROPERTIES
    PREFIX "" OUTPUT_NAME ${plugin} SUFFIX ".dll"
    C_EXTENSIONS OFF
    LIBRARY_OUTPUT_DIRECTORY ${plugin_dir})
  target_compile_options(${plugin_target} PRIVATE -pedantic)
  target_link_libraries(${plugin_target} PRIVATE ymodule)
  add_dependencies(${target} ${plugin_target})
endforeach()
target_link_libraries(${target} PRIVATE ymodule ${CMAKE_DL_LIBS})
target_compile_definitions(${target} PRIVATE YTEST_PLUGIN_DIR="${plugin_dir}")
