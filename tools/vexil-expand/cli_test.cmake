# Runs vexil-expand the way a user would and checks exit status and output.
#   cmake -DTOOL=path/to/vexil-expand -DWORK=dir [-DEMULATOR=prog|arg...] -P cli_test.cmake
file(MAKE_DIRECTORY ${WORK})
# The emulator of a cross build runs the tool; its words come `|`-separated.
string(REPLACE "|" ";" EMULATOR "${EMULATOR}")
set(TOOL ${EMULATOR} ${TOOL})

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

# A public macro's source stands in its wrapper's scope line, so that it
# compiles pasted in place; the registered name shows the engine's own trees.
set(scope "{\n  use ::vexil::__private as __vexil_crate;\n  {\n    let mut _fut0 = __vexil_crate::future::maybe_done\\(a\\);\n")
expect_run(ok 0 "^${scope}" "^$" join)
expect_run(ok 0 "^{\n  use ::my_tasks::__private as __vexil_crate;\n" "^$" --crate my_tasks join)
expect_run(ok 0 "^{\n  let mut _fut0 = __vexil_crate::future::maybe_done\\(a\\);\n" "^$" join_internal)
expect_run(ok 0 "^Group Brace call\n  Ident let call\n" "^$" --tokens join_internal)
expect_run(ok 0 "Ident a 0\\.\\.1" "^$" try_join --tokens)
# A compile error is an expansion like any other.
expect_run(err 0 "compile_error" "^$" join)
expect_run(bad 2 "^$" "byte 3 \\(line 1, column 4\\): unclosed delimiter" join)
expect_run(empty 2 "^$" "unknown macro" no_such_macro)
expect_run(empty 2 "^$" "usage:")
expect_run(empty 2 "^$" "--args is only for the test attribute" join --args x)
expect_run(empty 2 "^$" "cannot open" join ${WORK}/missing.rs)
expect_run(empty 2 "^$" "--crate needs a crate name" --crate "a::b" join)
expect_run(empty 2 "^$" "--crate is for printed source" --crate x --tokens join)

# An error at a lifetime covers the whole lifetime, as in the compiler.
file(WRITE ${WORK}/lifetime.rs "a 'b")
expect_run(lifetime 0 "Ident compile_error 2\\.\\.4\n" "^$" --tokens join)

# Bytes, names and arguments as they are on every platform: the CR of a CRLF
# on standard input counts in the spans, a non-ASCII argument spans its two
# UTF-8 bytes, and a file is found by its UTF-8 name.
file(WRITE ${WORK}/crlf_in.rs "a,\r\nb")
expect_run(crlf_in 0 "Ident b 4\\.\\.5\n" "^$" --tokens join)
expect_run(empty 0 "\nIdent compile_error args:0\\.\\.2\n" "^$" --tokens test --args "é")
file(WRITE "${WORK}/日本.rs" "a")
expect_run(empty 0 "maybe_done\\(a\\)" "^$" join "${WORK}/日本.rs")

# --file: a source file with its invocations expanded in place.

# Runs the tool on a file; `out`, `err` and `rc` come back in the caller.
function(run_file)
  execute_process(COMMAND ${TOOL} ${ARGN} RESULT_VARIABLE r OUTPUT_VARIABLE o ERROR_VARIABLE e)
  set(rc "${r}" PARENT_SCOPE)
  set(out "${o}" PARENT_SCOPE)
  set(err "${e}" PARENT_SCOPE)
endfunction()

function(fail what)
  message(SEND_ERROR "${what}\n--- output:\n${out}\n--- stderr:\n${err}")
endfunction()

function(expect_count what regex want)
  string(REGEX MATCHALL "${regex}" found "${out}")
  list(LENGTH found n)
  if(NOT n EQUAL want)
    fail("${what}: `${regex}` found ${n} times, wanted ${want}")
  endif()
endfunction()

# The 1-based line of the first `needle` in `text`.
function(line_of var text needle)
  string(FIND "${text}" "${needle}" at)
  string(SUBSTRING "${text}" 0 ${at} before)
  string(REGEX MATCHALL "\n" lfs "${before}")
  list(LENGTH lfs n)
  math(EXPR n "${n} + 1")
  set(${var} ${n} PARENT_SCOPE)
endfunction()

# A file as a user writes it. What lies between the invocations must come
# back byte for byte: a comment and a string that only mention the macros, a
# macro_rules! body (its tokens are not final), odd spacing.
set(head [==[// join!(x) in a comment.
macro_rules! both {
    ($a:expr, $b:expr) => { vexil::join!($a,   $b) };
}

async fn run() -> u32 {
    let s = "select! { x = f => x }";
    let (a, b) =   ]==])
set(join_call [==[vexil::join!(one(),   two())]==])
set(mid [==[;
    let r = ]==])
# The inner join! is carried into the select!'s expansion and expanded there.
set(select_call [==[::vexil::select! {
        x = f => join!(x, y).0,
        complete => 0,
    }]==])
set(mid2 [==[;
    a + b + r
}

]==])
# The doc comment ahead of the attribute belongs to the item.
set(test_call [==[/// Runs.
#[vexil_test::test]
#[should_panic]
async fn works() {
    let (v,) = join!(async { 1 });
    let m = stream_select!(s1, s2);
}]==])
set(tail [==[

fn untouched() { other::join(1) }
]==])
set(fixture "${head}${join_call}${mid}${select_call}${mid2}${test_call}${tail}")
file(WRITE ${WORK}/calls.rs "${fixture}")

run_file(--file ${WORK}/calls.rs)
string(LENGTH "${out}" out_len)
string(LENGTH "${head}" head_len)
string(LENGTH "${tail}" tail_len)
string(FIND "${out}" "${head}" head_at)
string(FIND "${out}" "${tail}" tail_at REVERSE)
math(EXPR middle_len "${out_len} - ${head_len} - ${tail_len}")
math(EXPR tail_want "${out_len} - ${tail_len}")
if(NOT rc EQUAL 0)
  fail("calls.rs: exit ${rc}")
elseif(NOT head_at EQUAL 0 OR NOT tail_at EQUAL tail_want OR middle_len LESS 0)
  fail("calls.rs: the text before the first and after the last invocation changed")
else()
  string(SUBSTRING "${out}" ${head_len} ${middle_len} middle)
  string(FIND "${middle}" "${mid}" mid_at)
  string(FIND "${middle}" "${mid2}" mid2_at)
  if(mid_at EQUAL -1 OR mid2_at LESS mid_at)
    fail("calls.rs: the text between the invocations changed")
  endif()
  string(REPLACE "use ::vexil::__private as __vexil_crate;" "" unscoped "${middle}")
  foreach(left "join!" "select!" "stream_select!" "vexil_test::test" "vexil::")
    string(FIND "${unscoped}" "${left}" at)
    if(NOT at EQUAL -1)
      fail("calls.rs: `${left}` is left unexpanded")
    endif()
  endforeach()
endif()
# Two operands of the outer join!, two of the nested one, one in the test.
expect_count(calls.rs "maybe_done\\(" 5)
expect_count(calls.rs "maybe_done\\(x\\)" 1)
expect_count(calls.rs "StreamSelect\\(Some\\(s1\\), Some\\(s2\\)\\)" 1)
# The attribute's own output is the compiler's test attribute, not expanded again.
expect_count(calls.rs "#\\[::core::prelude::v1::test\\]\n#\\[doc = \" Runs.\"\\]\n#\\[should_panic\\]\nfn works" 1)
expect_count(calls.rs "block_on\\(async" 1)
expect_count(calls.rs "compile_error" 0)
# Each function-like expansion in its scope, nested ones too (inside the
# test's body, the select!'s arm); the attribute's item names its library
# by an absolute path and needs none.
expect_count(calls.rs "use ::vexil::__private as __vexil_crate;" 5)
expect_count(calls.rs "\n  use ::vexil::__private as __vexil_crate;\n  #\\[" 0)
run_file(--file ${WORK}/calls.rs --crate my_tasks)
expect_count("calls.rs --crate" "use ::my_tasks::__private as __vexil_crate;" 5)
expect_count("calls.rs --crate" "__private as" 5)

# --line: only the expansions that cover the line, as they would be pasted
# over their invocation; the nested join! is covered by its select!.
line_of(inner_line "${fixture}" "join!(x, y)")
run_file(--file ${WORK}/calls.rs --line ${inner_line})
if(NOT rc EQUAL 0 OR NOT out MATCHES "^{\n  use ::vexil::__private as __vexil_crate;\n  {\n    enum __PrivResult" OR
   NOT out MATCHES "\n}\n$")
  fail("--line ${inner_line}: not the select!'s expansion alone")
endif()
expect_count("--line ${inner_line}" "maybe_done\\(" 2)
expect_count("--line ${inner_line}" "macro_rules|untouched|let s = " 0)
line_of(doc_line "${fixture}" "/// Runs.")
run_file(--file=${WORK}/calls.rs --line=${doc_line})
expect_count("--line ${doc_line}" "^#\\[::core::prelude::v1::test\\]\n" 1)
expect_count("--line ${doc_line}" "maybe_done\\(" 1)
expect_count("--line ${doc_line}" "block_on\\(async" 1)
# Two invocations on one line: both, in order, a blank line between.
file(WRITE ${WORK}/two.rs "fn f() {\n    let p = (join!(a), try_join!(b));\n}\n")
run_file(--file ${WORK}/two.rs --line 2)
if(NOT rc EQUAL 0 OR NOT out MATCHES "^{\n  use [^\n]*\n  {\n    let mut _fut0 = [^\n]*maybe_done\\(a\\);\n.*\n}\n\n{\n  use [^\n]*\n  {\n    let mut _fut0 = [^\n]*maybe_done\\(b\\);\n.*\n}\n$")
  fail("two.rs --line 2: wanted both expansions, in order")
endif()

# Only the task library's own test attribute is expanded; another library's,
# with or without arguments, and std's bare `#[test]` are printed as written.
set(others [==[#[test]
fn plain() {}
#[tokio::test]
async fn t1() {}
#[tokio::test(flavor = "multi_thread", worker_threads = 2)]
async fn t2() {}
#[sqlx::test]
async fn t3() {}
#[test_log::test]
async fn t4() {}
#[my_tasks_test::test]
async fn mine() {}
]==])
file(WRITE ${WORK}/others.rs "${others}#[::vexil_test::test]\nasync fn ours() {}\n")
run_file(--file ${WORK}/others.rs)
string(FIND "${out}" "${others}#[::core::prelude::v1::test]\nfn ours() {" at)
if(NOT rc EQUAL 0 OR NOT err STREQUAL "" OR NOT at EQUAL 0)
  fail("others.rs: wanted every attribute but vexil_test's as written")
endif()
run_file(--file ${WORK}/others.rs --test-attr my_tasks_test::test)
expect_count("others.rs --test-attr" "async fn mine|fn plain|fn t1|fn t2|fn t3|fn t4" 5)
expect_count("others.rs --test-attr" "#\\[::vexil_test::test\\]\nasync fn ours" 1)
expect_count("others.rs --test-attr" "::core::prelude::v1::test\\]\nfn mine" 1)
foreach(bad "a::" "std::test" "::core::prelude::v1::test" "a b::test" "")
  expect_run(empty 2 "^$" "--test-attr needs an attribute's path" --test-attr "${bad}" --file ${WORK}/others.rs)
endforeach()
expect_run(empty 2 "^$" "--test-attr is only for --file" --test-attr a::test join)

# Each compile error also goes to standard error where rustc would show it,
# the column in characters (the `é` is two bytes); one at the call site is
# shown at its invocation. The exit status stays 0: errors are expansions.
file(WRITE ${WORK}/errs.rs "fn f() {\n    let é = join!(a,,b);\n    let y = (join!(c), select! { x });\n}\n")
run_file(--file ${WORK}/errs.rs)
if(NOT rc EQUAL 0 OR NOT err STREQUAL "${WORK}/errs.rs:2:21: error: expected an expression\n${WORK}/errs.rs:3:24: error: expected `=`\n")
  fail("errs.rs: wanted one error line for each compile error")
endif()
expect_count(errs.rs "compile_error" 2)
run_file(--file ${WORK}/errs.rs --line 3)
if(NOT rc EQUAL 0 OR NOT err STREQUAL "${WORK}/errs.rs:3:24: error: expected `=`\n")
  fail("errs.rs --line 3: wanted the error of that line alone")
endif()
line_of(rules_line "${fixture}" "vexil::join!($a")
run_file(--file ${WORK}/calls.rs --line ${rules_line})
if(NOT rc EQUAL 2 OR NOT err MATCHES "calls.rs: no invocation of the macros covers line ${rules_line}\n$")
  fail("--line ${rules_line}: wanted exit 2 for a line with no invocation")
endif()

# CRLF: unchanged text keeps its CRs, the expansion ends its lines the same
# way, and spans are offsets into the file as it is on disk. CMake drops CRs
# from what it reads as text, so this compares bytes in hex.
function(hex_of var text)
  file(WRITE ${WORK}/hex.tmp "${text}")
  file(READ ${WORK}/hex.tmp hex HEX)
  set(${var} "${hex}" PARENT_SCOPE)
endfunction()

function(expect_bytes what hex piece where)
  hex_of(want "${piece}")
  string(FIND "${hex}" "${want}" at)
  string(LENGTH "${hex}" len)
  string(LENGTH "${want}" want_len)
  math(EXPR at_end "${len} - ${want_len}")
  math(EXPR odd "${at} % 2")
  if((where STREQUAL "start" AND NOT at EQUAL 0) OR (where STREQUAL "end" AND NOT at EQUAL at_end)
     OR at EQUAL -1 OR odd)
    message(SEND_ERROR "${what}: the output does not hold at its ${where}:\n${piece}")
  endif()
endfunction()

file(WRITE ${WORK}/crlf.rs "fn f() {\r\n    let x = join!(a,\r\n b);\r\n    let s = \"p\r\nq\";\r\n}\r\n")
execute_process(COMMAND ${TOOL} --tokens --file ${WORK}/crlf.rs RESULT_VARIABLE rc
                OUTPUT_FILE ${WORK}/crlf.out)
file(READ ${WORK}/crlf.out crlf_hex HEX)
if(NOT rc EQUAL 0)
  message(SEND_ERROR "crlf.rs: exit ${rc}")
endif()
expect_bytes(crlf.rs "${crlf_hex}" "fn f() {\r\n    let x = Group Brace call\r\n      Ident let call\r\n" start)
expect_bytes(crlf.rs "${crlf_hex}" "\r\n        Ident a 28..29\r\n" middle)
expect_bytes(crlf.rs "${crlf_hex}" "\r\n        Ident b 33..34\r\n" middle)
expect_bytes(crlf.rs "${crlf_hex}" ";\r\n    let s = \"p\r\nq\";\r\n}\r\n" end)

# Nesting stops at a limit with a clear message instead of running away.
foreach(depth 128 129)
  string(REPEAT "join!(" ${depth} open)
  string(REPEAT ")" ${depth} close)
  file(WRITE ${WORK}/deep${depth}.rs "fn f() {\n    ${open}x${close}\n}\n")
endforeach()
run_file(--file ${WORK}/deep128.rs)
if(NOT rc EQUAL 0)
  fail("deep128.rs: exit ${rc}")
endif()
run_file(--file ${WORK}/deep129.rs)
if(NOT rc EQUAL 2 OR NOT err MATCHES "deep129.rs: byte [0-9]+ \\(line 2, column [0-9]+\\): invocations nest deeper than 128 levels\n$")
  fail("deep129.rs: wanted exit 2 at the nesting limit")
endif()

file(WRITE ${WORK}/unlexed.rs "fn f() {\n    join!(a\n}\n")
expect_run(unlexed 2 "^$" "unlexed.rs: byte 21 \\(line 3, column 1\\): mismatched closing delimiter" --file ${WORK}/unlexed.rs)
expect_run(empty 2 "^$" "--line is only for --file" join --line 3)
expect_run(empty 2 "^$" "--line needs a line number, 1 or more" --file ${WORK}/calls.rs --line 0)
expect_run(empty 2 "^$" "--file takes no MACRO or FILE" join --file ${WORK}/calls.rs)
expect_run(empty 2 "^$" "cannot open" --file ${WORK}/missing.rs)
