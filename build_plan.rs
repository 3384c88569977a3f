// How the engine is built, decided from the host triple, the environment and
// what the plan may look at on the machine (files, vswhere's answer): which
// compiler, which flags, which file names. build.rs runs the plan; the Rust
// test suite checks it for platforms that this machine cannot build for,
// against a faked machine. The conventions are those of the `cc` crate,
// without depending on it. Plain code on purpose: build.rs is compiled
// before anything else on every cold build, and each generic instantiation
// (an iterator adaptor, a closure, a new collection type, a `vec![..]`) is
// code that rustc must generate there, as is each format string and each
// owned value alive across a call (its cleanup on unwinding).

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
/// Clang first: it compiles the engine in about 60 % of GCC's CPU time, and
/// every cold build of every user waits for that compile.
const GNU_COMPILERS: &[&str] = &["clang++", "c++", "g++"];

/// Compiler caches that take a C++ command line as readily as rustc's: a
/// `RUSTC_WRAPPER` naming one wraps the engine's compile too.
const CACHE_WRAPPERS: &[&str] = &["sccache", "cachepot", "buildcache"];

/// Instrumentation whose runtime (libgcov, the profile or coverage
/// callbacks, mcount) the proc-macro does not link: a `-fno-` after it does
/// not take it all back (GCC keeps `__gcov_init` and friends), so such
/// flags are left out of the engine's command. A trailing `=` matches any
/// value.
const INSTRUMENTATION_FLAGS: &[&str] = &[
    "--coverage",
    "-coverage",
    "-fprofile-arcs",
    "-ftest-coverage",
    "-fprofile-generate",
    "-fprofile-generate=",
    "-fprofile-instr-generate",
    "-fprofile-instr-generate=",
    "-fcs-profile-generate",
    "-fcs-profile-generate=",
    "-fcoverage-mapping",
    "-fsanitize-coverage=",
    "-pg",
];

/// An object format.
// Compared only by the tests: every trait implementation, derived or not,
// adds to the build script's compile.
#[cfg_attr(test, derive(Debug, PartialEq))]
pub enum Format {
    Elf,
    MachO,
    Coff,
}

impl Format {
    pub fn name(&self) -> &'static str {
        match self {
            Format::Elf => "ELF",
            Format::MachO => "Mach-O",
            Format::Coff => "COFF",
        }
    }
}

/// A machine: the first parts of host triples that name it (prefixes where
/// extension letters follow, as in riscv64gc or armv7), the numbers its
/// object headers carry, and what compilers call it. One table for the
/// flags and for reading an object back.
pub struct Machine {
    pub name: &'static str,
    archs: &'static [&'static str],
    prefix: bool,
    /// ELF's e_machine, 64-bit class, big-endian.
    elf: (u16, bool, bool),
    /// COFF's machine field, Mach-O's cputype; 0 where there is none.
    coff: u16,
    macho: u32,
    /// GCC's flag for it on x86, Apple's name for it, Visual Studio's folder.
    gnu: &'static str,
    apple: &'static str,
    msvc: &'static str,
}

const fn machine(
    name: &'static str,
    archs: &'static [&'static str],
    prefix: bool,
    elf: (u16, bool, bool),
    coff: u16,
    macho: u32,
    names: (&'static str, &'static str, &'static str),
) -> Machine {
    Machine { name, archs, prefix, elf, coff, macho, gnu: names.0, apple: names.1, msvc: names.2 }
}

const W64: bool = true;
const W32: bool = false;
const BE: bool = true;
const LE: bool = false;
const NONE: (&str, &str, &str) = ("", "", "");

pub const MACHINES: &[Machine] = &[
    machine("x86-64", &["x86_64"], false, (62, W64, LE), 0x8664, 0x0100_0007, ("-m64", "x86_64", "x64")),
    // x86_64's triple with the gnux32 environment.
    machine("x32", &[], false, (62, W32, LE), 0, 0, ("-mx32", "", "")),
    machine("x86", &["i386", "i486", "i586", "i686"], false, (3, W32, LE), 0x014c, 7, ("-m32", "", "x86")),
    machine("aarch64", &["aarch64"], false, (183, W64, LE), 0xaa64, 0x0100_000c, ("", "arm64", "arm64")),
    machine("arm", &["arm", "thumb"], true, (40, W32, LE), 0x01c4, 12, NONE),
    machine("riscv64", &["riscv64"], true, (243, W64, LE), 0, 0, NONE),
    machine("riscv32", &["riscv32"], true, (243, W32, LE), 0, 0, NONE),
    machine("powerpc64", &["powerpc64le"], false, (21, W64, LE), 0, 0, NONE),
    machine("powerpc64 big-endian", &["powerpc64"], false, (21, W64, BE), 0, 0, NONE),
    machine("powerpc big-endian", &["powerpc"], false, (20, W32, BE), 0, 0, NONE),
    machine("s390x big-endian", &["s390x"], false, (22, W64, BE), 0, 0, NONE),
    machine("mips64", &["mips64el"], false, (8, W64, LE), 0, 0, NONE),
    machine("mips64 big-endian", &["mips64"], false, (8, W64, BE), 0, 0, NONE),
    machine("mips", &["mipsel"], false, (8, W32, LE), 0, 0, NONE),
    machine("mips big-endian", &["mips"], false, (8, W32, BE), 0, 0, NONE),
    machine("loongarch64", &["loongarch64"], false, (258, W64, LE), 0, 0, NONE),
    machine("sparc64 big-endian", &["sparc64"], false, (43, W64, BE), 0, 0, NONE),
];

/// The table's row for a triple's first part.
fn machine_of(arch: &str, triple: &str) -> Option<&'static Machine> {
    if arch == "x86_64" && triple.ends_with("x32") {
        return MACHINES.iter().find(|m| m.name == "x32");
    }
    for m in MACHINES {
        for a in m.archs {
            if arch == *a || (m.prefix && arch.starts_with(a)) {
                return Some(m);
            }
        }
    }
    None
}

/// The host's system, as far as the compile cares.
pub enum Os {
    Apple,
    Windows,
    /// POSIX on Windows: COFF objects and Windows' code model, Unix's tools.
    Cygwin,
    /// Linux, the BSDs and every other Unix.
    Unix,
}

/// The host, read once from its triple: a proc-macro and its build script
/// run on it, so it decides everything (cargo builds both for the host
/// whatever `--target` says).
pub struct Host {
    pub triple: String,
    /// The triple's first part, as written (riscv64gc, i686).
    pub arch: String,
    /// None for an architecture the table does not know.
    pub machine: Option<&'static Machine>,
    pub os: Os,
    /// The MSVC environment: cl.exe's flags, objects and libraries.
    pub msvc: bool,
    pub format: Format,
    pub object_ext: &'static str,
    /// What its programs' file names end with, and what separates PATH.
    pub exe: &'static str,
    pub path_separator: u8,
    /// Whether code must ask to be position-independent: on Windows and
    /// Cygwin all of it is, and some compilers refuse the flag there.
    pub needs_pic: bool,
}

impl Host {
    pub fn parse(triple: &str) -> Host {
        let (arch, _) = piece_at(triple, 0, b'-');
        let os = if contains(triple, "-apple-") {
            Os::Apple
        } else if contains(triple, "-windows") {
            Os::Windows
        } else if triple.ends_with("-cygwin") {
            Os::Cygwin
        } else {
            Os::Unix
        };
        let (format, windows) = match os {
            Os::Apple => (Format::MachO, false),
            Os::Windows => (Format::Coff, true),
            Os::Cygwin => (Format::Coff, false),
            Os::Unix => (Format::Elf, false),
        };
        let msvc = triple.ends_with("-msvc");
        Host {
            triple: triple.to_string(),
            arch: arch.to_string(),
            machine: machine_of(arch, triple),
            needs_pic: matches!(os, Os::Apple | Os::Unix),
            os,
            msvc,
            format,
            object_ext: if msvc { "obj" } else { "o" },
            exe: if windows { ".exe" } else { "" },
            path_separator: if windows { b';' } else { b':' },
        }
    }
}

/// A compiler's family, which decides its flags.
#[cfg_attr(test, derive(Debug, PartialEq))]
pub enum Family {
    /// GCC, and a name that may be either GCC or Clang (`c++`, `cc`): it
    /// gets the flags both take.
    Gcc,
    Clang,
    Cl,
    ClangCl,
}

impl Family {
    /// cl.exe's flag syntax, and its output on stdout.
    pub fn takes_cl_flags(&self) -> bool {
        matches!(self, Family::Cl | Family::ClangCl)
    }

    pub fn std_flag(&self) -> String {
        if self.takes_cl_flags() {
            format!("/std:c++{CXX_STANDARD}")
        } else {
            format!("-std=c++{CXX_STANDARD}")
        }
    }
}

/// The family of a compiler's value (program and arguments, perhaps behind
/// a wrapper), by its program's name.
pub fn family(words: &[String], host: &Host) -> Family {
    let name = match words.get(usize::from(has_wrapper(words, host.msvc))) {
        Some(word) => program_name(word),
        None => String::new(),
    };
    if name == "cl" {
        Family::Cl
    } else if contains(&name, "clang-cl") {
        Family::ClangCl
    } else if contains(&name, "clang") {
        Family::Clang
    } else {
        Family::Gcc
    }
}

pub struct Compiler {
    /// Program and arguments, a wrapper first if any.
    pub words: Vec<String>,
    pub family: Family,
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
    pub host: Host,
    /// Compilers to try in order; the first that runs.
    pub compilers: Vec<Compiler>,
    /// The variable the compiler came from, or None for the platform default.
    pub compiler_var: Option<String>,
    /// The variables looked at for the compiler, for the message when none is found.
    pub compiler_vars: Vec<String>,
    /// The user's CXXFLAGS, after ours so that theirs win.
    user_flags: Vec<String>,
    /// The user's flags left out of the command (instrumentation), for a warning.
    pub dropped_flags: Vec<String>,
    opt: &'static str,
    debug: bool,
    crt_static: bool,
    /// `MACOSX_DEPLOYMENT_TARGET`, when set.
    deployment_target: Option<String>,
    /// The compiler's `PATH`, when it needs a folder of its own there (a
    /// cross cl.exe loads its DLLs from its host's folder); None to inherit.
    pub compiler_path: Option<String>,
    /// Linker arguments after the engine's object: what the object needs
    /// of the C library where the linker would not go back.
    pub link_after: Vec<String>,
    /// The hint for installing a compiler when none is found.
    pub install_hint: &'static str,
    /// Variables whose change reruns the build.
    pub rerun_vars: Vec<String>,
}

/// The plan on this machine: its files, and vswhere run for real.
pub fn plan(env: &dyn Fn(&str) -> Option<String>) -> Result<Plan, String> {
    plan_on(&System { env, is_file: &real_is_file, read: &real_read, run: &real_run })
}

/// Reads the plan from cargo's variables (HOST, `OPT_LEVEL`, DEBUG,
/// `CARGO_CFG_TARGET_FEATURE`, `RUSTC_WRAPPER`) and the user's tool variables.
pub fn plan_on(sys: &System) -> Result<Plan, String> {
    let env = sys.env;
    // Cargo's own values first, before anything the plan owns: read later,
    // each would need the cleanup of all that is built by then.
    let opt = opt_level(env);
    let debug = matches!(env("DEBUG").as_deref(), Some("true"));
    let crt_static = {
        let mut features = glued(",", &env("CARGO_CFG_TARGET_FEATURE").unwrap_or_default());
        features.push(',');
        contains(&features, ",crt-static,")
    };
    let host = match env("HOST") {
        Some(triple) => Host::parse(trim(&triple)),
        None => return Err("HOST is not set (build.rs runs under cargo)".to_string()),
    };
    let mut reader = Reader { sys, host: &host, read: Vec::new() };

    let compiler_vars = reader.names("CXX");
    let mut words = Vec::new();
    let mut compiler_var = None;
    if let Some((var, value)) = reader.lookup("CXX") {
        // A value that names a file is one path, spaces and all.
        if !trim(&value).is_empty() && (sys.is_file)(Path::new(&value)) {
            words.push(value);
        } else {
            words = words_of(&value);
        }
        if !words.is_empty() {
            compiler_var = Some(var);
        }
    }
    let mut compiler_path = None;
    let mut candidates = Vec::new();
    if !words.is_empty() {
        candidates.push(words);
    } else if host.msvc {
        let found = find_msvc(&mut reader, &compiler_vars)?;
        compiler_path = found.1;
        words.push(found.0);
        candidates.push(words);
    } else {
        for name in GNU_COMPILERS {
            candidates.push(words_of(name));
        }
    }
    if let Some(wrapper) = cache_wrapper(sys) {
        let defaults = compiler_var.is_none() && !host.msvc;
        candidates = wrap(sys, &host, candidates, &wrapper, defaults);
    }
    let mut compilers = Vec::new();
    for words in &candidates {
        compilers.push(Compiler { words: words.clone(), family: family(words, &host) });
    }

    let mut user_flags = Vec::new();
    let mut dropped_flags = Vec::new();
    if let Some((_, value)) = reader.lookup("CXXFLAGS") {
        for flag in &words_of(&value) {
            if is_instrumentation(flag) {
                dropped_flags.push(flag.clone());
            } else {
                user_flags.push(flag.clone());
            }
        }
    }
    let deployment_target = if matches!(host.os, Os::Apple) { reader.value("MACOSX_DEPLOYMENT_TARGET") } else { None };

    // rustc puts its own -lmsvcrt before the link arguments, where the
    // object's malloc is not yet wanted, and GNU ld does not go back.
    let mut link_after = Vec::new();
    if matches!(host.os, Os::Windows) && !host.msvc {
        push(&mut link_after, &["-lmsvcrt"]);
    }

    Ok(Plan {
        compilers,
        compiler_var,
        compiler_vars,
        user_flags,
        dropped_flags,
        opt,
        debug,
        crt_static,
        deployment_target,
        compiler_path,
        link_after,
        install_hint: match host.os {
            Os::Windows => "for example MinGW-w64 GCC from MSYS2",
            Os::Cygwin => "for example Cygwin's gcc-g++ package",
            Os::Apple => "for example `xcode-select --install`",
            Os::Unix => "for example `apt-get install g++`",
        },
        rerun_vars: reader.read,
        host,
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

fn is_instrumentation(flag: &str) -> bool {
    for known in INSTRUMENTATION_FLAGS {
        if flag == *known || (known.ends_with("=") && flag.starts_with(known)) {
            return true;
        }
    }
    false
}

// No warning flags for any family: cargo shows the build-script warnings
// of a registry dependency to nobody, so users would pay for the analysis
// (-Wall is 4 % of the engine's compile) and see nothing. The CMake presets
// build the same sources with warnings as errors.

impl Plan {
    /// Every compile flag for `compiler`, in order: ours with the host's
    /// architecture, the user's, and last the fixed ones, which no CXXFLAGS
    /// may undo: the standard the engine is written in, and what the object
    /// must be to link into the proc-macro and load without a C++ runtime.
    pub fn flags(&self, compiler: &Compiler) -> Vec<String> {
        let mut all = Vec::new();
        let family = &compiler.family;
        if family.takes_cl_flags() {
            // cl's levels: /Od none, /O1 small code, /O2 fast code.
            let opt = match self.opt {
                "0" => "/Od",
                "2" => "/O2",
                _ => "/O1",
            };
            // /utf-8: the sources are UTF-8 whatever the user's code page.
            push(&mut all, &["/nologo", "/utf-8", "/D_HAS_EXCEPTIONS=0", opt]);
            push(&mut all, &[if self.crt_static { "/MT" } else { "/MD" }]);
            if self.debug {
                // In the object itself: no .pdb to keep beside it.
                push(&mut all, &["/Z7"]);
            }
        } else {
            all.push(glued("-O", self.opt));
            // Cargo says false for a proc-macro built as a dependency, so
            // only builds of this package itself pay for it.
            if self.debug {
                push(&mut all, &["-g"]);
            }
            push(&mut all, &["-fvisibility=hidden", "-fvisibility-inlines-hidden"]);
            if let Some(version) = &self.deployment_target {
                all.push(glued("-mmacosx-version-min=", version));
            }
            // Nothing unwinds through the engine and nobody profiles it by
            // frame pointers, yet at -O0 the compiler keeps both: 4 % of the
            // compile. Apple's ABIs expect frame records and unwind
            // information, and Windows unwinds by tables of its own.
            match self.host.os {
                Os::Apple => {}
                Os::Windows | Os::Cygwin => push(&mut all, &["-fomit-frame-pointer"]),
                Os::Unix => push(&mut all, &["-fomit-frame-pointer", "-fno-asynchronous-unwind-tables"]),
            }
        }
        extend(&mut all, &self.arch_flags(compiler));
        extend(&mut all, &self.user_flags);
        all.push(family.std_flag());
        // No exceptions (their personality routine is the runtime's), no
        // RTTI (type_info's vtables are the runtime's), no LTO (GCC's slim
        // objects hold only intermediate code, which rustc's linker cannot
        // read; clang-cl ignores /GL but takes -flto), no sanitizer (its
        // runtime is not loaded), no stack protector (its failure handler
        // sits where rustc's link does not look for it: libssp on MinGW,
        // libc_nonshared.a on i686). cl's /GS cookie is the C runtime's,
        // which rustc links.
        match family {
            Family::Cl => push(&mut all, &["/EHs-c-", "/GL-"]),
            Family::ClangCl => push(&mut all, &["/EHs-c-", "-fno-lto", "-fno-sanitize=all"]),
            Family::Gcc | Family::Clang => {
                push(&mut all, &["-fno-exceptions", "-fno-rtti", "-fno-lto", "-fno-sanitize=all", "-fno-stack-protector"]);
                if self.host.needs_pic {
                    push(&mut all, &["-fPIC"]);
                }
            }
        }
        all
    }

    pub fn compile_command(&self, compiler: &Compiler, include: &str, unit: &str, object: &str) -> Vec<String> {
        let mut cmd = Vec::new();
        extend(&mut cmd, &compiler.words);
        extend(&mut cmd, &self.flags(compiler));
        if compiler.family.takes_cl_flags() {
            cmd.push(glued("/I", include));
            push(&mut cmd, &["/c", unit]);
            cmd.push(glued("/Fo", object));
        } else {
            push(&mut cmd, &["-I", include, "-c", unit, "-o", object]);
        }
        cmd
    }

    // A compiler's default target need not be the host's (a 32-bit host
    // with a 64-bit compiler, an x86_64 toolchain under Rosetta with an arm64
    // clang). clang takes the triple; GCC builds for one target, chosen by
    // -m32/-m64 on x86 and -arch on Apple. A name that says neither (`c++`,
    // `cc`) gets what both take, which says the same on those hosts.
    fn arch_flags(&self, compiler: &Compiler) -> Vec<String> {
        let mut flags = Vec::new();
        for word in &compiler.words {
            // The user's own choice, in the compiler's value.
            if word.starts_with("--target") || word == "-target" || word == "-arch" {
                return flags;
            }
        }
        let host = &self.host;
        let apple_arch = match host.machine {
            Some(m) if !m.apple.is_empty() => m.apple,
            _ => &host.arch,
        };
        match (&compiler.family, &host.os) {
            // Each cl.exe builds for one architecture: the one discovery chose.
            (Family::Cl, _) => {}
            (Family::Clang | Family::ClangCl, Os::Apple) => {
                let version = match (&self.deployment_target, host.arch.as_str()) {
                    (Some(version), _) => version.as_str(),
                    // rustc's own minimum when none is set.
                    (None, "aarch64") => "11.0",
                    (None, _) => "10.12",
                };
                flags.push(format!("--target={apple_arch}-apple-macosx{version}"));
            }
            (Family::Clang | Family::ClangCl, _) => flags.push(glued("--target=", &clang_triple(host))),
            (Family::Gcc, Os::Apple) => push(&mut flags, &["-arch", apple_arch]),
            (Family::Gcc, _) => {
                if let Some(m) = host.machine {
                    if !m.gnu.is_empty() {
                        push(&mut flags, &[m.gnu]);
                    }
                }
            }
        }
        flags
    }

    /// The message when the object `compiler` produced (its first bytes in
    /// `header`) is not for the host; None when it is, or cannot be told.
    pub fn foreign_object(&self, compiler: &Compiler, header: &[u8; 20]) -> Option<String> {
        let (format, machine, want) = match (object_kind(header), self.host.machine) {
            (Some((format, machine)), Some(want)) => (format, machine, want),
            _ => return None,
        };
        if format.name() == self.host.format.name() && machine == want.name {
            return None;
        }
        let from = match &self.compiler_var {
            Some(var) => var.as_str(),
            None => "the default",
        };
        let host = &self.host.triple;
        let advice = if self.compiler_var.as_deref() == Some("CXX") {
            format!(
                "A shell set up to cross-compile names the target's compiler in CXX: name the \
                 host's in HOST_CXX or CXX_{host} (for example HOST_CXX=c++)."
            )
        } else {
            format!("Name a compiler for {host} in HOST_CXX or CXX_{host}.")
        };
        Some(format!(
            "the C++ compiler `{}` from {} makes {} {} objects, but the proc-macro is built for \
             this machine ({}, {} {}). {}",
            joined(&compiler.words, " "),
            from,
            format.name(),
            machine,
            host,
            self.host.format.name(),
            want.name,
            advice
        ))
    }
}

// Rust's triple where clang's differs: RISC-V's extension letters, and the
// LLVM-based MinGW hosts, which clang calls plain -gnu.
fn clang_triple(host: &Host) -> String {
    let mut triple = host.triple.clone();
    for base in &["riscv64", "riscv32"] {
        if host.arch.starts_with(base) && host.arch.len() > base.len() {
            triple = glued(base, &host.triple[host.arch.len()..]);
        }
    }
    if triple.ends_with("-gnullvm") {
        triple.truncate(triple.len() - "llvm".len());
    }
    triple
}

/// An object's format and machine from its first bytes (zeros past the end
/// of a shorter file). A fixed size, so that no index needs a check.
pub fn object_kind(h: &[u8; 20]) -> Option<(Format, &'static str)> {
    let le16 = |at: usize| u16::from(h[at]) | u16::from(h[at + 1]) << 8;
    if h[..4] == *b"\x7fELF" {
        let (wide, big) = (h[4] == 2, h[5] == 2);
        let number = if big { le16(18).swap_bytes() } else { le16(18) };
        for m in MACHINES {
            if m.elf.0 == number && m.elf.1 == wide && m.elf.2 == big {
                return Some((Format::Elf, m.name));
            }
        }
        return Some((Format::Elf, "unknown-machine"));
    }
    if (h[0] == 0xcf || h[0] == 0xce) && h[1..4] == [0xfa, 0xed, 0xfe] {
        let cpu = u32::from(le16(4)) | u32::from(le16(6)) << 16;
        for m in MACHINES {
            if m.macho != 0 && m.macho == cpu {
                return Some((Format::MachO, m.name));
            }
        }
        return Some((Format::MachO, "unknown-machine"));
    }
    // COFF has no magic; its machine field is first (after a header of its
    // own in /bigobj objects). Only machines we know count as COFF.
    let number = if h[..4] == [0, 0, 0xff, 0xff] { le16(6) } else { le16(0) };
    for m in MACHINES {
        if m.coff != 0 && m.coff == number {
            return Some((Format::Coff, m.name));
        }
    }
    None
}

/// The compiler cache named by cargo's rustc wrapper, if it is one. Read
/// without a rerun: editors set the wrapper for one pass and not the next
/// (rust-analyzer runs build scripts through itself), and a rerun would
/// rebuild every crate that uses the macros at each switch; the engine's
/// object is the same with or without the cache.
fn cache_wrapper(sys: &System) -> Option<String> {
    for var in &["RUSTC_WRAPPER", "CARGO_BUILD_RUSTC_WRAPPER"] {
        match (sys.env)(var) {
            Some(value) if !trim(&value).is_empty() => {
                let name = program_name(trim(&value));
                for cache in CACHE_WRAPPERS {
                    if name == *cache {
                        return Some(trim(&value).to_string());
                    }
                }
                // The first one set is the one cargo runs.
                return None;
            }
            _ => {}
        }
    }
    None
}

// Puts the cache before each compiler that has no wrapper of its own. The
// default names are then kept only where found on PATH: behind the cache, a
// missing compiler is the cache's failure, not one the next name may follow.
fn wrap(sys: &System, host: &Host, compilers: Vec<Vec<String>>, wrapper: &str, defaults: bool) -> Vec<Vec<String>> {
    let mut kept = Vec::new();
    for compiler in &compilers {
        if has_wrapper(compiler, host.msvc) {
            kept.push(compiler.clone());
            continue;
        }
        if defaults && find_on_path(sys, host, &compiler[0]).is_none() {
            continue;
        }
        let mut words = Vec::new();
        words.push(wrapper.to_string());
        extend(&mut words, compiler);
        kept.push(words);
    }
    // None found: left as they were, for the message that none runs.
    if kept.is_empty() {
        compilers
    } else {
        kept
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

/// `name` in a directory of PATH, as the host names its programs; its path
/// as text, which is what commands and messages take.
fn find_on_path(sys: &System, host: &Host, name: &str) -> Option<String> {
    let path = (sys.env)("PATH")?;
    let mut file = name.to_string();
    if !is_exe(name) {
        file.push_str(host.exe);
    }
    let mut start = 0;
    while start < path.len() {
        let (dir, next) = piece_at(&path, start, host.path_separator);
        start = next;
        if !dir.is_empty() {
            let candidate = join_path(dir, &[file.as_str()]);
            if (sys.is_file)(&candidate) {
                return Some(candidate.to_string_lossy().into_owned());
            }
        }
    }
    None
}

// ---------------------------------------------------------------------------
// MSVC: the host's compiler when no variable names one, as Visual Studio
// documents its layout: a Developer prompt for the host's architecture, then
// the newest installation vswhere knows, then clang-cl on PATH, then a
// cl.exe on PATH (a portable setup; the object's machine is checked as for
// any compiler). Neither INCLUDE nor LIB is set: the engine includes no
// system header, and rustc's link finds the C runtime on its own.

/// cl.exe's path, and its `PATH` when it needs its host's folder there (a
/// cross compiler loads its DLLs from it).
type FoundCl = (String, Option<String>);

fn find_msvc(reader: &mut Reader, vars: &[String]) -> Result<FoundCl, String> {
    let sys = reader.sys;
    let host = reader.host;
    let arch = match host.machine {
        Some(m) => m.msvc,
        None => "",
    };
    let mut other_prompt = String::new();
    match reader.value("VSCMD_ARG_TGT_ARCH") {
        Some(prompt) if !arch.is_empty() && trim(&prompt).to_ascii_lowercase() == arch => {
            // The prompt put its own folders on PATH.
            if let Some(cl) = find_on_path(sys, host, "cl.exe") {
                return Ok((cl, None));
            }
            if let Some(dir) = reader.value("VCToolsInstallDir") {
                if let Some(found) = cl_in_toolset(sys, trim(&dir), arch) {
                    return Ok(found);
                }
            }
        }
        Some(prompt) => {
            // Its cl.exe would make objects the host's link refuses.
            other_prompt = format!(
                " The Developer prompt is for {} (VSCMD_ARG_TGT_ARCH), not for this host's {}: it was not used.",
                trim(&prompt).to_ascii_lowercase(),
                arch
            );
        }
        None => {}
    }
    let mut visual_studio = "vswhere finds no Visual Studio with the C++ tools".to_string();
    let mut without_tools = false;
    if !arch.is_empty() {
        match find_by_vswhere(sys, arch) {
            Vswhere::Found(found) => return Ok(found),
            Vswhere::WithoutTools(install) => {
                visual_studio =
                    format!("vswhere finds Visual Studio at {install}, but not its C++ tools for {arch}");
                without_tools = true;
            }
            Vswhere::Nothing => {}
        }
    }
    if let Some(clang_cl) = find_on_path(sys, host, "clang-cl.exe") {
        return Ok((clang_cl, None));
    }
    // A prompt for another architecture put its own cl.exe on PATH.
    if other_prompt.is_empty() {
        if let Some(cl) = find_on_path(sys, host, "cl.exe") {
            return Ok((cl, None));
        }
    }
    let fix = if without_tools {
        "Add the \"Desktop development with C++\" workload to that installation in the Visual Studio Installer"
    } else {
        "Install Visual Studio Build Tools (2019 or newer) with the \"Desktop development with C++\" workload"
    };
    let arm64 = if arch == "arm64" { " and the MSVC build tools for ARM64" } else { "" };
    Err(format!(
        "no C++ compiler found for {}. None of {} is set, no Developer prompt for {} is open, \
         {}, and neither clang-cl nor cl.exe is on PATH.{} {}{}, then run cargo from any shell; \
         or run it from a Developer prompt for {}; or name the compiler in CXX.",
        host.triple,
        joined(vars, ", "),
        arch,
        visual_studio,
        other_prompt,
        fix,
        arm64,
        arch
    ))
}

/// The toolset's cl.exe for `arch`: the native one, else (arm64 hosts with
/// Visual Studio 2019, or 2022 before 17.4) the cross compilers that run
/// under emulation, x64's first.
fn cl_in_toolset(sys: &System, tools: &str, arch: &str) -> Option<FoundCl> {
    let native = [arch];
    let hosts: &[&str] = if arch == "arm64" { &["arm64", "x64", "x86"] } else { &native };
    for host in hosts {
        let host_dir = glued("Host", host);
        let cl = join_path(tools, &["bin", &host_dir, arch, "cl.exe"]);
        if (sys.is_file)(&cl) {
            let mut path = None;
            if *host != arch {
                let mut dlls = join_path(tools, &["bin", &host_dir, host]).to_string_lossy().into_owned();
                if let Some(old) = (sys.env)("PATH") {
                    dlls.push(';');
                    dlls.push_str(&old);
                }
                path = Some(dlls);
            }
            return Some((cl.to_string_lossy().into_owned(), path));
        }
    }
    None
}

enum Vswhere {
    Found(FoundCl),
    /// An installation whose toolset has no cl.exe for the host, or that
    /// lacks the C++ component altogether.
    WithoutTools(String),
    Nothing,
}

fn find_by_vswhere(sys: &System, arch: &str) -> Vswhere {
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
    let vswhere = match vswhere {
        Some(vswhere) => vswhere,
        None => return Vswhere::Nothing,
    };
    let component = if arch == "arm64" {
        "Microsoft.VisualStudio.Component.VC.Tools.ARM64"
    } else {
        "Microsoft.VisualStudio.Component.VC.Tools.x86.x64"
    };
    let args = ["-latest", "-prerelease", "-products", "*", "-requires", component, "-property", "installationPath"];
    let answer = (sys.run)(&vswhere, &args).unwrap_or_default();
    let install = first_line(&answer);
    if install.is_empty() {
        // Asked again without the component, only to name what is missing.
        let any = ["-latest", "-prerelease", "-products", "*", "-property", "installationPath"];
        let answer = (sys.run)(&vswhere, &any).unwrap_or_default();
        return match first_line(&answer) {
            "" => Vswhere::Nothing,
            install => Vswhere::WithoutTools(install.to_string()),
        };
    }
    let version_file = join_path(install, &["VC", "Auxiliary", "Build", "Microsoft.VCToolsVersion.default.txt"]);
    let version = (sys.read)(&version_file).unwrap_or_default();
    let version = trim(&version);
    if !version.is_empty() {
        let tools = join_path(install, &["VC", "Tools", "MSVC", version]);
        if let Some(found) = cl_in_toolset(sys, &tools.to_string_lossy(), arch) {
            return Vswhere::Found(found);
        }
    }
    Vswhere::WithoutTools(install.to_string())
}

// ---------------------------------------------------------------------------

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

/// Reads the user's variables and keeps their names, for cargo to rerun
/// the build when one changes.
struct Reader<'a> {
    sys: &'a System<'a>,
    host: &'a Host,
    read: Vec<String>,
}

impl Reader<'_> {
    /// `NAME_<host>`, `NAME_<host_with_underscores>`, `HOST_NAME`, `NAME`:
    /// the `cc` crate's order for a build for the host.
    fn names(&self, name: &str) -> Vec<String> {
        let mut names = Vec::new();
        let mut dashed = glued(name, "_");
        let mut underscored = glued(name, "_");
        for c in self.host.triple.chars() {
            dashed.push(c);
            underscored.push(if c == '-' { '_' } else { c });
        }
        names.push(dashed);
        names.push(underscored);
        names.push(glued("HOST_", name));
        names.push(name.to_string());
        names
    }

    /// The first of the names that is set, and its value.
    fn lookup(&mut self, name: &str) -> Option<(String, String)> {
        for var in &self.names(name) {
            self.read.push(var.clone());
            if let Some(value) = (self.sys.env)(var) {
                return Some((var.clone(), value));
            }
        }
        None
    }

    /// A single variable, unset when empty.
    fn value(&mut self, name: &str) -> Option<String> {
        self.read.push(name.to_string());
        match (self.sys.env)(name) {
            Some(value) if !trim(&value).is_empty() => Some(trim(&value).to_string()),
            _ => None,
        }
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

/// `a` and `b` as one word (a flag and its value): `format!` would add its
/// machinery at each use.
pub fn glued(a: &str, b: &str) -> String {
    let mut word = String::from(a);
    word.push_str(b);
    word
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
