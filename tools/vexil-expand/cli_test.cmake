# Runs vexil-expand the way a user would and checks exit status and output.
#   cmake -DTOOL=path/to/vexil-expand -DWORK=dir -P cli_test.cmake
file(MAKE_DIRECTORY ${WORK})

function(expect_run name want_rc want_out want_err)
  execute_process(COMMAND ${TOOL} ${ARGN}
                  INPUT_FILE ${WORK}/${name}.rs
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc STREQUAL want_rc)
    message(SEND_ERROR "${name}: exit ${rc}, wanted ${want_rc}\n${out}${err}")
  elseif(NOT out MATCHES "${want_out}")
    message(SEND_ERROR "${name}: output does not match `${want_out}`:\n${out}")
  elseif(NOT err MATCHES "${want_err}")
    message(SEND_ERROR "${name}: stderr does not match `${want_err}`:\n${err}")
  endif()
endfunction()

file(WRITE ${WORK}/ok.rs "a, b")
file(WRITE ${WORK}/bad.rs "a, (b")
file(WRITE ${WORK}/err.rs "a,,b")
file(WRITE ${WORK}/empty.rs "")

expect_run(ok 0 "maybe_done\\(a\\)" "^$" join)
expect_run(ok 0 "^Group Brace call\n  Ident let call\n" "^$" --tokens join_internal)
expect_run(ok 0 "Ident a 0\\.\\.1" "^$" try_join --tokens)
# A compile error is an expansion like any other.
expect_run(err 0 "compile_error" "^$" join)
expect_run(bad 2 "^$" "byte 3 \\(line 1, column 4\\): unclosed delimiter" join)
expect_run(empty 2 "^$" "unknown macro" no_such_macro)
expect_run(empty 2 "^$" "usage:")
expect_run(empty 2 "^$" "--args is only for the test attribute" join --args x)
expect_run(empty 2 "^$" "cannot open" join ${WORK}/missing.rs)
