# The engine's C++ standard, taken from the one line that states it, so that
# CMake and build.rs cannot drift apart.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../build_plan.rs VEXIL_STANDARD_LINE
     REGEX "^pub const CXX_STANDARD: u32 = [0-9]+;")
string(REGEX MATCH "= ([0-9]+)" VEXIL_STANDARD_MATCH "${VEXIL_STANDARD_LINE}")
set(VEXIL_CXX_STANDARD "${CMAKE_MATCH_1}")
if(NOT VEXIL_CXX_STANDARD)
  message(FATAL_ERROR "cannot read CXX_STANDARD from build_plan.rs")
endif()
set(CMAKE_CXX_STANDARD ${VEXIL_CXX_STANDARD})
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)

# Warnings are errors where we choose (the presets and CI), not for everyone
# who builds with a compiler newer than ours.
option(VEXIL_WERROR "Treat compiler warnings as errors" OFF)
if(MSVC)
  add_compile_options(/W3)
  if(VEXIL_WERROR)
    add_compile_options(/WX)
  endif()
else()
  add_compile_options(-Wall -Wextra)
  if(VEXIL_WERROR)
    add_compile_options(-Werror)
  endif()
endif()
