# The kinds of target that the project is made of.

# marvane_add_layer(<name> DIRS <folder>... [LINKS <target>...])
#
# One layer of the library: the sources that lie directly in the folders, on top of the layers it links. Layers are
# object libraries, since the linker would drop from an archive the class factories that register themselves at load
# time. Linking <name> brings its objects and those of every layer below it.
function(marvane_add_layer name)
  cmake_parse_arguments(arg "" "" "DIRS;LINKS" ${ARGN})
  list(TRANSFORM arg_DIRS APPEND /*.cpp)
  file(GLOB sources CONFIGURE_DEPENDS ${arg_DIRS})
  add_library(${name} INTERFACE)
  target_link_libraries(${name} INTERFACE marvane_common ${arg_LINKS})
  if(sources)
    add_library(${name}_objects OBJECT ${sources})
    target_link_libraries(${name}_objects PRIVATE marvane_common ${arg_LINKS})
    target_link_libraries(${name} INTERFACE $<TARGET_OBJECTS:${name}_objects>)
  endif()
endfunction()

# marvane_add_shared_library(<name> EXPORTS <version script> [SOURCES <file>...] [LINKS <target>...])
#
# A library that a host loads, installed beside its siblings. It exports only what its version script lists, and stays
# mapped after dlclose, because its threads may outlive the host's last use of it.
function(marvane_add_shared_library name)
  cmake_parse_arguments(arg "" "EXPORTS" "SOURCES;LINKS" ${ARGN})
  cmake_path(ABSOLUTE_PATH arg_EXPORTS)
  add_library(${name} SHARED ${arg_SOURCES})
  target_link_libraries(${name} PUBLIC marvane_headers PRIVATE ${arg_LINKS})
  target_link_options(${name} PRIVATE LINKER:--version-script=${arg_EXPORTS} LINKER:--gc-sections LINKER:-z,nodelete)
  if(NOT MARVANE_SANITIZE)
    target_link_options(${name} PRIVATE LINKER:--no-undefined)
  endif()
  set_target_properties(${name} PROPERTIES
    VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR} LINK_DEPENDS ${arg_EXPORTS} INSTALL_RPATH $ORIGIN)
  install(TARGETS ${name} EXPORT Marvane)
endfunction()

# marvane_add_tests(<name> DIRS <folder>... LINKS <target>...)
#
# The test program <name>_tests, from the sources that lie directly in the folders. CTest runs each test in a process
# of its own, so a test may change process-wide state.
function(marvane_add_tests name)
  cmake_parse_arguments(arg "" "" "DIRS;LINKS" ${ARGN})
  list(TRANSFORM arg_DIRS APPEND /*.cpp)
  file(GLOB sources CONFIGURE_DEPENDS ${arg_DIRS})
  if(sources)
    add_executable(${name}_tests ${sources})
    target_link_libraries(${name}_tests PRIVATE test_support GTest::gmock_main ${arg_LINKS})
    gtest_discover_tests(${name}_tests TEST_PREFIX ${name}. DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         NO_PRETTY_VALUES PROPERTIES TIMEOUT 120)
  endif()
endfunction()

# marvane_add_fuzzer(<name> SOURCES <file>... LINKS <target>...)
#
# The libFuzzer program fuzz_<name>. Its seeds lie in fuzz/corpus/<name>.
function(marvane_add_fuzzer name)
  cmake_parse_arguments(arg "" "" "SOURCES;LINKS" ${ARGN})
  add_executable(fuzz_${name} ${arg_SOURCES})
  target_include_directories(fuzz_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(fuzz_${name} PRIVATE marvane_common ${arg_LINKS})
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
endfunction()
