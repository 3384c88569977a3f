//! vexil-expand's output pasted in place of the invocations compiles and
//! behaves as the macros do: every expansion stands in its wrapper's scope.
//!
//! The tool comes from the CMake build: `VEXIL_EXPAND` names it (the test
//! command sets it, so there it must exist); otherwise the `dev` preset's
//! build is used when there is one.

use std::env;
use std::fs;
use std::io::Write;
use std::path::{Path, PathBuf};
use std::process::{Command, Stdio};

use vexil_e2e::compile_fail::{runs_as_test, rustc_knows_edition};

fn tool() -> Option<PathBuf> {
    if let Some(path) = env::var_os("VEXIL_EXPAND") {
        let path = PathBuf::from(path);
        assert!(path.exists(), "VEXIL_EXPAND names {}, which does not exist", path.display());
        return Some(path);
    }
    let dev = Path::new(env!("CARGO_MANIFEST_DIR")).join("../../build/dev/vexil-expand");
    dev.exists().then(|| dev)
}

// The tool, or None for a test that skips. The harness captures what
// `eprintln!` prints and shows a test that returns early as `ok`; the
// standard error stream itself is not captured, so the skip written there
// stays in the run's output.
fn tool_or_skip(test: &str) -> Option<PathBuf> {
    let found = tool();
    if found.is_none() {
        let why = "no vexil-expand (build the dev preset, or set VEXIL_EXPAND)";
        let _ = writeln!(std::io::stderr(), "test {} ... skipped: {}", test, why);
    }
    found
}

// Pasted code is read at the edition of the crate it lands in, while a
// macro's tokens keep the edition of the crate that wrote them. Of the
// printed expansions only `stream_select!`'s breaks on 2024, where `ref mut`
// under an implicit borrow is refused; with that statement in its 2024 form
// the file must compile and run, so that no other fault hides behind it.
const BREAKS_ON_2024: &str = "let Self(ref mut __0, ref mut __1) = self.get_mut();";
const ITS_2024_FORM: &str = "let Self(__0, __1) = self.get_mut();";

#[test]
fn expanded_file_compiles_and_runs() {
    let test = "expanded_file_compiles_and_runs";
    let tool = match tool_or_skip(test) {
        Some(t) => t,
        None => return,
    };
    let fixture = Path::new(env!("CARGO_MANIFEST_DIR")).join("fixtures/expand_in_place.rs");
    let source = fs::read_to_string(&fixture).expect("read the fixture");
    let out = Command::new(&tool).arg("--file").arg(&fixture).output().expect("run vexil-expand");
    let stderr = String::from_utf8_lossy(&out.stderr);
    assert!(out.status.success() && stderr.is_empty(), "vexil-expand failed: {}", stderr);
    let expanded = String::from_utf8(out.stdout).expect("UTF-8 output");
    // Only the macro_rules! body keeps an invocation.
    assert_eq!(expanded.matches("vexil::join!").count(), 1, "{}", expanded);
    assert_eq!(expanded.matches(BREAKS_ON_2024).count(), 1, "{}", expanded);
    let mut wrong = Vec::new();
    for edition in ["2018", "2021", "2024"] {
        if !rustc_knows_edition(edition) {
            let why = format!("this rustc has no edition {}", edition);
            let _ = writeln!(std::io::stderr(), "test {} on edition {} ... skipped: {}", test, edition, why);
            continue;
        }
        let name = |what: &str| format!("{}_{}", what, edition);
        let mut check = |what: &str, result: Result<(), String>| {
            if let Err(e) = result {
                wrong.push(format!("edition {}, {}: {}", edition, what, e));
            }
        };
        check("through the macros", runs_as_test(&name("through_macros"), edition, &source));
        let pasted = runs_as_test(&name("pasted"), edition, &expanded);
        if edition != "2024" {
            check("pasted", pasted);
            continue;
        }
        match pasted {
            Ok(()) => check("pasted", Err(format!("compiles, but `{}` should not", BREAKS_ON_2024))),
            Err(e) if !e.contains(BREAKS_ON_2024) => check("pasted", Err(e)),
            Err(_) => {
                let mended = expanded.replace(BREAKS_ON_2024, ITS_2024_FORM);
                check("pasted and mended", runs_as_test(&name("mended"), edition, &mended));
            }
        }
    }
    assert!(wrong.is_empty(), "{}\n--- the expanded file:\n{}", wrong.join("\n"), expanded);
}

// What a wrapper of `vexil`'s adds around an expansion (its allows) must
// also stand around the printed one, or pasted code warns where the macro
// does not.
#[test]
fn printed_scope_keeps_the_wrappers_allows() {
    let tool = match tool_or_skip("printed_scope_keeps_the_wrappers_allows") {
        Some(t) => t,
        None => return,
    };
    let lib = Path::new(env!("CARGO_MANIFEST_DIR")).join("../../support/vexil/src/lib.rs");
    let lib = fs::read_to_string(lib).expect("read vexil's source");
    let mut checked = 0;
    for name in ["join", "try_join", "select", "select_biased", "stream_select"] {
        let head = format!("macro_rules! {} {{", name);
        let start = lib.find(&head).unwrap_or_else(|| panic!("vexil has no `{}` wrapper", name));
        let body = &lib[start..start + lib[start..].find("\n}\n").expect("the wrapper's end")];
        let mut child = Command::new(&tool)
            .arg(name)
            .stdin(Stdio::piped())
            .stdout(Stdio::piped())
            .spawn()
            .expect("run vexil-expand");
        child.stdin.take().expect("its input").write_all(b"a, b").expect("write its input");
        let out = child.wait_with_output().expect("its output");
        let printed = String::from_utf8(out.stdout).expect("UTF-8 output");
        for allow in body.lines().map(str::trim).filter(|l| l.starts_with("#[allow(")) {
            assert!(printed.contains(allow), "`{}` printed without its wrapper's {}:\n{}", name, allow, printed);
            checked += 1;
        }
    }
    assert!(checked > 0, "no allow found in vexil's wrappers: has their layout changed?");
}
