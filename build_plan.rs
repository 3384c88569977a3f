// How the engine is built, decided from the target triple and the environment
// alone: which compiler and C++ runtime, which flags, which file names.
// build.rs runs the plan; the Rust test suite checks it for platforms that
// this machine cannot build for. The conventions are those of the `cc`
// crate, without depending on it. Plain code on purpose: build.rs is compiled
// before anything else on every cold build, and each generic instantiation
// (an iterator adaptor, a closure, a new collection type) is code that rustc
// must generate there.

/// The C++ standard of the engine. `CMake` reads it from this line as well.
pub const CXX_STANDARD: u32 = 17;

/// The level for `OPT_LEVEL` 0, which proc-macro dependencies get in dev and
/// release builds alike. Every user pays this build on each clean build:
/// -O0 compiles in about 65 % of -Og's CPU time (clang: a quarter, its -Og
/// being -O1) and expands 2.5 to 4.5 times slower, still about 1 % of what
/// rustc then spends on the expansion (cl: /Od; bench/README.md).
pub const LOW_OPT_LEVEL: &str = "0";

/// Compilers tried in order when no variable names one, except on MSVC.
const GNU_COMPILERS: &[&str] = &["c++", "clang++", "g++"];

// Compared only by the tests: every trait implementation, derived or not,
// adds to the build script's compile.
#[cfg_attr(test, derive(Debug, PartialEq))]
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
    /// The C++ runtime to link after the engine's object, if any.
    pub runtime: Option<String>,
    /// Link the runtime statically, so the proc-macro loads without it.
    pub runtime_static: bool,
    /// Variables of the user's environment that were read.
    pub env_read: Vec<String>,
}

/// Reads the plan from cargo's variables (TARGET, HOST, `OPT_LEVEL`, DEBUG,
/// `CARGO_CFG_TARGET_FEATURE`) and the user's tool variables.
pub fn plan(env: &dyn Fn(&str) -> Option<String>) -> Result<Plan, String> {
    let target = match env("TARGET") {
        Some(target) => target,
        None => return Err("TARGET is not set (build.rs runs under cargo)".to_string()),
    };
    let host = match env("HOST") {
        Some(host) => host,
        None => target.clone(),
    };
    let mut reader = Reader { env, target: &target, host: &host, read: Vec::new() };

    let msvc = target.ends_with("-msvc");
    let apple = contains(&target, "-apple-");
    let windows_gnu = contains(&target, "-windows-gnu");
    let style = if msvc { Style::Msvc } else { Style::Gnu };

    let mut compilers = Vec::new();
    let cxx = reader.tool("CXX");
    // The lookup stops at the variable that is set, the last one read.
    let compiler_var = if cxx.is_empty() { None } else { reader.read.last().cloned() };
    if !cxx.is_empty() {
        compilers.push(cxx);
    } else if msvc {
        compilers.push(words_of("cl.exe"));
    } else {
        for name in GNU_COMPILERS {
            compilers.push(words_of(name));
        }
    }
    let mut compiler_vars = Vec::new();
    extend(&mut compiler_vars, &reader.read);

    let user_flags = reader.tool("CXXFLAGS");
    let opt = match env("OPT_LEVEL").as_deref() {
        Some("1") => "1",
        Some("2" | "3") => "2",
        Some("s" | "z") => "s",
        _ => LOW_OPT_LEVEL,
    };
    let debug = matches!(env("DEBUG").as_deref(), Some("true"));

    // No warning flags: cargo shows the build-script warnings of a registry
    // dependency to nobody, so users would pay for the analysis (-Wall is 4 %
    // of the engine's compile) and see nothing. The CMake presets build the
    // same sources with warnings as errors.
    let mut flags: Vec<String> = Vec::new();
    let std_flag;
    match style {
        Style::Msvc => {
            std_flag = format!("/std:c++{CXX_STANDARD}");
            let features = format!(",{},", env("CARGO_CFG_TARGET_FEATURE").unwrap_or_default());
            let crt_static = contains(&features, ",crt-static,");
            // cl's levels: /Od none, /O1 small code, /O2 fast code.
            let opt_flag = match opt {
                "0" => "/Od",
                "2" | "3" => "/O2",
                _ => "/O1",
            };
            // No exceptions, in the compiler and in the standard headers.
            push(&mut flags, &["/nologo", "/EHs-c-", "/D_HAS_EXCEPTIONS=0", &std_flag, opt_flag]);
            push(&mut flags, &[if crt_static { "/MT" } else { "/MD" }]);
            if debug {
                // In the object itself: no .pdb to keep beside it.
                push(&mut flags, &["/Z7"]);
            }
        }
        Style::Gnu => {
            std_flag = format!("-std=c++{CXX_STANDARD}");
            // No exceptions: no C++ runtime to link, and 6 % less to compile.
            push(&mut flags, &[&std_flag, "-fno-exceptions"]);
            flags.push(format!("-O{opt}"));
            // Cargo says false for a proc-macro built as a dependency, so only
            // builds of this package itself pay for it.
            if debug {
                push(&mut flags, &["-g"]);
            }
            // Code on Windows is position independent anyway, and some
            // compilers warn about the flag there.
            if !windows_gnu {
                push(&mut flags, &["-fPIC"]);
            }
            push(&mut flags, &["-fvisibility=hidden", "-fvisibility-inlines-hidden"]);
            if apple {
                if let Some(version) = reader.value("MACOSX_DEPLOYMENT_TARGET") {
                    flags.push(format!("-mmacosx-version-min={version}"));
                }
            } else {
                // Nothing unwinds through the engine and nobody profiles it
                // by frame pointers, yet at -O0 the compiler keeps both: 4 %
                // of the compile. Apple's ABIs expect frame records and
                // unwind information, and Windows unwinds by tables of its own.
                push(&mut flags, &["-fomit-frame-pointer"]);
                if !windows_gnu {
                    push(&mut flags, &["-fno-asynchronous-unwind-tables"]);
                }
            }
        }
    }
    extend(&mut flags, &user_flags);

    let runtime = runtime(&mut reader);

    Ok(Plan {
        style,
        compilers,
        compiler_var,
        compiler_vars,
        flags,
        std_flag,
        object_ext: if msvc { "obj" } else { "o" },
        // MinGW's libstdc++-6.dll is rarely on PATH when rustc loads the
        // proc-macro DLL.
        runtime_static: windows_gnu && runtime.is_some(),
        runtime,
        env_read: reader.read,
    })
}

impl Plan {
    pub fn compile_command(&self, compiler: &[String], include: &str, unit: &str, object: &str) -> Vec<String> {
        let mut cmd = Vec::new();
        extend(&mut cmd, compiler);
        extend(&mut cmd, &self.flags);
        match self.style {
            Style::Gnu => push(&mut cmd, &["-I", include, "-c", unit, "-o", object]),
            Style::Msvc => {
                cmd.push(format!("/I{include}"));
                push(&mut cmd, &["/c", unit]);
                cmd.push(format!("/Fo{object}"));
            }
        }
        cmd
    }
}

/// The C++ runtime to link: none, since the engine is built without
/// exceptions and lives on the C library; CXXSTDLIB names one for flags of
/// the user's that need it (set and empty is none as well).
fn runtime(reader: &mut Reader) -> Option<String> {
    match reader.lookup("CXXSTDLIB") {
        Some(value) if !trim(&value).is_empty() => Some(trim(&value).to_string()),
        _ => None,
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
    fn lookup(&mut self, name: &str) -> Option<String> {
        let kind = if self.target == self.host { "HOST" } else { "TARGET" };
        let mut underscored = String::new();
        for c in self.target.chars() {
            underscored.push(if c == '-' { '_' } else { c });
        }
        let names = [
            format!("{}_{}", name, self.target),
            format!("{name}_{underscored}"),
            format!("{kind}_{name}"),
            name.to_string(),
        ];
        for var in &names {
            let value = self.value_of(var);
            if value.is_some() {
                return value;
            }
        }
        None
    }

    /// A program and its arguments, or flags; empty when unset or set to nothing.
    fn tool(&mut self, name: &str) -> Vec<String> {
        match self.lookup(name) {
            Some(value) => words_of(&value),
            None => Vec::new(),
        }
    }

    /// A single variable, unset when empty.
    fn value(&mut self, name: &str) -> Option<String> {
        match self.value_of(name) {
            Some(value) if !trim(&value).is_empty() => Some(value),
            _ => None,
        }
    }

    fn value_of(&mut self, var: &str) -> Option<String> {
        self.read.push(var.to_string());
        (self.env)(var)
    }
}

// The string helpers below do what `split_whitespace`, `trim` and `contains`
// do, in plain loops: the standard ones instantiate their generic pattern
// searchers in the build script, several times the code of these loops.

/// The words of `s`, separated by white space.
fn words_of(s: &str) -> Vec<String> {
    let mut words = Vec::new();
    let mut word = String::new();
    for c in s.chars() {
        if !c.is_whitespace() {
            word.push(c);
        } else if !word.is_empty() {
            words.push(word);
            word = String::new();
        }
    }
    if !word.is_empty() {
        words.push(word);
    }
    words
}

/// `s` without white space at either end.
pub fn trim(s: &str) -> &str {
    let mut start = 0;
    let mut end = 0;
    for (i, c) in s.char_indices() {
        if !c.is_whitespace() {
            // `end` is 0 until the first character that is not white space.
            if end == 0 {
                start = i;
            }
            end = i + c.len_utf8();
        }
    }
    &s[start..end]
}

/// Whether `part` occurs in `text`.
pub fn contains(text: &str, part: &str) -> bool {
    let (text, part) = (text.as_bytes(), part.as_bytes());
    let mut start = 0;
    while start + part.len() <= text.len() {
        if &text[start..start + part.len()] == part {
            return true;
        }
        start += 1;
    }
    false
}

fn push(v: &mut Vec<String>, items: &[&str]) {
    for item in items {
        v.push((*item).to_string());
    }
}

fn extend(v: &mut Vec<String>, items: &[String]) {
    for item in items {
        v.push(item.clone());
    }
}
