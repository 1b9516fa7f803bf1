# The stress tests carry the folder's label, "stress". The module stress
# test loads the plug-ins that the module tests build.
target_link_libraries(${target} PRIVATE ymodule ${CMAKE_DL_LIBS})
add_dependencies(${target} module_test_plugin_plain module_test_plugin_counting
                 module_test_plugin_refusing)
target_compile_definitions(${target} PRIVATE
  YTEST_PLUGIN_DIR="${CMAKE_CURRENT_BINARY_DIR}/module-plugins")
