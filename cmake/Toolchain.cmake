# Language level, warnings and sanitizers, the same for every target of the project.

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)

find_package(Threads REQUIRED)
find_package(Boost 1.74 REQUIRED)

add_compile_options(-Wall -Wextra -ffunction-sections -fdata-sections)
if(CMAKE_CXX_COMPILER_ID STREQUAL GNU AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # g++ 12 sees impossible overlaps inside std::string's own assignments.
  add_compile_options(-Wno-restrict)
endif()
if(MARVANE_WERROR)
  add_compile_options(-Werror)
endif()

if(MARVANE_SANITIZE)
  add_compile_options(-fsanitize=${MARVANE_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${MARVANE_SANITIZE})
  # An interface is a table of slots that may come from another module or another language. It carries no type
  # information that both sides share, which is all that the vptr check looks at.
  add_compile_options(-fno-sanitize=vptr)
endif()
if(MARVANE_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
