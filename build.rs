// Compiles the C++ engine (every src/**/*.cpp) into a static archive that the
// proc-macro links. Standard library only: no `cc` crate, no registry.

use std::env;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::Command;
use std::sync::atomic::{AtomicUsize, Ordering};
use std::sync::Mutex;
use std::thread;

// Every user pays this build once; the level trades their build time against
// expansion speed.
const OPT_LEVEL: &str = "-O2";

const CXX_FLAGS: &[&str] = &[
    "-std=c++20",
    OPT_LEVEL,
    "-fPIC",
    "-fvisibility=hidden",
    "-fvisibility-inlines-hidden",
    "-Wall",
    "-Wextra",
];

fn main() {
    let root = PathBuf::from(env::var("CARGO_MANIFEST_DIR").expect("CARGO_MANIFEST_DIR not set"));
    let src = root.join("src");
    let out_dir = PathBuf::from(env::var("OUT_DIR").expect("OUT_DIR not set"));
    let obj_dir = out_dir.join("engine");
    fs::create_dir_all(&obj_dir).expect("cannot create the object directory");

    println!("cargo:rerun-if-changed=build.rs");
    println!("cargo:rerun-if-changed=src");
    println!("cargo:rerun-if-env-changed=CXX");
    println!("cargo:rerun-if-env-changed=AR");

    let mut sources = Vec::new();
    collect_files(&src, &mut sources);
    sources.sort();
    for f in &sources {
        println!("cargo:rerun-if-changed={}", f.display());
    }
    let units: Vec<&PathBuf> = sources
        .iter()
        .filter(|p| p.extension().map_or(false, |e| e == "cpp"))
        .collect();
    if units.is_empty() {
        fail(&format!("no C++ sources found under {}", src.display()));
    }

    let cxx = env::var("CXX").ok().filter(|s| !s.is_empty()).unwrap_or_else(|| "c++".to_string());
    check_compiler(&cxx);

    let objects: Vec<PathBuf> = units
        .iter()
        .map(|u| {
            let rel = u.strip_prefix(&src).unwrap_or(u);
            let name = rel.to_string_lossy().replace(['/', '\\'], "_");
            obj_dir.join(format!("{}.o", name))
        })
        .collect();

    let jobs = env::var("NUM_JOBS")
        .ok()
        .and_then(|j| j.parse::<usize>().ok())
        .or_else(|| thread::available_parallelism().ok().map(|n| n.get()))
        .unwrap_or(1)
        .max(1)
        .min(units.len());

    // Work stealing over one shared index; the first failure is kept.
    let next = AtomicUsize::new(0);
    let failure: Mutex<Option<String>> = Mutex::new(None);
    thread::scope(|scope| {
        for _ in 0..jobs {
            scope.spawn(|| loop {
                let i = next.fetch_add(1, Ordering::SeqCst);
                if i >= units.len() || failure.lock().unwrap().is_some() {
                    return;
                }
                if let Err(msg) = compile(&cxx, &src, units[i], &objects[i]) {
                    let mut slot = failure.lock().unwrap();
                    if slot.is_none() {
                        *slot = Some(msg);
                    }
                    return;
                }
            });
        }
    });
    if let Some(msg) = failure.into_inner().unwrap() {
        fail(&msg);
    }

    let archive = out_dir.join("libvexil_engine.a");
    // A stale archive would keep objects of deleted sources.
    let _ = fs::remove_file(&archive);
    let ar = env::var("AR").ok().filter(|s| !s.is_empty()).unwrap_or_else(|| "ar".to_string());
    let status = Command::new(&ar).arg("crs").arg(&archive).args(&objects).status();
    match status {
        Ok(s) if s.success() => {}
        Ok(s) => fail(&format!("`{} crs` failed with {}", ar, s)),
        Err(e) => fail(&format!("cannot run the archiver `{}`: {}", ar, e)),
    }

    println!("cargo:rustc-link-search=native={}", out_dir.display());
    println!("cargo:rustc-link-lib=static=vexil_engine");
    let target_os = env::var("CARGO_CFG_TARGET_OS").unwrap_or_default();
    let runtime = match target_os.as_str() {
        "macos" | "ios" | "freebsd" | "openbsd" => "c++",
        _ => "stdc++",
    };
    println!("cargo:rustc-link-lib={}", runtime);
}

fn collect_files(dir: &Path, out: &mut Vec<PathBuf>) {
    let entries = match fs::read_dir(dir) {
        Ok(e) => e,
        Err(e) => fail(&format!("cannot read {}: {}", dir.display(), e)),
    };
    for entry in entries.flatten() {
        let path = entry.path();
        if path.is_dir() {
            // A new source in a subdirectory changes only that directory.
            println!("cargo:rerun-if-changed={}", path.display());
            collect_files(&path, out);
        } else if path
            .extension()
            .map_or(false, |e| e == "cpp" || e == "h")
        {
            out.push(path);
        }
    }
}

fn check_compiler(cxx: &str) {
    match Command::new(cxx).arg("--version").output() {
        Ok(o) if o.status.success() => {}
        Ok(_) => fail(&format!("the C++ compiler `{}` does not answer `--version`", cxx)),
        Err(_) => fail(&format!(
            "no C++ compiler found: `{}` cannot be run. Install a C++20 compiler \
             (for example `apt-get install g++`) or point CXX at one.",
            cxx
        )),
    }
}

fn compile(cxx: &str, include: &Path, unit: &Path, object: &Path) -> Result<(), String> {
    let output = Command::new(cxx)
        .args(CXX_FLAGS)
        .arg("-I")
        .arg(include)
        .arg("-c")
        .arg(unit)
        .arg("-o")
        .arg(object)
        .output()
        .map_err(|e| format!("cannot run `{}`: {}", cxx, e))?;
    if output.status.success() {
        // Warnings still reach the user through cargo's build output.
        let warnings = String::from_utf8_lossy(&output.stderr);
        for line in warnings.lines() {
            println!("cargo:warning={}", line);
        }
        Ok(())
    } else {
        Err(format!(
            "compiling {} failed:\n{}",
            unit.display(),
            String::from_utf8_lossy(&output.stderr)
        ))
    }
}

fn fail(msg: &str) -> ! {
    eprintln!("error: {}", msg);
    std::process::exit(1);
}
