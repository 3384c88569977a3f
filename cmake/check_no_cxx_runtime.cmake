# Fails when the engine's object needs the C++ runtime: operator new, the
# exception ABI, guarded or destructed statics, RTTI. The engine lives on the
# C library alone (malloc, memcpy, ...).
execute_process(COMMAND ${NM} -u ${OBJECT} OUTPUT_VARIABLE undefined RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} -u ${OBJECT} failed: ${status}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${undefined}")
set(runtime_symbols "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^[ \t]*U[ \t]+" "" symbol "${line}")
  # Apple prefixes every symbol with one more underscore.
  if(symbol MATCHES "^_?(_Z|__cxa_|__gxx_|_Unwind_|__dynamic_cast)")
    list(APPEND runtime_symbols "${symbol}")
  endif()
endforeach()
if(runtime_symbols)
  list(JOIN runtime_symbols "\n  " shown)
  message(FATAL_ERROR "the engine needs the C++ runtime for:\n  ${shown}")
endif()
list(LENGTH lines count)
message(STATUS "${count} undefined symbols, none of the C++ runtime")
