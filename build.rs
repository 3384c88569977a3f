// Compiles the C++ engine (every src/**/*.cpp) into one object that the
// proc-macro links. Standard library only: no `cc` crate, no registry. What to
// run is decided by build_plan.rs; this file only runs it, in plain code for
// the same reason as there: it is compiled before anything else.

mod build_plan;

use build_plan::{contains, glued, joined, line_at, trim, Compiler, Plan};
use std::env;
use std::fs;
use std::io;
use std::path::{Path, PathBuf};
use std::process::{Command, Output};

fn main() {
    let root = PathBuf::from(env::var("CARGO_MANIFEST_DIR").expect("CARGO_MANIFEST_DIR not set"));
    let src = root.join("src");
    let out_dir = PathBuf::from(env::var("OUT_DIR").expect("OUT_DIR not set"));
    let obj_dir = out_dir.join("engine");
    fs::create_dir_all(&obj_dir).expect("cannot create the object directory");

    cargo("rerun-if-changed", "build.rs");
    cargo("rerun-if-changed", "build_plan.rs");
    cargo("rerun-if-changed", "src");

    let plan = match build_plan::plan(&var) {
        Ok(plan) => plan,
        Err(msg) => fail(&msg),
    };
    for var in &plan.rerun_vars {
        cargo("rerun-if-env-changed", var);
    }
    if !plan.dropped_flags.is_empty() {
        cargo(
            "warning",
            &format!(
                "the engine is compiled without {} from CXXFLAGS: its instrumentation needs a \
                 runtime that the proc-macro does not link",
                joined(&plan.dropped_flags, " ")
            ),
        );
    }

    let mut files = Vec::new();
    collect_files(&src, &mut files);
    for file in &files {
        cargo("rerun-if-changed", &file.to_string_lossy());
    }
    let mut sources: Vec<&Path> = Vec::new();
    for path in &files {
        if has_extension(path, "cpp") {
            sources.push(path);
        }
    }
    if sources.is_empty() {
        fail(&format!("no C++ sources found under {}", src.display()));
    }

    // One unity unit: the headers' inline code is compiled once, and the CPU
    // a second unit would cost is what a graph of crates building beside us
    // pays for (bench/README.md).
    let unit = obj_dir.join("unity.cpp");
    let text = unity_text(&src, &mut sources);
    // Rewrite only on change, so that an unchanged tree keeps its timestamps.
    let unchanged = match fs::read_to_string(&unit) {
        Ok(old) => old == text,
        Err(_) => false,
    };
    if !unchanged {
        fs::write(&unit, &text).expect("cannot write the unity unit");
    }
    let object = obj_dir.join(glued("unity.", plan.host.object_ext)).to_string_lossy().into_owned();
    let cxx = compile(&plan, &src.to_string_lossy(), &unit.to_string_lossy(), &object);
    check_object(&plan, cxx, &object);

    // The object itself, not an archive of it: one process less, and no
    // archiver to find.
    cargo("rustc-link-arg", &object);
    // As linker arguments, which come after the engine's object: a library
    // named by `rustc-link-lib` would come before it, where a static one is
    // not searched for the object's symbols.
    for arg in &plan.link_after {
        cargo("rustc-link-arg", arg);
    }
}

// An object for another target would fail in rustc's link with a message
// that names nothing the user can change. A message rather than a fallback
// to the default compiler: the user named this one, a fallback would drop
// its wrapper and arguments unseen, and cargo shows a registry dependency's
// warnings to nobody.
fn check_object(plan: &Plan, cxx: &Compiler, object: &str) {
    let mut header = [0u8; 20];
    if let Ok(mut file) = fs::File::open(object) {
        // A short read leaves zeros, which match no format.
        let _ = io::Read::read(&mut file, &mut header);
    }
    if let Some(msg) = plan.foreign_object(cxx, &header) {
        fail(&msg);
    }
}

// Compiles with the first candidate that runs, which it returns; for a
// compiler named by a variable, only with it. The compile itself is the
// probe: no process is spent asking a compiler for its version.
fn compile<'a>(plan: &'a Plan, include: &str, unit: &str, object: &str) -> &'a Compiler {
    for candidate in &plan.compilers {
        let cmd = plan.compile_command(candidate, include, unit, object);
        let mut child = command(&cmd);
        if let Some(path) = &plan.compiler_path {
            child.env("PATH", path);
        }
        match child.output() {
            Err(e) if matches!(e.kind(), io::ErrorKind::NotFound) && plan.compiler_var.is_none() => {}
            Err(e) => fail(&format!(
                "the C++ compiler `{}` from {} cannot be run: {}",
                joined(&candidate.words, " "),
                match &plan.compiler_var {
                    Some(var) => var.as_str(),
                    None => "the default",
                },
                e
            )),
            Ok(output) => {
                report(candidate, &cmd, output);
                return candidate;
            }
        }
    }
    let mut tried = Vec::new();
    for candidate in &plan.compilers {
        tried.push(joined(&candidate.words, " "));
    }
    fail(&format!(
        "no C++ compiler found. None of {} is set, and none of {} is on PATH. Install a C++{} \
         compiler (GCC 8, Clang 7, Apple clang 11 or newer; {}) or name one in CXX.",
        joined(&plan.compiler_vars, ", "),
        joined(&tried, ", "),
        build_plan::CXX_STANDARD,
        plan.install_hint
    ))
}

// The unity unit's text: an include of every source, sorted by path so that
// the unit is the same on every machine, and named relative to the include
// folder so that the unit is ASCII wherever the sources lie: cl.exe reads a
// file in the user's code page, and the folder itself reaches it on the
// command line, which is UTF-16. An insertion sort: a few dozen files, and
// no generic sort to compile.
fn unity_text(src: &Path, sources: &mut [&Path]) -> String {
    for i in 1..sources.len() {
        let mut j = i;
        while j > 0 && sources[j] < sources[j - 1] {
            sources.swap(j, j - 1);
            j -= 1;
        }
    }
    let mut text = String::from("// Generated by build.rs: the engine as one unit.\n");
    for path in sources.iter() {
        text.push_str("#include \"");
        // Forward slashes: a backslash in an include name is not portable.
        let relative = match path.strip_prefix(src) {
            Ok(relative) => relative,
            Err(_) => path,
        };
        for c in relative.to_string_lossy().chars() {
            text.push(if c == '\\' { '/' } else { c });
        }
        text.push_str("\"\n");
    }
    text
}

fn collect_files(dir: &Path, out: &mut Vec<PathBuf>) {
    let entries = match fs::read_dir(dir) {
        Ok(e) => e,
        Err(e) => fail(&format!("cannot read {}: {}", dir.display(), e)),
    };
    for entry in entries {
        let path = match entry {
            Ok(entry) => entry.path(),
            Err(_) => continue,
        };
        if path.is_dir() {
            // A new source in a subdirectory changes only that directory.
            cargo("rerun-if-changed", &path.to_string_lossy());
            collect_files(&path, out);
        } else if has_extension(&path, "cpp") || has_extension(&path, "h") {
            out.push(path);
        }
    }
}

fn has_extension(path: &Path, ext: &str) -> bool {
    match path.extension() {
        Some(e) => e == ext,
        None => false,
    }
}

fn var(name: &str) -> Option<String> {
    env::var(name).ok()
}

fn command(cmd: &[String]) -> Command {
    let mut command = Command::new(&cmd[0]);
    command.args(&cmd[1..]);
    command
}

fn lossy(bytes: &[u8]) -> String {
    String::from_utf8_lossy(bytes).into_owned()
}

// Relays the compiler's warnings, or says why it failed.
fn report(compiler: &Compiler, cmd: &[String], output: Output) {
    let msvc = compiler.family.takes_cl_flags();
    // cl prints the unit's name on stdout, and its diagnostics there too.
    let mut text = String::new();
    if msvc {
        text = lossy(&output.stdout);
    }
    text.push_str(&lossy(&output.stderr));
    if !output.status.success() {
        let mut hint = String::new();
        let std_flag = compiler.family.std_flag();
        // Both flag styles name the standard as `c++17`.
        if contains(&text, &format!("c++{}", build_plan::CXX_STANDARD)) {
            hint = format!(
                "\nThe engine needs a C++{} compiler (GCC 8, Clang 7, Apple clang 11, Visual Studio \
                 2019 or newer), which takes `{}`.",
                build_plan::CXX_STANDARD,
                std_flag
            );
        }
        fail(&format!("compiling the engine failed:\n  {}\n{}{}", joined(cmd, " "), text, hint));
    }
    // Warnings still reach the user through cargo's build output, a line at a
    // time.
    let mut start = 0;
    while start < text.len() {
        let (line, next) = line_at(&text, start);
        start = next;
        if msvc && has_extension(Path::new(&trim(line).to_ascii_lowercase()), "cpp") {
            continue;
        }
        cargo("warning", line);
    }
}

// One instruction to cargo: a single print for all of them, since each
// format string is code of its own in this script's compile.
fn cargo(key: &str, value: &str) {
    println!("cargo:{key}={value}");
}

fn fail(msg: &str) -> ! {
    eprintln!("error: {msg}");
    std::process::exit(1);
}
