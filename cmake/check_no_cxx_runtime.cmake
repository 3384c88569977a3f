# Fails when the engine's object needs a symbol that is not in
# engine_undefined_symbols.txt, and names it. The engine lives on the C
# library alone (and the hook each host defines): a new name is a new
# dependency every user would link, such as the C++ runtime's operator new,
# exception ABI, guarded statics or RTTI.
#
# The list holds every host's names, one a line, undecorated (Apple's and
# 32-bit Windows' leading underscore dropped), so that other tools can read
# it: besides the C library's, the compilers' own stack-protector and /GS
# cookies, 32-bit GCC's 64-bit division helpers and i386's GOT base.
execute_process(COMMAND ${NM} -u ${OBJECT} OUTPUT_VARIABLE undefined RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} -u ${OBJECT} failed: ${status}")
endif()
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/engine_undefined_symbols.txt allowed)
string(REGEX MATCHALL "[^\n]+" lines "${undefined}")
set(unexpected "")
set(seen "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^[ \t]*U[ \t]+" "" symbol "${line}")
  # One underscore only (REGEX REPLACE "^_" would take them all).
  if(STRIP_UNDERSCORE AND symbol MATCHES "^_")
    string(SUBSTRING "${symbol}" 1 -1 symbol)
  endif()
  list(FIND allowed "${symbol}" at)
  if(at EQUAL -1)
    list(APPEND unexpected "${symbol}")
  else()
    list(APPEND seen "${symbol}")
  endif()
endforeach()
if(unexpected)
  list(JOIN unexpected "\n  " shown)
  message(FATAL_ERROR "the engine needs symbols not in engine_undefined_symbols.txt:\n  ${shown}")
endif()
list(JOIN seen " " shown)
message(STATUS "undefined, all allowed: ${shown}")
