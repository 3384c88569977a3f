// How the engine is built, decided from the target triple and the environment
// alone: which compiler, archiver and C++ runtime, which flags, which file
// names. build.rs runs the plan; the Rust test suite checks it for platforms
// that this machine cannot build for. The conventions are those of the `cc`
// crate, without depending on it. Plain code on purpose: build.rs is compiled
// before anything else on every cold build.

/// The C++ standard of the engine. `CMake` reads it from this line as well.
pub const CXX_STANDARD: u32 = 17;

/// The sources are compiled as a few unity units (one per job, at most this
/// many): each further unit compiles the headers' inline code again, CPU that
/// a graph of crates building beside us pays for (bench/README.md).
pub const MAX_UNITS: usize = 2;

/// The level for `OPT_LEVEL` 0, which proc-macro dependencies get in dev and
/// release builds alike. Every user pays this build on each clean build:
/// -O0 compiles in about 70 % of -Og's CPU time (clang: a quarter, its -Og
/// being -O1) and expands about 5x slower, which is still about 1 % of what
/// rustc then spends on the expansion (cl: /Od).
pub const LOW_OPT_LEVEL: &str = "0";

/// Wrappers that take the compiler as their first argument.
const WRAPPERS: &[&str] = &["ccache", "sccache", "distcc", "icecc", "buildcache"];

#[derive(Clone, Copy, Debug, PartialEq, Eq)]
pub enum Style {
    /// gcc, clang and everything that takes their flags.
    Gnu,
    /// cl.exe and clang-cl.
    Msvc,
}

pub struct Plan {
    pub style: Style,
    /// Compilers to try in order (program and arguments); the first that runs.
    pub compilers: Vec<Vec<String>>,
    /// The variable the compiler came from, or None for the platform default.
    pub compiler_var: Option<String>,
    /// The variables looked at for the compiler, for the message when none is found.
    pub compiler_vars: Vec<String>,
    /// Every compile flag: ours, then the user's CXXFLAGS so that theirs win.
    pub flags: Vec<String>,
    /// The flag that selects the standard, for the message when it is refused.
    pub std_flag: String,
    pub object_ext: &'static str,
    pub archiver: Vec<String>,
    pub archive_name: &'static str,
    /// The C++ runtime to link (`cargo:rustc-link-lib`), if any.
    pub runtime: Option<String>,
    /// Link the runtime statically, so the proc-macro loads without it.
    pub runtime_static: bool,
    /// Variables of the user's environment that were read.
    pub env_read: Vec<String>,
}

/// The name build.rs links, `vexil_engine`, in every style.
pub const LIB_NAME: &str = "vexil_engine";

/// Reads the plan from cargo's variables (TARGET, HOST, `OPT_LEVEL`, DEBUG,
/// `CARGO_CFG_TARGET_FEATURE`) and the user's tool variables.
pub fn plan(env: &dyn Fn(&str) -> Option<String>) -> Result<Plan, String> {
    let target = env("TARGET").ok_or("TARGET is not set (build.rs runs under cargo)")?;
    let host = env("HOST").unwrap_or_else(|| target.clone());
    let mut reader = Reader { env, target: &target, host: &host, read: Vec::new() };

    let msvc = target.ends_with("-msvc");
    let apple = target.contains("-apple-");
    let bsd = target.contains("freebsd") || target.contains("openbsd") || target.contains("netbsd")
        || target.contains("dragonfly");
    let windows_gnu = target.contains("-windows-gnu");
    let style = if msvc { Style::Msvc } else { Style::Gnu };

    let (compilers, compiler_var) = match reader.tool("CXX") {
        Some((var, words)) => (vec![words], Some(var)),
        None if msvc => (vec![words_of("cl.exe")], None),
        None => (vec![words_of("c++"), words_of("clang++"), words_of("g++")], None),
    };
    let compiler_vars = reader.read.clone();
    let clang_cl = compiler_var.is_some() && program_stem(&compilers[0]).contains("clang-cl");

    let user_flags = reader.tool("CXXFLAGS").map(|(_, words)| words).unwrap_or_default();
    let opt = match env("OPT_LEVEL").as_deref() {
        Some("1") => "1",
        Some("2" | "3") => "2",
        Some("s" | "z") => "s",
        _ => LOW_OPT_LEVEL,
    };
    let debug = env("DEBUG").as_deref() == Some("true");

    let mut flags: Vec<String> = Vec::new();
    let std_flag;
    match style {
        Style::Msvc => {
            std_flag = format!("/std:c++{CXX_STANDARD}");
            let features = format!(",{},", env("CARGO_CFG_TARGET_FEATURE").unwrap_or_default());
            let crt_static = features.contains(",crt-static,");
            // cl's levels: /Od none, /O1 small code, /O2 fast code.
            let opt_flag = match opt {
                "0" => "/Od",
                "2" | "3" => "/O2",
                _ => "/O1",
            };
            push(&mut flags, &["/nologo", "/EHsc", &std_flag, opt_flag, if crt_static { "/MT" } else { "/MD" }, "/W3"]);
            if debug {
                // In the object itself: no .pdb to share between parallel units.
                flags.push("/Z7".to_string());
            }
        }
        Style::Gnu => {
            std_flag = format!("-std=c++{CXX_STANDARD}");
            flags.push(std_flag.clone());
            flags.push(format!("-O{opt}"));
            // Cargo says false for a proc-macro built as a dependency, so only
            // builds of this package itself pay for it.
            if debug {
                flags.push("-g".to_string());
            }
            // Code on Windows is position independent anyway, and some
            // compilers warn about the flag there.
            if !windows_gnu {
                flags.push("-fPIC".to_string());
            }
            push(&mut flags, &["-fvisibility=hidden", "-fvisibility-inlines-hidden", "-Wall", "-Wextra"]);
            if apple {
                if let Some(version) = reader.value("MACOSX_DEPLOYMENT_TARGET") {
                    flags.push(format!("-mmacosx-version-min={version}"));
                }
            }
        }
    }
    flags.extend_from_slice(&user_flags);

    let archiver = match reader.tool("AR") {
        Some((_, words)) => words,
        None if clang_cl => words_of("llvm-lib"),
        None if msvc => words_of("lib.exe"),
        None => words_of("ar"),
    };

    // An explicit -stdlib= in CXXFLAGS says which runtime the objects need;
    // linking the other one leaves undefined symbols that rustc reports only
    // as a crate it cannot load.
    let mut stdlib_flag = None;
    for flag in &user_flags {
        if let Some(lib) = flag.strip_prefix("-stdlib=") {
            stdlib_flag = Some(lib.strip_prefix("lib").unwrap_or(lib).to_string());
        }
    }
    let runtime = match reader.lookup("CXXSTDLIB") {
        // Set and empty: no runtime at all.
        Some((_, value)) if value.trim().is_empty() => None,
        Some((_, value)) => Some(value.trim().to_string()),
        None if msvc => None,
        None => match stdlib_flag {
            Some(lib) => Some(lib),
            None if apple || bsd => Some("c++".to_string()),
            None => Some("stdc++".to_string()),
        },
    };

    Ok(Plan {
        style,
        compilers,
        compiler_var,
        compiler_vars,
        flags,
        std_flag,
        object_ext: if msvc { "obj" } else { "o" },
        archiver,
        archive_name: if msvc { "vexil_engine.lib" } else { "libvexil_engine.a" },
        // MinGW's libstdc++-6.dll is rarely on PATH when rustc loads the
        // proc-macro DLL.
        runtime_static: windows_gnu && runtime.is_some(),
        runtime,
        env_read: reader.read,
    })
}

impl Plan {
    pub fn compile_command(&self, compiler: &[String], include: &str, unit: &str, object: &str) -> Vec<String> {
        let mut cmd: Vec<String> = compiler.to_vec();
        cmd.extend_from_slice(&self.flags);
        match self.style {
            Style::Gnu => push(&mut cmd, &["-I", include, "-c", unit, "-o", object]),
            Style::Msvc => {
                cmd.push(format!("/I{include}"));
                cmd.push("/c".to_string());
                cmd.push(unit.to_string());
                cmd.push(format!("/Fo{object}"));
            }
        }
        cmd
    }

    pub fn archive_command(&self, archive: &str, objects: &[String]) -> Vec<String> {
        let mut cmd = self.archiver.clone();
        match self.style {
            Style::Gnu => push(&mut cmd, &["crs", archive]),
            Style::Msvc => {
                cmd.push("/nologo".to_string());
                cmd.push(format!("/OUT:{archive}"));
            }
        }
        cmd.extend_from_slice(objects);
        cmd
    }
}

struct Reader<'a> {
    env: &'a dyn Fn(&str) -> Option<String>,
    target: &'a str,
    host: &'a str,
    read: Vec<String>,
}

impl Reader<'_> {
    /// `NAME_<target>`, `NAME_<target_with_underscores>`, `HOST_NAME` (or
    /// `TARGET_NAME` when cross-compiling), `NAME`: the first one set wins.
    fn lookup(&mut self, name: &str) -> Option<(String, String)> {
        let kind = if self.target == self.host { "HOST" } else { "TARGET" };
        let names = [
            format!("{}_{}", name, self.target),
            format!("{}_{}", name, self.target.replace('-', "_")),
            format!("{kind}_{name}"),
            name.to_string(),
        ];
        for var in &names {
            self.read.push(var.clone());
            if let Some(value) = (self.env)(var) {
                return Some((var.clone(), value));
            }
        }
        None
    }

    /// A program and its arguments, or flags; empty counts as unset.
    fn tool(&mut self, name: &str) -> Option<(String, Vec<String>)> {
        let (var, value) = self.lookup(name)?;
        let words = words_of(&value);
        if words.is_empty() {
            None
        } else {
            Some((var, words))
        }
    }

    fn value(&mut self, name: &str) -> Option<String> {
        self.read.push(name.to_string());
        (self.env)(name).filter(|v| !v.trim().is_empty())
    }
}

/// The compiler's own name with a wrapper such as `ccache` skipped, lower case,
/// without directory or `.exe`.
pub fn program_stem(words: &[String]) -> String {
    let first = match words.first() {
        Some(first) => stem(first),
        None => return String::new(),
    };
    if words.len() > 1 && WRAPPERS.contains(&first.as_str()) {
        stem(&words[1])
    } else {
        first
    }
}

fn stem(word: &str) -> String {
    let mut start = 0;
    for (i, b) in word.bytes().enumerate() {
        if b == b'/' || b == b'\\' {
            start = i + 1;
        }
    }
    let name = word[start..].to_ascii_lowercase();
    match name.strip_suffix(".exe") {
        Some(bare) => bare.to_string(),
        None => name,
    }
}

fn words_of(s: &str) -> Vec<String> {
    let mut words = Vec::new();
    for word in s.split_whitespace() {
        words.push(word.to_string());
    }
    words
}

fn push(v: &mut Vec<String>, items: &[&str]) {
    for item in items {
        v.push((*item).to_string());
    }
}
