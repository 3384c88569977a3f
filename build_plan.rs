// How the engine is built, decided from the host triple, the environment and
// what the plan may look at on the machine (files, vswhere's answer): which
// compiler and C++ runtime, which flags, which file names. build.rs runs the
// plan; the Rust test suite checks it for platforms that this machine cannot
// build for, against a faked machine. The conventions are those of the `cc`
// crate, without depending on it. Plain code on purpose: build.rs is compiled
// before anything else on every cold build, and each generic instantiation
// (an iterator adaptor, a closure, a new collection type) is code that rustc
// must generate there.

use std::path::{Path, PathBuf};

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

/// Compiler caches that take a C++ command line as readily as rustc's: a
/// `RUSTC_WRAPPER` naming one wraps the engine's compile too.
const CACHE_WRAPPERS: &[&str] = &["sccache", "cachepot", "buildcache"];

// Compared only by the tests: every trait implementation, derived or not,
// adds to the build script's compile.
#[cfg_attr(test, derive(Debug, PartialEq))]
pub enum Style {
    /// gcc, clang and everything that takes their flags.
    Gnu,
    /// cl.exe and clang-cl.
    Msvc,
}

/// What the plan may ask of the machine besides the environment. Functions,
/// so that the tests can fake a machine (a Visual Studio tree on Linux).
pub struct System<'a> {
    pub env: &'a dyn Fn(&str) -> Option<String>,
    /// Whether a file exists at the path.
    pub is_file: &'a dyn Fn(&Path) -> bool,
    /// A file's text, if it can be read.
    pub read: &'a dyn Fn(&Path) -> Option<String>,
    /// What a program printed, if it ran and succeeded.
    pub run: &'a dyn Fn(&Path, &[&str]) -> Option<String>,
}

pub struct Plan {
    pub style: Style,
    /// The triple the engine is built for: the host's, as for any proc-macro.
    pub host: String,
    /// Compilers to try in order (program and arguments); the first that runs.
    pub compilers: Vec<Vec<String>>,
    /// The variable the compiler came from, or None for the platform default.
    pub compiler_var: Option<String>,
    /// The variables looked at for the compiler, for the message when none is found.
    pub compiler_vars: Vec<String>,
    /// Our flags, before the user's.
    pub flags: Vec<String>,
    /// The user's CXXFLAGS, after ours so that theirs win.
    pub user_flags: Vec<String>,
    /// The flags the object depends on to link and load without a C++
    /// runtime, after the user's so that no CXXFLAGS can undo them.
    pub fixed_flags: Vec<String>,
    /// The flag that selects the standard, for the message when it is refused.
    pub std_flag: String,
    pub object_ext: &'static str,
    /// The C++ runtime to link after the engine's object, if any.
    pub runtime: Option<String>,
    /// Link the runtime statically, so the proc-macro loads without it.
    pub runtime_static: bool,
    /// Linker arguments after the engine's object: the runtime, and what
    /// the object needs of the C library where the linker would not go back.
    pub link_after: Vec<String>,
    /// The hint for installing a compiler when none is found.
    pub install_hint: &'static str,
    /// Variables of the user's environment that were read.
    pub env_read: Vec<String>,
    /// The deployment target on Apple hosts (clang's `--target` needs one).
    apple_min: String,
}

/// The plan on this machine: its files, and vswhere run for real.
pub fn plan(env: &dyn Fn(&str) -> Option<String>) -> Result<Plan, String> {
    plan_on(&System { env, is_file: &real_is_file, read: &real_read, run: &real_run })
}

/// Reads the plan from cargo's variables (TARGET, HOST, `OPT_LEVEL`, DEBUG,
/// `CARGO_CFG_TARGET_FEATURE`, `RUSTC_WRAPPER`) and the user's tool variables.
pub fn plan_on(sys: &System) -> Result<Plan, String> {
    let env = sys.env;
    let target = match env("TARGET") {
        Some(target) => target,
        None => return Err("TARGET is not set (build.rs runs under cargo)".to_string()),
    };
    let host = match env("HOST") {
        Some(host) => host,
        None => target.clone(),
    };
    let mut reader = Reader { sys, target: &target, host: &host, read: Vec::new() };

    // A proc-macro and its build script run on the host, so the host decides.
    let msvc = host.ends_with("-msvc");
    let apple = contains(&host, "-apple-");
    let windows = contains(&host, "-windows");

    let mut compilers = Vec::new();
    let cxx = reader.compiler("CXX");
    // The lookup stops at the variable that is set, the last one read.
    let compiler_var = if cxx.is_empty() { None } else { reader.read.last().cloned() };
    let mut compiler_vars = Vec::new();
    extend(&mut compiler_vars, &reader.read);
    let defaults = cxx.is_empty() && !msvc;
    if !cxx.is_empty() {
        compilers.push(cxx);
    } else if msvc {
        compilers.push(vec![find_msvc(&mut reader, &host, &compiler_vars)?]);
    } else {
        for name in GNU_COMPILERS {
            compilers.push(words_of(name));
        }
    }
    // The flag style follows the compiler found: a GNU-style compiler named
    // for an -msvc host takes GNU flags.
    let style = if msvc && takes_cl_flags(&compilers[0], msvc) { Style::Msvc } else { Style::Gnu };

    if let Some(wrapper) = cache_wrapper(&mut reader) {
        wrap(sys, &mut compilers, &wrapper, defaults, windows, msvc);
    }

    let user_flags = reader.tool("CXXFLAGS");

    let mut flags: Vec<String> = Vec::new();
    let mut fixed_flags: Vec<String> = Vec::new();
    let mut apple_min = String::new();
    let std_flag = match style {
        Style::Msvc => {
            let clang_cl = contains(&compiler_name(&compilers[0], msvc), "clang");
            msvc_flags(env, clang_cl, &mut flags, &mut fixed_flags)
        }
        Style::Gnu => gnu_flags(&mut reader, &host, &mut flags, &mut fixed_flags, &mut apple_min),
    };

    let runtime = runtime(&mut reader);
    // MinGW's libstdc++-6.dll is rarely on PATH when rustc loads the
    // proc-macro DLL.
    let runtime_static = windows && !msvc && runtime.is_some();
    let mut link_after = Vec::new();
    if let Some(runtime) = &runtime {
        if msvc {
            link_after.push(format!("{runtime}.lib"));
        } else if runtime_static {
            link_after.push(format!("-l:lib{runtime}.a"));
        } else {
            link_after.push(format!("-l{runtime}"));
        }
    }
    // rustc puts its own -lmsvcrt before the link arguments, where the
    // object's malloc is not yet wanted, and GNU ld does not go back.
    if windows && !msvc {
        push(&mut link_after, &["-lmsvcrt"]);
    }

    let install_hint = if windows {
        "for example MinGW-w64 GCC from MSYS2"
    } else if apple {
        "for example `xcode-select --install`"
    } else {
        "for example `apt-get install g++`"
    };

    Ok(Plan {
        style,
        host: host.clone(),
        compilers,
        compiler_var,
        compiler_vars,
        flags,
        user_flags,
        fixed_flags,
        std_flag,
        object_ext: if msvc { "obj" } else { "o" },
        runtime_static,
        runtime,
        link_after,
        install_hint,
        env_read: reader.read,
        apple_min,
    })
}

// -O0 unless asked for more: the profile's level, as the compiler names it.
fn opt_level(env: &dyn Fn(&str) -> Option<String>) -> &'static str {
    match env("OPT_LEVEL").as_deref() {
        Some("1") => "1",
        Some("2" | "3") => "2",
        Some("s" | "z") => "s",
        _ => LOW_OPT_LEVEL,
    }
}

fn debug_info(env: &dyn Fn(&str) -> Option<String>) -> bool {
    matches!(env("DEBUG").as_deref(), Some("true"))
}

// No warning flags in either style: cargo shows the build-script warnings
// of a registry dependency to nobody, so users would pay for the analysis
// (-Wall is 4 % of the engine's compile) and see nothing. The CMake presets
// build the same sources with warnings as errors.

/// cl's flags; returns the flag of the standard.
fn msvc_flags(
    env: &dyn Fn(&str) -> Option<String>,
    clang_cl: bool,
    flags: &mut Vec<String>,
    fixed_flags: &mut Vec<String>,
) -> String {
    let opt = opt_level(env);
    let debug = debug_info(env);
    let std_flag = format!("/std:c++{CXX_STANDARD}");
    let features = format!(",{},", env("CARGO_CFG_TARGET_FEATURE").unwrap_or_default());
    let crt_static = contains(&features, ",crt-static,");
    // cl's levels: /Od none, /O1 small code, /O2 fast code.
    let opt_flag = match opt {
        "0" => "/Od",
        "2" | "3" => "/O2",
        _ => "/O1",
    };
    push(flags, &["/nologo", "/D_HAS_EXCEPTIONS=0", &std_flag, opt_flag]);
    push(flags, &[if crt_static { "/MT" } else { "/MD" }]);
    if debug {
        // In the object itself: no .pdb to keep beside it.
        push(flags, &["/Z7"]);
    }
    // No exceptions, so no C++ runtime; and a real object, not the
    // intermediate code of /GL that only link.exe with /LTCG reads. clang-cl
    // ignores /GL (and warns of /GL-) but takes clang's -flto, and its
    // sanitizers would need their runtime.
    if clang_cl {
        push(fixed_flags, &["/EHs-c-", "-fno-lto", "-fno-sanitize=all"]);
    } else {
        push(fixed_flags, &["/EHs-c-", "/GL-"]);
    }
    std_flag
}

/// GCC's and clang's flags; returns the flag of the standard.
fn gnu_flags(
    reader: &mut Reader,
    host: &str,
    flags: &mut Vec<String>,
    fixed_flags: &mut Vec<String>,
    apple_min: &mut String,
) -> String {
    let env = reader.sys.env;
    let opt = opt_level(env);
    let debug = debug_info(env);
    let apple = contains(host, "-apple-");
    let windows = contains(host, "-windows");
    let std_flag = format!("-std=c++{CXX_STANDARD}");
    push(flags, &[&std_flag]);
    flags.push(format!("-O{opt}"));
    // Cargo says false for a proc-macro built as a dependency, so only
    // builds of this package itself pay for it.
    if debug {
        push(flags, &["-g"]);
    }
    push(flags, &["-fvisibility=hidden", "-fvisibility-inlines-hidden"]);
    if apple {
        let version = reader.value("MACOSX_DEPLOYMENT_TARGET");
        // clang's --target carries the version; rustc's own minimum
        // when none is set.
        *apple_min = match &version {
            Some(version) => trim(version).to_string(),
            None if host.starts_with("aarch64") => "11.0".to_string(),
            None => "10.12".to_string(),
        };
        if let Some(version) = version {
            flags.push(format!("-mmacosx-version-min={}", trim(&version)));
        }
    } else {
        // Nothing unwinds through the engine and nobody profiles it
        // by frame pointers, yet at -O0 the compiler keeps both: 4 %
        // of the compile. Apple's ABIs expect frame records and
        // unwind information, and Windows unwinds by tables of its own.
        push(flags, &["-fomit-frame-pointer"]);
        if !windows {
            push(flags, &["-fno-asynchronous-unwind-tables"]);
        }
    }
    // What the object must be to link into the proc-macro and load
    // without a C++ runtime, whatever a distribution's CXXFLAGS say:
    // no exceptions (their personality routine is the runtime's), no
    // RTTI (type_info's vtables are the runtime's), no LTO (GCC's
    // slim objects hold only intermediate code, which rustc's linker
    // cannot read), no sanitizer (its runtime is not loaded).
    push(fixed_flags, &["-fno-exceptions", "-fno-rtti", "-fno-lto", "-fno-sanitize=all"]);
    // A shared object needs position-independent code; on Windows
    // all code is, and some compilers refuse the flag there.
    if !windows {
        push(fixed_flags, &["-fPIC"]);
    }
    std_flag
}

impl Plan {
    /// Every compile flag for `compiler`, in order: ours, the host's
    /// architecture for this compiler, the user's, the fixed ones.
    pub fn flags_for(&self, compiler: &[String]) -> Vec<String> {
        let mut all = Vec::new();
        extend(&mut all, &self.flags);
        self.arch_flags(compiler, &mut all);
        extend(&mut all, &self.user_flags);
        extend(&mut all, &self.fixed_flags);
        all
    }

    pub fn compile_command(&self, compiler: &[String], include: &str, unit: &str, object: &str) -> Vec<String> {
        let mut cmd = Vec::new();
        extend(&mut cmd, compiler);
        extend(&mut cmd, &self.flags_for(compiler));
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

    // A compiler's default target need not be the host's (a 32-bit host
    // with a 64-bit compiler, an x86_64 toolchain under Rosetta with an arm64
    // clang). clang takes the triple; GCC builds for one target, chosen by
    // -m32/-m64 on x86 and -arch on Apple. A name that says neither (`c++`,
    // `cc`) gets what both take, which says the same on those hosts.
    fn arch_flags(&self, compiler: &[String], out: &mut Vec<String>) {
        let msvc = self.host.ends_with("-msvc");
        let name = compiler_name(compiler, msvc);
        for word in compiler {
            // The user's own choice, in the compiler's value.
            if word.starts_with("--target") || word == "-target" || word == "-arch" {
                return;
            }
        }
        let arch = arch_of(&self.host);
        let apple = contains(&self.host, "-apple-");
        // Apple's tools call aarch64 arm64.
        let apple_arch = if arch == "aarch64" { "arm64" } else { arch };
        if name == "cl" {
            // Each cl.exe builds for one architecture: the one discovery chose.
        } else if contains(&name, "clang") {
            if apple {
                out.push(format!("--target={}-apple-macosx{}", apple_arch, self.apple_min));
            } else {
                out.push(format!("--target={}", clang_triple(&self.host, arch)));
            }
        } else if apple {
            push(out, &["-arch", apple_arch]);
        } else if arch == "x86_64" {
            push(out, &[if self.host.ends_with("x32") { "-mx32" } else { "-m64" }]);
        } else if matches!(arch, "i386" | "i486" | "i586" | "i686") {
            push(out, &["-m32"]);
        }
    }

    /// The message when the object `compiler` produced (its first bytes in
    /// `header`) is not for the host; None when it is, or cannot be told.
    pub fn foreign_object(&self, compiler: &[String], header: &[u8; 20]) -> Option<String> {
        let (format, machine) = object_kind(header)?;
        let (want_format, want_machine) = host_object_kind(&self.host)?;
        if format == want_format && machine == want_machine {
            return None;
        }
        let from = match &self.compiler_var {
            Some(var) => var.as_str(),
            None => "the default",
        };
        let advice = if self.compiler_var.as_deref() == Some("CXX") {
            format!(
                "A shell set up to cross-compile names the target's compiler in CXX: name the \
                 host's in HOST_CXX or CXX_{} (for example HOST_CXX=c++).",
                self.host
            )
        } else {
            format!("Name a compiler for {} in HOST_CXX or CXX_{}.", self.host, self.host)
        };
        Some(format!(
            "the C++ compiler `{}` from {} makes {} {} objects, but the proc-macro is built for \
             this machine ({}, {} {}). {}",
            joined(compiler, " "),
            from,
            format,
            machine,
            self.host,
            want_format,
            want_machine,
            advice
        ))
    }
}

// Rust's triple where clang's differs: RISC-V's extension letters, and the
// LLVM-based MinGW hosts, which clang calls plain -gnu.
fn clang_triple(host: &str, arch: &str) -> String {
    let mut triple = host.to_string();
    for base in &["riscv64", "riscv32"] {
        if arch.starts_with(base) && arch != *base {
            triple = format!("{}{}", base, &host[arch.len()..]);
        }
    }
    if triple.ends_with("-gnullvm") {
        triple.truncate(triple.len() - "llvm".len());
    }
    triple
}

// Object headers' machine numbers, as tables: data, not code, in the build
// script. (ELF machine, 64-bit, big-endian, name)
const ELF_MACHINES: &[(u16, bool, bool, &str)] = &[
    (62, true, false, "x86-64"),
    (62, false, false, "x32"),
    (3, false, false, "x86"),
    (183, true, false, "aarch64"),
    (40, false, false, "arm"),
    (243, true, false, "riscv64"),
    (243, false, false, "riscv32"),
    (21, true, false, "powerpc64"),
    (21, true, true, "powerpc64 big-endian"),
    (20, false, true, "powerpc big-endian"),
    (22, true, true, "s390x big-endian"),
    (8, true, false, "mips64"),
    (8, true, true, "mips64 big-endian"),
    (8, false, false, "mips"),
    (8, false, true, "mips big-endian"),
    (258, true, false, "loongarch64"),
    (43, true, true, "sparc64 big-endian"),
];
const MACHO_CPUS: &[(u32, &str)] = &[(0x0100_0007, "x86-64"), (7, "x86"), (0x0100_000c, "aarch64"), (12, "arm")];
const COFF_MACHINES: &[(u16, &str)] = &[(0x8664, "x86-64"), (0x014c, "x86"), (0xaa64, "aarch64"), (0x01c4, "arm")];
/// The first part of a host triple and its machine, in the names above.
const HOST_MACHINES: &[(&str, &str)] = &[
    ("x86_64", "x86-64"),
    ("i386", "x86"),
    ("i486", "x86"),
    ("i586", "x86"),
    ("i686", "x86"),
    ("aarch64", "aarch64"),
    ("powerpc64le", "powerpc64"),
    ("powerpc64", "powerpc64 big-endian"),
    ("powerpc", "powerpc big-endian"),
    ("s390x", "s390x big-endian"),
    ("mips64el", "mips64"),
    ("mips64", "mips64 big-endian"),
    ("mipsel", "mips"),
    ("mips", "mips big-endian"),
    ("loongarch64", "loongarch64"),
    ("sparc64", "sparc64 big-endian"),
];

/// An object's format and machine from its first bytes (zeros past the end
/// of a shorter file). A fixed size, so that no index needs a check.
pub fn object_kind(h: &[u8; 20]) -> Option<(&'static str, &'static str)> {
    let le16 = |at: usize| u16::from(h[at]) | u16::from(h[at + 1]) << 8;
    if h[..4] == *b"\x7fELF" {
        let (wide, big) = (h[4] == 2, h[5] == 2);
        let machine = if big { le16(18).swap_bytes() } else { le16(18) };
        for entry in ELF_MACHINES {
            if entry.0 == machine && entry.1 == wide && entry.2 == big {
                return Some(("ELF", entry.3));
            }
        }
        return Some(("ELF", "unknown-machine"));
    }
    if (h[0] == 0xcf || h[0] == 0xce) && h[1..4] == [0xfa, 0xed, 0xfe] {
        let cpu = u32::from(le16(4)) | u32::from(le16(6)) << 16;
        for entry in MACHO_CPUS {
            if entry.0 == cpu {
                return Some(("Mach-O", entry.1));
            }
        }
        return Some(("Mach-O", "unknown-machine"));
    }
    // COFF has no magic; its machine field is first (after a header of its
    // own in /bigobj objects). Only machines we know count as COFF.
    let machine = if h[..4] == [0, 0, 0xff, 0xff] { le16(6) } else { le16(0) };
    for entry in COFF_MACHINES {
        if entry.0 == machine {
            return Some(("COFF", entry.1));
        }
    }
    None
}

/// The format and machine of the host's objects, in `object_kind`'s names;
/// None for a host it does not know.
pub fn host_object_kind(host: &str) -> Option<(&'static str, &'static str)> {
    let format = if contains(host, "-windows") {
        "COFF"
    } else if contains(host, "-apple-") {
        "Mach-O"
    } else {
        "ELF"
    };
    let arch = arch_of(host);
    if arch == "x86_64" && host.ends_with("x32") {
        return Some((format, "x32"));
    }
    for entry in HOST_MACHINES {
        if entry.0 == arch {
            return Some((format, entry.1));
        }
    }
    let machine = if arch.starts_with("riscv64") {
        "riscv64"
    } else if arch.starts_with("riscv32") {
        "riscv32"
    } else if arch.starts_with("arm") || arch.starts_with("thumb") {
        "arm"
    } else {
        return None;
    };
    Some((format, machine))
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

/// The compiler cache named by cargo's rustc wrapper, if it is one.
fn cache_wrapper(reader: &mut Reader) -> Option<String> {
    for var in &["RUSTC_WRAPPER", "CARGO_BUILD_RUSTC_WRAPPER"] {
        if let Some(value) = reader.value(var) {
            let name = program_name(trim(&value));
            for cache in CACHE_WRAPPERS {
                if name == *cache {
                    return Some(trim(&value).to_string());
                }
            }
            // The first one set is the one cargo runs.
            return None;
        }
    }
    None
}

// Puts the cache before each compiler that has no wrapper of its own. The
// default names are then kept only where found on PATH: behind the cache, a
// missing compiler is the cache's failure, not one the next name may follow.
fn wrap(sys: &System, compilers: &mut Vec<Vec<String>>, wrapper: &str, defaults: bool, windows: bool, msvc: bool) {
    let mut kept = Vec::new();
    for compiler in compilers.iter() {
        if has_wrapper(compiler, msvc) {
            kept.push(compiler.clone());
            continue;
        }
        if defaults && find_on_path(sys, &compiler[0], windows).is_none() {
            continue;
        }
        let mut words = vec![wrapper.to_string()];
        extend(&mut words, compiler);
        kept.push(words);
    }
    // None found: left as they were, for the message that none runs.
    if !kept.is_empty() {
        *compilers = kept;
    }
}

// Whether a compiler's value starts with a wrapper (`ccache g++`): a second
// word that is not an argument. cl's arguments may start with `/`; paths on
// its hosts do not.
fn has_wrapper(words: &[String], msvc: bool) -> bool {
    if words.len() < 2 || words[1].is_empty() {
        return false;
    }
    let first = words[1].as_bytes()[0];
    first != b'-' && !(msvc && first == b'/')
}

// The compiler's program name, lowercase and without `.exe`, past any wrapper.
fn compiler_name(words: &[String], msvc: bool) -> String {
    match words.get(usize::from(has_wrapper(words, msvc))) {
        Some(word) => program_name(word),
        None => String::new(),
    }
}

fn takes_cl_flags(words: &[String], msvc: bool) -> bool {
    let name = compiler_name(words, msvc);
    name == "cl" || contains(&name, "clang-cl")
}

/// The file name of a program, lowercase, without a directory or `.exe`.
fn program_name(path: &str) -> String {
    let mut start = 0;
    for (i, c) in path.char_indices() {
        if c == '/' || c == '\\' {
            start = i + 1;
        }
    }
    let mut name = path[start..].to_ascii_lowercase();
    if is_exe(&name) {
        name.truncate(name.len() - 4);
    }
    name
}

fn is_exe(name: &str) -> bool {
    let tail = &name.as_bytes()[name.len().saturating_sub(4)..];
    tail.len() == 4 && tail[0] == b'.' && (tail[1] | 0x20) == b'e' && (tail[2] | 0x20) == b'x' && (tail[3] | 0x20) == b'e'
}

/// `name` in a directory of PATH (with `.exe` on Windows).
fn find_on_path(sys: &System, name: &str, windows: bool) -> Option<PathBuf> {
    let path = (sys.env)("PATH")?;
    let file = if windows && !is_exe(name) { format!("{name}.exe") } else { name.to_string() };
    let sep = if windows { b';' } else { b':' };
    let mut start = 0;
    while start < path.len() {
        let (dir, next) = piece_at(&path, start, sep);
        start = next;
        if !dir.is_empty() {
            let candidate = join_path(dir, &[file.as_str()]);
            if (sys.is_file)(&candidate) {
                return Some(candidate);
            }
        }
    }
    None
}

/// The architecture part of a triple.
fn arch_of(triple: &str) -> &str {
    let bytes = triple.as_bytes();
    let mut end = 0;
    while end < bytes.len() && bytes[end] != b'-' {
        end += 1;
    }
    &triple[..end]
}

/// The MSVC host's compiler when no variable names one, as Visual Studio
/// documents its layout: a Developer prompt for the host's architecture, then
/// the newest installation vswhere knows, then clang-cl on PATH. Neither
/// INCLUDE nor LIB is set: the engine includes no system header, and rustc's
/// link finds the C runtime on its own.
fn find_msvc(reader: &mut Reader, host: &str, vars: &[String]) -> Result<String, String> {
    let sys = reader.sys;
    let arch = if host.starts_with("x86_64") {
        "x64"
    } else if host.starts_with("aarch64") {
        "arm64"
    } else if host.starts_with("i686") || host.starts_with("i586") {
        "x86"
    } else {
        ""
    };
    let mut other_prompt = String::new();
    if let Some(prompt) = reader.value("VSCMD_ARG_TGT_ARCH") {
        let prompt = trim(&prompt).to_ascii_lowercase();
        if !arch.is_empty() && prompt == arch {
            if let Some(cl) = find_on_path(sys, "cl.exe", true) {
                return Ok(cl.to_string_lossy().into_owned());
            }
            if let Some(dir) = reader.value("VCToolsInstallDir") {
                let cl = join_path(trim(&dir), &["bin", &format!("Host{arch}"), arch, "cl.exe"]);
                if (sys.is_file)(&cl) {
                    return Ok(cl.to_string_lossy().into_owned());
                }
            }
        } else {
            // Its cl.exe would make objects the host's link refuses.
            other_prompt = format!(
                " The Developer prompt is for {prompt} (VSCMD_ARG_TGT_ARCH), not for this host's {arch}: it was not used."
            );
        }
    }
    if !arch.is_empty() {
        if let Some(cl) = find_by_vswhere(sys, arch) {
            return Ok(cl);
        }
    }
    if let Some(clang_cl) = find_on_path(sys, "clang-cl.exe", true) {
        return Ok(clang_cl.to_string_lossy().into_owned());
    }
    Err(format!(
        "no C++ compiler found for {}. None of {} is set, no Developer prompt for {} is open, \
         vswhere finds no Visual Studio with the C++ tools, and clang-cl is not on PATH.{} \
         Install Visual Studio Build Tools (2019 or newer) with the \"Desktop development with \
         C++\" workload, then run cargo from any shell; or run it from a Developer prompt for \
         {}; or name the compiler in CXX.",
        host,
        joined(vars, ", "),
        arch,
        other_prompt,
        arch
    ))
}

fn find_by_vswhere(sys: &System, arch: &str) -> Option<String> {
    // Where the Visual Studio Installer always puts it; 32-bit Windows has
    // no ProgramFiles(x86).
    let mut vswhere = None;
    for var in &["ProgramFiles(x86)", "ProgramFiles"] {
        if let Some(dir) = (sys.env)(var) {
            let path = join_path(trim(&dir), &["Microsoft Visual Studio", "Installer", "vswhere.exe"]);
            if (sys.is_file)(&path) {
                vswhere = Some(path);
                break;
            }
        }
    }
    let vswhere = vswhere?;
    let component = if arch == "arm64" {
        "Microsoft.VisualStudio.Component.VC.Tools.ARM64"
    } else {
        "Microsoft.VisualStudio.Component.VC.Tools.x86.x64"
    };
    let args = ["-latest", "-prerelease", "-products", "*", "-requires", component, "-property", "installationPath"];
    let answer = (sys.run)(&vswhere, &args)?;
    let install = first_line(&answer);
    if install.is_empty() {
        return None;
    }
    let version_file = join_path(install, &["VC", "Auxiliary", "Build", "Microsoft.VCToolsVersion.default.txt"]);
    let version = (sys.read)(&version_file)?;
    let version = trim(&version);
    if version.is_empty() {
        return None;
    }
    let cl = join_path(install, &["VC", "Tools", "MSVC", version, "bin", &format!("Host{arch}"), arch, "cl.exe"]);
    if (sys.is_file)(&cl) {
        Some(cl.to_string_lossy().into_owned())
    } else {
        None
    }
}

/// The first line of `text` that is not blank, trimmed.
fn first_line(text: &str) -> &str {
    let mut start = 0;
    while start < text.len() {
        let (line, next) = line_at(text, start);
        if !trim(line).is_empty() {
            return trim(line);
        }
        start = next;
    }
    ""
}

/// The line of `text` that starts at `start`, without its line end (`\n` or
/// `\r\n`), and where the next one starts: `str::lines` by hand.
pub fn line_at(text: &str, start: usize) -> (&str, usize) {
    let (line, next) = piece_at(text, start, b'\n');
    // A CR counts as part of the line end only before a line feed.
    let ended = next <= text.len();
    if ended && line.as_bytes().last() == Some(&b'\r') {
        return (&line[..line.len() - 1], next);
    }
    (line, next)
}

/// The piece of `text` from `start` up to the next `sep` (an ASCII byte), and
/// where the piece after it starts.
fn piece_at(text: &str, start: usize, sep: u8) -> (&str, usize) {
    let bytes = text.as_bytes();
    let mut end = start;
    while end < bytes.len() && bytes[end] != sep {
        end += 1;
    }
    (&text[start..end], end + 1)
}

/// `base` and `parts` joined by the machine's separator: one loop rather
/// than a chain of `join`s, each with its own temporary.
fn join_path(base: &str, parts: &[&str]) -> PathBuf {
    let mut path = PathBuf::from(base);
    for part in parts {
        path.push(part);
    }
    path
}

fn real_is_file(path: &Path) -> bool {
    path.is_file()
}

fn real_read(path: &Path) -> Option<String> {
    std::fs::read_to_string(path).ok()
}

fn real_run(program: &Path, args: &[&str]) -> Option<String> {
    match std::process::Command::new(program).args(args).output() {
        Ok(out) if out.status.success() => Some(String::from_utf8_lossy(&out.stdout).into_owned()),
        _ => None,
    }
}

struct Reader<'a> {
    sys: &'a System<'a>,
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

    /// Flags; empty when unset or set to nothing.
    fn tool(&mut self, name: &str) -> Vec<String> {
        match self.lookup(name) {
            Some(value) => words_of(&value),
            None => Vec::new(),
        }
    }

    /// A program and its arguments: the whole value when it names a file
    /// (a path with spaces), else its words.
    fn compiler(&mut self, name: &str) -> Vec<String> {
        match self.lookup(name) {
            Some(value) if !trim(&value).is_empty() && (self.sys.is_file)(Path::new(&value)) => vec![value],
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
        (self.sys.env)(var)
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

/// Words joined by `sep`, for messages.
pub fn joined(words: &[String], sep: &str) -> String {
    let mut out = String::new();
    let mut before = "";
    for word in words {
        out.push_str(before);
        out.push_str(word);
        before = sep;
    }
    out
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
