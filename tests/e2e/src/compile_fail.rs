//! Compile-fail checks without a test framework: each case is a small crate
//! root that rustc compiles against the built `vexil` and `vexil_test` (or
//! the libraries a `Setup` names); the first error must carry the expected
//! message at the expected place.
//!
//! A case marks the expected primary span with `⟦` and `⟧`; the markers are
//! removed before compiling. A message that is an error code (`E0433`)
//! matches the error's code instead, for rustc's own errors, whose wording
//! changes between releases. A span inside a macro's own code is followed
//! back through its expansions to the case's source, as rustc shows it.

use std::env;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::Command;
use std::sync::atomic::{AtomicUsize, Ordering};
use std::sync::{Arc, Mutex};

use crate::jobs::{self, Slot};
use crate::json::{self, Json};

pub struct Case {
    pub name: &'static str,
    pub source: &'static str,
    pub message: &'static str,
}

/// What the cases of one `check_with` are compiled against.
pub struct Setup {
    /// The libraries the cases see, each as an `--extern`.
    pub libraries: &'static [&'static str],
    /// Compiled as a test crate, so that `#[test]` functions are kept.
    pub test: bool,
}

/// `vexil` and `vexil_test`, as a library crate: what `check` uses.
pub const VEXIL: Setup = Setup { libraries: &["vexil", "vexil_test"], test: false };

// Every library a setup may name; all are built once per check.
const LIBRARIES: &[&str] = &["vexil", "vexil_test", "minitask"];

const OPEN: &str = "⟦";
const CLOSE: &str = "⟧";

struct Libraries {
    // Every directory cargo put an artifact in: the uplifted rlibs' and deps/.
    search: Vec<PathBuf>,
    externs: Vec<(String, PathBuf)>,
}

impl Libraries {
    /// rustc (`RUSTC`, else the one on PATH) with these libraries' search
    /// paths and `externs` as `--extern`s.
    fn rustc(&self, externs: &[(String, PathBuf)]) -> Command {
        let mut cmd = rustc();
        for dir in &self.search {
            cmd.arg("-L").arg(format!("dependency={}", dir.display()));
        }
        for (name, path) in externs {
            cmd.arg("--extern").arg(format!("{}={}", name, path.display()));
        }
        cmd
    }

    fn externs_of(&self, names: &[&str]) -> Vec<(String, PathBuf)> {
        self.externs.iter().filter(|(name, _)| names.contains(&name.as_str())).cloned().collect()
    }
}

// `RUSTC`, else the one on PATH: the compiler cargo built the libraries with.
fn rustc() -> Command {
    Command::new(env::var("RUSTC").unwrap_or_else(|_| "rustc".to_string()))
}

/// Whether rustc accepts `--edition edition`: an older one refuses a newer
/// edition outright.
pub fn rustc_knows_edition(edition: &str) -> bool {
    rustc().args(["--edition", edition, "--print", "sysroot"]).output().map_or(false, |out| out.status.success())
}

/// Compiles every case and panics with a report of all that did not fail
/// as expected.
pub fn check(cases: &[Case]) {
    check_with(&VEXIL, cases);
}

/// `check` against the libraries of `setup`.
pub fn check_with(setup: &Setup, cases: &[Case]) {
    let libs = build_libraries();
    // One directory per call: tests of one binary run `check` concurrently,
    // and each removes its directory when it is done.
    static CALLS: AtomicUsize = AtomicUsize::new(0);
    let call = CALLS.fetch_add(1, Ordering::Relaxed);
    let dir = env::temp_dir().join(format!("vexil-compile-fail-{}-{}", std::process::id(), call));
    fs::create_dir_all(&dir).expect("create the scratch directory");
    let failures: Vec<String> = std::thread::scope(|scope| {
        let handles: Vec<_> = cases
            .iter()
            .map(|case| {
                let (libs, dir) = (&libs, &dir);
                scope.spawn(move || run_case(case, setup, libs, dir))
            })
            .collect();
        handles.into_iter().filter_map(|h| h.join().expect("case thread").err()).collect()
    });
    let _ = fs::remove_dir_all(&dir);
    if !failures.is_empty() {
        panic!("{} of {} compile-fail cases went wrong:\n\n{}", failures.len(), cases.len(), failures.join("\n\n"));
    }
}

fn workspace_root() -> PathBuf {
    Path::new(env!("CARGO_MANIFEST_DIR")).join("../..")
}

// Built once per test binary: every later call would be a cargo run that
// finds nothing to do, yet holds every job slot while it looks.
fn build_libraries() -> Arc<Libraries> {
    static BUILT: Mutex<Option<Arc<Libraries>>> = Mutex::new(None);
    let mut built = BUILT.lock().unwrap_or_else(|e| e.into_inner());
    built.get_or_insert_with(|| Arc::new(build_libraries_now())).clone()
}

// Asks cargo for the exact artifacts rather than guessing among stale ones
// in the target directory.
fn build_libraries_now() -> Libraries {
    let cargo = env::var("CARGO").unwrap_or_else(|_| "cargo".to_string());
    let _slots = Slot::take_all();
    let out = Command::new(&cargo)
        .arg("build")
        .arg("--manifest-path")
        .arg(workspace_root().join("Cargo.toml"))
        .args(LIBRARIES.iter().flat_map(|name| ["-p", name]))
        .args(["--message-format=json", "--quiet", "-j"])
        .arg(jobs::limit().to_string())
        .output()
        .unwrap_or_else(|e| panic!("cannot run {}: {}", cargo, e));
    if !out.status.success() {
        panic!("building vexil failed:\n{}", String::from_utf8_lossy(&out.stderr));
    }
    let mut externs = Vec::new();
    let mut search: Vec<PathBuf> = Vec::new();
    for line in String::from_utf8_lossy(&out.stdout).lines() {
        let msg = match json::parse(line) {
            Ok(m) => m,
            Err(_) => continue,
        };
        if msg.get("reason").and_then(Json::str) != Some("compiler-artifact") {
            continue;
        }
        let name = msg.get("target").and_then(|t| t.get("name")).and_then(Json::str).unwrap_or("");
        let files = msg.get("filenames").map(Json::arr).unwrap_or(&[]);
        for f in files.iter().filter_map(Json::str) {
            if let Some(parent) = Path::new(f).parent() {
                if !search.iter().any(|s| s == parent) {
                    search.push(parent.to_path_buf());
                }
            }
        }
        if !LIBRARIES.contains(&name) {
            continue;
        }
        if let Some(rlib) = files.iter().filter_map(Json::str).find(|f| f.ends_with(".rlib")) {
            externs.push((name.to_string(), PathBuf::from(rlib)));
        }
    }
    if externs.len() != LIBRARIES.len() {
        panic!("cargo did not report every one of the libraries {:?}", LIBRARIES);
    }
    Libraries { search, externs }
}

fn strip_markers(source: &str) -> (String, usize, usize) {
    let start = source.find(OPEN).expect("case source has no ⟦ marker");
    let close = source.find(CLOSE).expect("case source has no ⟧ marker");
    let end = close - OPEN.len();
    let text = source.replacen(OPEN, "", 1).replacen(CLOSE, "", 1);
    (text, start, end)
}

fn line_col(text: &str, offset: usize) -> String {
    let before = &text[..offset.min(text.len())];
    let line = before.matches('\n').count() + 1;
    let col = before.rfind('\n').map_or(before.len(), |n| before.len() - n - 1) + 1;
    format!("{}:{}", line, col)
}

struct Reported {
    message: String,
    code: String,
    span: Option<(usize, usize)>,
}

fn run_case(case: &Case, setup: &Setup, libs: &Libraries, dir: &Path) -> Result<(), String> {
    let _slot = Slot::take();
    let (text, start, end) = strip_markers(case.source);
    let file = dir.join(format!("{}.rs", case.name));
    fs::write(&file, &text).expect("write the case source");
    let mut cmd = libs.rustc(&libs.externs_of(setup.libraries));
    cmd.args(if setup.test { ["--test"] } else { ["--crate-type=lib"] });
    cmd.args(["--edition", "2021", "--error-format=json", "--emit=metadata"])
        .arg("--crate-name")
        .arg(case.name)
        .arg("--out-dir")
        .arg(dir);
    let out = cmd.arg(&file).output().map_err(|e| format!("cannot run rustc: {}", e))?;
    let file_name = file.to_string_lossy().into_owned();
    let errors: Vec<Reported> = String::from_utf8_lossy(&out.stderr)
        .lines()
        .filter_map(|l| json::parse(l).ok())
        .filter(|d| d.get("level").and_then(Json::str) == Some("error"))
        .filter(|d| !d.get("spans").map(Json::arr).unwrap_or(&[]).is_empty())
        .map(|d| Reported {
            message: d.get("message").and_then(Json::str).unwrap_or("").to_string(),
            code: d.get("code").and_then(|c| c.get("code")).and_then(Json::str).unwrap_or("").to_string(),
            span: primary_span(&d, &file_name),
        })
        .collect();
    let show = |r: &Reported| match r.span {
        Some((s, e)) => {
            format!("[{}] {:?} at {} `{}`", r.code, r.message, line_col(&text, s), text.get(s..e).unwrap_or("?"))
        }
        None => format!("[{}] {:?} outside the case source", r.code, r.message),
    };
    let wanted = format!("{:?} at {} `{}`", case.message, line_col(&text, start), &text[start..end]);
    let ok = match errors.first() {
        Some(first) => {
            let said = if is_error_code(case.message) { &first.code } else { &first.message };
            said == case.message && first.span == Some((start, end))
        }
        None => false,
    };
    if ok {
        return Ok(());
    }
    let got: Vec<String> = errors.iter().map(|r| format!("    {}", show(r))).collect();
    Err(format!(
        "case `{}`:\n  source: {}\n  wanted: {}\n  got:\n{}",
        case.name,
        text.trim(),
        wanted,
        if got.is_empty() { "    no error".to_string() } else { got.join("\n") }
    ))
}

fn is_error_code(message: &str) -> bool {
    message.len() == 5 && message.starts_with('E') && message[1..].bytes().all(|b| b.is_ascii_digit())
}

// The primary span in the case's own file, following macro expansions
// outwards when the span lies in a macro's code.
fn primary_span(diag: &Json, file_name: &str) -> Option<(usize, usize)> {
    let spans = diag.get("spans").map(Json::arr).unwrap_or(&[]);
    let mut span = spans.iter().find(|s| s.get("is_primary").map_or(false, Json::bool)).or_else(|| spans.first())?;
    loop {
        if span.get("file_name").and_then(Json::str) == Some(file_name) {
            return Some((span.get("byte_start")?.num()?, span.get("byte_end")?.num()?));
        }
        span = span.get("expansion")?.get("span")?;
    }
}

/// One crate of a chain that `compiles` builds in order.
pub struct Crate {
    pub name: &'static str,
    pub edition: &'static str,
    pub source: &'static str,
}

/// Checks the crates in order, each seeing `vexil`, `vexil_test` and the
/// crates before it; the error is rustc's output for the first that fails.
pub fn compiles(crates: &[Crate]) -> Result<(), String> {
    let libs = build_libraries();
    let dir = env::temp_dir().join(format!("vexil-compiles-{}-{}", std::process::id(), crates[0].name));
    fs::create_dir_all(&dir).expect("create the scratch directory");
    let mut externs = libs.externs_of(VEXIL.libraries);
    let mut result = Ok(());
    for krate in crates {
        let file = dir.join(format!("{}.rs", krate.name));
        fs::write(&file, krate.source).expect("write the crate source");
        let mut cmd = libs.rustc(&externs);
        cmd.args(["--edition", krate.edition, "--crate-type", "lib", "--emit=metadata"])
            .arg("--crate-name")
            .arg(krate.name)
            .arg("--out-dir")
            .arg(&dir)
            .arg("-L")
            .arg(format!("dependency={}", dir.display()));
        let out = {
            let _slot = Slot::take();
            cmd.arg(&file).output().map_err(|e| format!("cannot run rustc: {}", e))?
        };
        if !out.status.success() {
            result = Err(format!(
                "crate `{}` (edition {}) does not compile:\n{}",
                krate.name,
                krate.edition,
                String::from_utf8_lossy(&out.stderr)
            ));
            break;
        }
        externs.push((krate.name.to_string(), dir.join(format!("lib{}.rmeta", krate.name))));
    }
    let _ = fs::remove_dir_all(&dir);
    result
}

/// Builds `source` as a test binary of `edition` against `vexil` and
/// `vexil_test` and runs its tests; the error is rustc's output or the tests'.
/// Warnings are allowed: code that a macro would have generated is shown them
/// once it is pasted.
pub fn runs_as_test(name: &str, edition: &str, source: &str) -> Result<(), String> {
    let libs = build_libraries();
    let dir = env::temp_dir().join(format!("vexil-runs-{}-{}", std::process::id(), name));
    fs::create_dir_all(&dir).expect("create the scratch directory");
    let file = dir.join(format!("{}.rs", name));
    let binary = dir.join(name);
    fs::write(&file, source).expect("write the crate source");
    let mut cmd = libs.rustc(&libs.externs_of(VEXIL.libraries));
    cmd.args(["--edition", edition, "--test", "--cap-lints", "allow", "-o"]).arg(&binary);
    let compiled = {
        let _slot = Slot::take();
        cmd.arg(&file).output()
    };
    let result = match compiled {
        Err(e) => Err(format!("cannot run rustc: {}", e)),
        Ok(out) if !out.status.success() => {
            Err(format!("`{}` does not compile:\n{}", name, String::from_utf8_lossy(&out.stderr)))
        }
        Ok(_) => match Command::new(&binary).output() {
            Err(e) => Err(format!("cannot run {}: {}", binary.display(), e)),
            Ok(run) if !run.status.success() => Err(format!(
                "`{}` fails its tests:\n{}{}",
                name,
                String::from_utf8_lossy(&run.stdout),
                String::from_utf8_lossy(&run.stderr)
            )),
            Ok(_) => Ok(()),
        },
    };
    let _ = fs::remove_dir_all(&dir);
    result
}
