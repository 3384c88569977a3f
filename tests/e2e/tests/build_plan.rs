// The engine's build plan for hosts and environments this machine cannot
// try, checked from the same file build.rs includes, against a faked machine.

#[allow(dead_code)]
#[path = "../../../build_plan.rs"]
mod build_plan;

use build_plan::{family, object_kind, plan_on, Compiler, Family, Format, Host, Plan, System};
use std::cell::RefCell;
use std::path::{Path, PathBuf};

const LINUX: &str = "x86_64-unknown-linux-gnu";
const MSVC: &str = "x86_64-pc-windows-msvc";
const ARM_MSVC: &str = "aarch64-pc-windows-msvc";

/// A machine: its variables, its files (path and text), what vswhere prints
/// when asked for the C++ tools and when asked for any installation, and
/// the programs the plan ran, with their arguments.
struct Machine {
    vars: Vec<(String, String)>,
    // Paths compared as paths: on Windows a joined path may mix separators.
    files: Vec<(PathBuf, String)>,
    vswhere: Option<String>,
    vswhere_any: Option<String>,
    ran: RefCell<Vec<(PathBuf, String)>>,
}

impl Machine {
    fn new(host: &str, vars: &[(&str, &str)]) -> Machine {
        let mut all: Vec<(String, String)> =
            vec![("HOST".into(), host.into()), ("OPT_LEVEL".into(), "0".into()), ("DEBUG".into(), "false".into())];
        for (k, v) in vars {
            all.retain(|(name, _)| name != k);
            all.push(((*k).to_string(), (*v).to_string()));
        }
        Machine { vars: all, files: Vec::new(), vswhere: None, vswhere_any: None, ran: RefCell::new(Vec::new()) }
    }

    fn file(mut self, path: &Path, text: &str) -> Machine {
        self.files.push((path.to_path_buf(), text.to_string()));
        self
    }

    fn plan(&self) -> Result<Plan, String> {
        let env = |name: &str| self.vars.iter().find(|(k, _)| k == name).map(|(_, v)| v.clone());
        let read = |path: &Path| self.files.iter().find(|(p, _)| p == path).map(|(_, text)| text.clone());
        let is_file = |path: &Path| read(path).is_some();
        let run = |program: &Path, args: &[&str]| {
            let args = args.join(" ");
            let answer = if args.contains("-requires") { self.vswhere.clone() } else { self.vswhere_any.clone() };
            self.ran.borrow_mut().push((program.to_path_buf(), args));
            read(program).and(answer)
        };
        plan_on(&System { env: &env, is_file: &is_file, read: &read, run: &run })
    }
}

fn plan_for(host: &str, vars: &[(&str, &str)]) -> Plan {
    Machine::new(host, vars).plan().expect("a plan")
}

fn words(s: &str) -> Vec<String> {
    s.split_whitespace().map(str::to_string).collect()
}

fn compiler(host: &str, cxx: &str) -> Compiler {
    let words = words(cxx);
    Compiler { family: family(&words, &Host::parse(host)), words }
}

fn flags(plan: &Plan) -> Vec<String> {
    plan.flags(&plan.compilers[0])
}

fn has(plan: &Plan, flag: &str) -> bool {
    flags(plan).iter().any(|f| f == flag)
}

fn compilers(plan: &Plan) -> Vec<Vec<String>> {
    plan.compilers.iter().map(|c| c.words.clone()).collect()
}

#[test]
fn host_facts_come_from_the_triple() {
    // (triple, object format, machine, MSVC, object extension, programs'
    // suffix, PATH separator, -fPIC)
    type Facts<'a> = (&'a str, Format, Option<&'a str>, bool, &'a str, &'a str, u8, bool);
    let cases: &[Facts] = &[
        (LINUX, Format::Elf, Some("x86-64"), false, "o", "", b':', true),
        ("x86_64-unknown-linux-gnux32", Format::Elf, Some("x32"), false, "o", "", b':', true),
        ("i686-unknown-linux-gnu", Format::Elf, Some("x86"), false, "o", "", b':', true),
        ("armv7-unknown-linux-gnueabihf", Format::Elf, Some("arm"), false, "o", "", b':', true),
        ("riscv64gc-unknown-linux-gnu", Format::Elf, Some("riscv64"), false, "o", "", b':', true),
        ("powerpc64le-unknown-linux-gnu", Format::Elf, Some("powerpc64"), false, "o", "", b':', true),
        ("powerpc64-unknown-linux-gnu", Format::Elf, Some("powerpc64 big-endian"), false, "o", "", b':', true),
        ("aarch64-apple-darwin", Format::MachO, Some("aarch64"), false, "o", "", b':', true),
        (MSVC, Format::Coff, Some("x86-64"), true, "obj", ".exe", b';', false),
        ("aarch64-pc-windows-gnullvm", Format::Coff, Some("aarch64"), false, "o", ".exe", b';', false),
        // POSIX tools, Windows objects: all code is position-independent.
        ("x86_64-pc-cygwin", Format::Coff, Some("x86-64"), false, "o", "", b':', false),
        ("wasm32-unknown-unknown", Format::Elf, None, false, "o", "", b':', true),
    ];
    for (triple, format, machine, msvc, ext, exe, sep, pic) in cases {
        let h = Host::parse(triple);
        let got = (h.format.name(), h.machine.map(|m| m.name), h.msvc, h.object_ext, h.exe, h.path_separator, h.needs_pic);
        assert_eq!(got, (format.name(), *machine, *msvc, *ext, *exe, *sep, *pic), "{triple}");
    }
}

#[test]
fn the_family_follows_the_program_name() {
    let cases: &[(&str, &str, Family)] = &[
        (LINUX, "g++-12", Family::Gcc),
        // Either compiler: the flags both take.
        (LINUX, "c++", Family::Gcc),
        (LINUX, "/usr/lib/llvm-14/bin/clang++-14", Family::Clang),
        (LINUX, "ccache /usr/bin/clang++", Family::Clang),
        (LINUX, "x86_64-w64-mingw32-g++", Family::Gcc),
        (MSVC, r"C:\VS\bin\Hostx64\x64\CL.EXE", Family::Cl),
        (MSVC, "cl.exe /nologo", Family::Cl),
        (MSVC, "sccache clang-cl.exe", Family::ClangCl),
        (MSVC, "clang-cl --target=x86_64-pc-windows-msvc", Family::ClangCl),
        (MSVC, "clang++", Family::Clang),
    ];
    for (host, cxx, want) in cases {
        assert_eq!(compiler(host, cxx).family, *want, "{cxx}");
    }
}

// (variables set, compilers tried in order, the variable they came from)
type LookupCase<'a> = (&'a [(&'a str, &'a str)], &'a [&'a str], Option<&'a str>);

#[test]
fn tool_lookup_follows_the_cc_crate_order() {
    let cases: &[LookupCase] = &[
        // Clang first: it compiles the engine in about 60 % of GCC's CPU time.
        (&[], &["clang++", "c++", "g++"], None),
        (&[("CXX", "g++-12")], &["g++-12"], Some("CXX")),
        (&[("CXX", "ccache g++")], &["ccache g++"], Some("CXX")),
        (&[("CXX", "  g++   -m64 ")], &["g++ -m64"], Some("CXX")),
        (&[("CXX", "")], &["clang++", "c++", "g++"], None),
        // A shell set up to cross-compile names the target's compiler in CXX;
        // the proc-macro is built for the host.
        (&[("CXX", "aarch64-linux-gnu-g++"), ("HOST_CXX", "g++")], &["g++"], Some("HOST_CXX")),
        (&[("HOST_CXX", "g++"), ("CXX_x86_64_unknown_linux_gnu", "clang++")], &["clang++"],
         Some("CXX_x86_64_unknown_linux_gnu")),
        (&[("CXX_x86_64_unknown_linux_gnu", "clang++"), ("CXX_x86_64-unknown-linux-gnu", "g++-12")],
         &["g++-12"], Some("CXX_x86_64-unknown-linux-gnu")),
        // The target's variables are never the host's.
        (&[("TARGET_CXX", "aarch64-linux-gnu-g++")], &["clang++", "c++", "g++"], None),
    ];
    for (vars, tried, from) in cases {
        let p = plan_for(LINUX, vars);
        let want: Vec<Vec<String>> = tried.iter().map(|t| words(t)).collect();
        assert_eq!(compilers(&p), want, "{vars:?}");
        assert_eq!(p.compiler_var.as_deref(), *from, "{vars:?}");
    }
}

#[test]
fn a_compiler_value_naming_a_file_is_taken_whole() {
    // (host, CXX, whether it names a file, the compiler's words)
    let cases: &[(&str, &str, bool, &[&str])] = &[
        (LINUX, "/opt/my tools/g++", true, &["/opt/my tools/g++"]),
        (LINUX, "/opt/my tools/g++", false, &["/opt/my", "tools/g++"]),
        (LINUX, "ccache /usr/bin/g++", false, &["ccache", "/usr/bin/g++"]),
        (MSVC, r"C:\Program Files\Microsoft Visual Studio\2022\VC\cl.exe", true,
         &[r"C:\Program Files\Microsoft Visual Studio\2022\VC\cl.exe"]),
    ];
    for (host, cxx, exists, want) in cases {
        let mut m = Machine::new(host, &[("CXX", cxx)]);
        if *exists {
            m = m.file(Path::new(cxx), "");
        }
        let p = m.plan().unwrap();
        let want: Vec<String> = want.iter().map(|w| w.to_string()).collect();
        assert_eq!(compilers(&p), vec![want], "{cxx} exists: {exists}");
    }
    // The file's compiler decides the family: cl's flags for cl.exe.
    let cl = r"C:\Program Files\VS\cl.exe";
    let p = Machine::new(MSVC, &[("CXX", cl)]).file(Path::new(cl), "").plan().unwrap();
    assert_eq!(p.compilers[0].family, Family::Cl);
}

#[test]
fn every_tool_variable_read_reruns_the_build_and_the_wrappers_do_not() {
    let p = plan_for(LINUX, &[("RUSTC_WRAPPER", "sccache"), ("CXX", "g++")]);
    for var in [
        "CXX_x86_64-unknown-linux-gnu", "CXX_x86_64_unknown_linux_gnu", "HOST_CXX", "CXX",
        "HOST_CXXFLAGS", "CXXFLAGS", "CXXFLAGS_x86_64_unknown_linux_gnu",
    ] {
        assert!(p.rerun_vars.iter().any(|v| v == var), "{var} not reported");
    }
    // The wrappers are honoured (sccache wraps the compile) but an editor
    // switches them on and off between builds; PATH changes with every
    // shell. A rebuild for each would cost more than it ever finds.
    assert_eq!(compilers(&p)[0][0], "sccache");
    for var in ["RUSTC_WRAPPER", "CARGO_BUILD_RUSTC_WRAPPER", "PATH", "TARGET", "CXXSTDLIB"] {
        assert!(!p.rerun_vars.iter().any(|v| v.contains(var)), "{var} reported");
    }
    assert_eq!(p.compiler_vars, words("CXX_x86_64-unknown-linux-gnu CXX_x86_64_unknown_linux_gnu HOST_CXX CXX"));
    assert!(plan_for("aarch64-apple-darwin", &[]).rerun_vars.iter().any(|v| v == "MACOSX_DEPLOYMENT_TARGET"));
}

#[test]
fn linux_gnu_commands_and_names() {
    let p = plan_for(LINUX, &[]);
    assert_eq!(
        p.compile_command(&compiler(LINUX, "ccache g++"), "/src", "/o/u.cpp", "/o/u.o"),
        words("ccache g++ -O0 -fvisibility=hidden -fvisibility-inlines-hidden \
               -fomit-frame-pointer -fno-asynchronous-unwind-tables -m64 -std=c++17 \
               -fno-exceptions -fno-rtti -fno-lto -fno-sanitize=all -fno-stack-protector -fPIC \
               -I /src -c /o/u.cpp -o /o/u.o")
    );
    // The engine needs no C++ runtime, nor anything linked after it.
    assert!(p.link_after.is_empty() && p.compiler_path.is_none());
}

#[test]
fn user_flags_win_except_over_what_the_object_needs() {
    let arch = "-march=x86-64 -mtune=generic -O2 -pipe -fno-plt -fexceptions -Wp,-D_FORTIFY_SOURCE=3 -g -flto=auto";
    // dpkg-buildflags on i686, MSYS2's makepkg_mingw.conf.
    let dpkg = "-g -O2 -ffile-prefix-map=/build/pkg=. -fstack-protector-strong -fstack-clash-protection -Wformat";
    let msys2 = "-march=nocona -msahf -mtune=generic -O2 -pipe -Wp,-D_FORTIFY_SOURCE=2 -fstack-protector-strong";
    let gnu = "-fno-exceptions -fno-rtti -fno-lto -fno-sanitize=all -fno-stack-protector";
    // (host, compiler, CXXFLAGS, the command's flags from the user's on)
    let cases: &[(&str, &str, &str, String)] = &[
        (LINUX, "g++", arch, format!("{arch} -std=c++17 {gnu} -fPIC")),
        (LINUX, "clang++", "-O2 -flto=thin -fsanitize=address -fno-PIC",
         format!("-O2 -flto=thin -fsanitize=address -fno-PIC -std=c++17 {gnu} -fPIC")),
        // A project's own C++ setting, leaking into every build script.
        (LINUX, "g++", "-std=gnu++14", format!("-std=gnu++14 -std=c++17 {gnu} -fPIC")),
        ("i686-unknown-linux-gnu", "g++", dpkg, format!("{dpkg} -std=c++17 {gnu} -fPIC")),
        ("x86_64-pc-windows-gnu", "x86_64-w64-mingw32-g++", msys2, format!("{msys2} -std=c++17 {gnu}")),
        (MSVC, "cl.exe", "/O2 /GL /EHsc /std:c++14", "/O2 /GL /EHsc /std:c++14 /std:c++17 /EHs-c- /GL-".into()),
        (ARM_MSVC, "clang-cl", "-flto=thin /EHsc", "-flto=thin /EHsc /std:c++17 /EHs-c- -fno-lto -fno-sanitize=all".into()),
    ];
    for (host, cxx, user, tail) in cases {
        let p = plan_for(host, &[("CXX", cxx), ("CXXFLAGS", user)]);
        let flags = flags(&p);
        let tail = words(tail);
        assert_eq!(flags[flags.len() - tail.len()..], tail[..], "{host} {cxx}");
        // Ours come first, so that the user's -O2 beats our -O0.
        let ours = flags.iter().position(|f| f == "-O0" || f == "/Od").unwrap();
        assert!(ours < flags.len() - tail.len(), "{host} {cxx}: {flags:?}");
    }
}

#[test]
fn instrumentation_is_left_out_of_the_engine() {
    // (CXXFLAGS, what is left out, what stays)
    let cases: &[(&str, &str, &str)] = &[
        ("--coverage -O1", "--coverage", "-O1"),
        // GCC still needs __gcov_* after the -fno- forms.
        ("-fprofile-arcs -ftest-coverage -fno-profile-arcs -fno-test-coverage",
         "-fprofile-arcs -ftest-coverage", "-fno-profile-arcs -fno-test-coverage"),
        ("-fprofile-instr-generate -fcoverage-mapping", "-fprofile-instr-generate -fcoverage-mapping", ""),
        ("-fprofile-generate=/tmp/p -pg", "-fprofile-generate=/tmp/p -pg", ""),
        ("-fsanitize-coverage=trace-pc-guard -fno-sanitize-coverage=trace-cmp", "-fsanitize-coverage=trace-pc-guard",
         "-fno-sanitize-coverage=trace-cmp"),
        ("-fprofile-update=atomic -coverage", "-coverage", "-fprofile-update=atomic"),
    ];
    for (user, dropped, kept) in cases {
        for cxx in ["g++", "clang++"] {
            let p = plan_for(LINUX, &[("CXX", cxx), ("CXXFLAGS", user)]);
            assert_eq!(p.dropped_flags, words(dropped), "{user}");
            let flags = flags(&p);
            let std = flags.iter().position(|f| f == "-std=c++17").unwrap();
            let m64 = flags.iter().position(|f| f == "-m64" || f.starts_with("--target")).unwrap();
            assert_eq!(flags[m64 + 1..std], words(kept)[..], "{user}");
        }
    }
}

#[test]
fn a_cache_in_rustc_wrapper_wraps_the_compile() {
    let bin = Path::new("/usr/bin");
    // (variables, compilers on PATH, compilers tried)
    let cases: &[(&[(&str, &str)], &[&str], &[&str])] = &[
        (&[("RUSTC_WRAPPER", "sccache"), ("CXX", "g++")], &[], &["sccache g++"]),
        (&[("RUSTC_WRAPPER", "/home/u/.cargo/bin/sccache"), ("CXX", "g++ -m64")], &[],
         &["/home/u/.cargo/bin/sccache g++ -m64"]),
        (&[("CARGO_BUILD_RUSTC_WRAPPER", "cachepot"), ("CXX", "clang++")], &[], &["cachepot clang++"]),
        (&[("RUSTC_WRAPPER", "buildcache"), ("CXX", "clang++")], &[], &["buildcache clang++"]),
        // The compiler's own wrapper stays alone.
        (&[("RUSTC_WRAPPER", "sccache"), ("CXX", "ccache g++")], &[], &["ccache g++"]),
        // Only caches: another wrapper is a tool for rustc alone.
        (&[("RUSTC_WRAPPER", "/usr/local/bin/clippy-driver"), ("CXX", "g++")], &[], &["g++"]),
        // The one cargo runs: RUSTC_WRAPPER first.
        (&[("RUSTC_WRAPPER", "mywrap"), ("CARGO_BUILD_RUSTC_WRAPPER", "sccache"), ("CXX", "g++")], &[], &["g++"]),
        (&[("RUSTC_WRAPPER", ""), ("CXX", "g++")], &[], &["g++"]),
        // Behind the cache only the defaults on PATH, since a missing one
        // fails in the cache rather than being passed over.
        (&[("RUSTC_WRAPPER", "sccache")], &["c++", "g++"], &["sccache c++", "sccache g++"]),
        (&[("RUSTC_WRAPPER", "sccache")], &[], &["clang++", "c++", "g++"]),
    ];
    for (vars, on_path, want) in cases {
        let mut vars = vars.to_vec();
        vars.push(("PATH", "/nowhere:/usr/bin"));
        let mut m = Machine::new(LINUX, &vars);
        for name in *on_path {
            m = m.file(&bin.join(name), "");
        }
        let want: Vec<Vec<String>> = want.iter().map(|w| words(w)).collect();
        assert_eq!(compilers(&m.plan().unwrap()), want, "{vars:?}");
    }
    // On Windows hosts: `.exe`, `;` and cl's `/` arguments.
    let m = Machine::new(MSVC, &[("RUSTC_WRAPPER", r"C:\Users\u\.cargo\bin\sccache.exe"), ("CXX", "cl.exe /nologo")]);
    assert_eq!(compilers(&m.plan().unwrap()), vec![words(r"C:\Users\u\.cargo\bin\sccache.exe cl.exe /nologo")]);
    let m = Machine::new("x86_64-pc-windows-gnu", &[("RUSTC_WRAPPER", "sccache"), ("PATH", r"C:\a;C:\mingw\bin")])
        .file(&Path::new(r"C:\mingw\bin").join("g++.exe"), "");
    assert_eq!(compilers(&m.plan().unwrap()), vec![words("sccache g++")]);
    // A compiler that discovery found is wrapped as it is.
    let clang_cl = Path::new(r"C:\LLVM\bin").join("clang-cl.exe");
    let m = Machine::new(MSVC, &[("RUSTC_WRAPPER", "sccache"), ("PATH", r"C:\LLVM\bin")]).file(&clang_cl, "");
    assert_eq!(compilers(&m.plan().unwrap()), vec![vec!["sccache".to_string(), clang_cl.display().to_string()]]);
}

#[test]
fn the_host_architecture_reaches_the_compiler() {
    // (host, compiler, MACOSX_DEPLOYMENT_TARGET, the flags for the architecture)
    let cases: &[(&str, &str, &str, &str)] = &[
        (LINUX, "clang++", "", "--target=x86_64-unknown-linux-gnu"),
        (LINUX, "/usr/lib/llvm-14/bin/clang++-14", "", "--target=x86_64-unknown-linux-gnu"),
        (LINUX, "sccache clang++", "", "--target=x86_64-unknown-linux-gnu"),
        (LINUX, "g++", "", "-m64"),
        // `c++` and `cc` may be either: the flags both take.
        (LINUX, "c++", "", "-m64"),
        ("i686-unknown-linux-gnu", "g++", "", "-m32"),
        ("i686-unknown-linux-gnu", "c++", "", "-m32"),
        ("i686-unknown-linux-gnu", "clang++", "", "--target=i686-unknown-linux-gnu"),
        ("x86_64-unknown-linux-gnux32", "g++", "", "-mx32"),
        ("aarch64-unknown-linux-gnu", "clang++", "", "--target=aarch64-unknown-linux-gnu"),
        // GCC builds for its one target, and says so only by its object.
        ("aarch64-unknown-linux-gnu", "g++", "", ""),
        ("riscv64gc-unknown-linux-gnu", "clang++", "", "--target=riscv64-unknown-linux-gnu"),
        ("aarch64-pc-windows-gnullvm", "clang++", "", "--target=aarch64-pc-windows-gnu"),
        ("aarch64-apple-darwin", "clang++", "", "--target=arm64-apple-macosx11.0"),
        ("x86_64-apple-darwin", "clang++", "", "--target=x86_64-apple-macosx10.12"),
        ("x86_64-apple-darwin", "clang++", "13.1", "-mmacosx-version-min=13.1 --target=x86_64-apple-macosx13.1"),
        ("aarch64-apple-darwin", "g++-14", "", "-arch arm64"),
        ("x86_64-apple-darwin", "c++", "10.15", "-mmacosx-version-min=10.15 -arch x86_64"),
        ("x86_64-pc-windows-gnu", "x86_64-w64-mingw32-g++", "", "-m64"),
        ("x86_64-pc-cygwin", "g++", "", "-m64"),
        (MSVC, "clang-cl", "", "--target=x86_64-pc-windows-msvc"),
        (ARM_MSVC, "clang++", "", "--target=aarch64-pc-windows-msvc"),
        (MSVC, "cl.exe", "", ""),
        // The compiler's value already says.
        (LINUX, "clang++ --target=x86_64-linux-gnu", "", ""),
    ];
    for (host, cxx, min, want) in cases {
        let p = plan_for(host, &[("CXX", cxx), ("MACOSX_DEPLOYMENT_TARGET", min)]);
        let flags = flags(&p);
        let arch: Vec<&String> = flags
            .iter()
            .filter(|f| f.starts_with("--target") || f.starts_with("-m") || f.starts_with("-arch")
                || ["arm64", "x86_64"].contains(&f.as_str()))
            .collect();
        assert_eq!(arch, words(want).iter().collect::<Vec<_>>(), "{host} {cxx}");
    }
    // Each default candidate gets its own: clang++ the triple, g++ -m64.
    let p = plan_for(LINUX, &[]);
    assert_eq!(p.compilers[0].family, Family::Clang);
    assert!(p.flags(&p.compilers[0]).contains(&"--target=x86_64-unknown-linux-gnu".to_string()));
    assert!(p.flags(&p.compilers[2]).contains(&"-m64".to_string()));
}

#[test]
fn optimisation_and_debug_follow_the_profile() {
    // (OPT_LEVEL, DEBUG, GNU flags, cl flags)
    let low_gnu = format!("-O{}", build_plan::LOW_OPT_LEVEL);
    let low_cl = if build_plan::LOW_OPT_LEVEL == "0" { "/Od" } else { "/O1" };
    let cases: &[(&str, &str, &[&str], &[&str])] = &[
        ("0", "true", &[&low_gnu, "-g"], &[low_cl, "/Z7"]),
        ("1", "false", &["-O1"], &["/O1"]),
        ("2", "false", &["-O2"], &["/O2"]),
        ("3", "true", &["-O2", "-g"], &["/O2", "/Z7"]),
        ("s", "false", &["-Os"], &["/O1"]),
        ("z", "false", &["-Os"], &["/O1"]),
    ];
    let opt_flag = |f: &&String| f.starts_with("-O") || f.starts_with("/O") || *f == "-g" || *f == "/Z7";
    for (level, debug, gnu, cl) in cases {
        for (host, cxx, want) in [(LINUX, "g++", gnu), (MSVC, "cl.exe", cl)] {
            let p = plan_for(host, &[("OPT_LEVEL", level), ("DEBUG", debug), ("CXX", cxx)]);
            let got: Vec<String> = flags(&p).into_iter().filter(|f| opt_flag(&f)).collect();
            assert_eq!(got, *want, "{host} OPT_LEVEL={level} DEBUG={debug}");
        }
    }
}

#[test]
fn windows_msvc_commands() {
    let p = plan_for(MSVC, &[("CXX", "cl.exe"), ("CARGO_CFG_TARGET_FEATURE", "fxsr,sse,sse2")]);
    // /utf-8: the sources are read as UTF-8 in any code page.
    assert_eq!(
        p.compile_command(&p.compilers[0], "C:\\v\\src", "C:\\o\\u.cpp", "C:\\o\\u.obj"),
        words("cl.exe /nologo /utf-8 /D_HAS_EXCEPTIONS=0 /Od /MD /std:c++17 /EHs-c- /GL- /IC:\\v\\src \
               /c C:\\o\\u.cpp /FoC:\\o\\u.obj")
    );
    let crt_static = plan_for(MSVC, &[("CXX", "cl.exe"), ("CARGO_CFG_TARGET_FEATURE", "crt-static,fxsr")]);
    assert!(has(&crt_static, "/MT") && !has(&crt_static, "/MD"));
    let clang_cl = plan_for(ARM_MSVC, &[("CXX", "sccache clang-cl.exe")]);
    assert!(has(&clang_cl, "/utf-8") && has(&clang_cl, "/std:c++17"));
    // The flags follow the compiler, not the triple.
    let gnu = plan_for(MSVC, &[("CXX", "clang++")]);
    assert!(has(&gnu, "-std=c++17") && has(&gnu, "-fno-exceptions") && !has(&gnu, "-fPIC") && !has(&gnu, "/utf-8"));
    // MinGW: rustc's own -lmsvcrt comes before the object, and GNU ld does
    // not go back to it.
    assert_eq!(plan_for("x86_64-pc-windows-gnu", &[]).link_after, words("-lmsvcrt"));
    assert!(plan_for("x86_64-pc-cygwin", &[]).link_after.is_empty());
}

/// A Visual Studio tree as the Installer lays it out, under a folder with
/// spaces, with cl.exe in the toolset folders given (`x64/x64` for
/// Hostx64\x64) and a default toolset version unless `version` is empty.
fn visual_studio(mut m: Machine, install: &Path, version: &str, toolsets: &[&str]) -> Machine {
    let vc = install.join("VC");
    if !version.is_empty() {
        m = m.file(&vc.join("Auxiliary/Build/Microsoft.VCToolsVersion.default.txt"), &format!("{version}\r\n"));
    }
    for toolset in toolsets {
        let (host, target) = toolset.split_once('/').unwrap();
        m = m.file(&vc.join("Tools/MSVC").join(version).join("bin").join(format!("Host{host}")).join(target).join("cl.exe"), "");
    }
    m
}

#[test]
fn msvc_discovery_as_visual_studio_documents_it() {
    let pf86 = Path::new("/fake/Program Files (x86)");
    let vswhere = pf86.join("Microsoft Visual Studio/Installer/vswhere.exe");
    let install = pf86.join("Microsoft Visual Studio/2022/Build Tools");
    let prompt_dir = Path::new("/fake/VS Prompt/Tools/MSVC/14.38.1/");
    let on_path = Path::new("/fake/prompt bin");
    let llvm = Path::new("/fake/LLVM/bin");
    let bin = install.join("VC/Tools/MSVC/14.40.33807/bin");
    let vs_cl = |toolset: &str| {
        let (host, target) = toolset.split_once('/').unwrap();
        bin.join(format!("Host{host}")).join(target).join("cl.exe")
    };
    let prompt_cl = |toolset: &str| {
        let (host, target) = toolset.split_once('/').unwrap();
        prompt_dir.join("bin").join(format!("Host{host}")).join(target).join("cl.exe")
    };

    // (host, variables, tree: vs:<toolsets> = vswhere's installation with
    // cl.exe in those toolset folders, vs-empty = an installation vswhere
    // reports with the C++ component but no toolset, vs-bare = one it
    // reports only when not asked for the C++ tools, path = cl.exe on PATH,
    // tools:<toolset> = cl.exe under VCToolsInstallDir, llvm = clang-cl on
    // PATH; the compiler found and the folder its PATH starts with, or the
    // words of the failure)
    type Found = (PathBuf, Option<PathBuf>);
    type Case<'a> = (&'a str, &'a [(&'a str, &'a str)], &'a str, Result<Found, &'a [&'a str]>);
    let found_without_arm64 = format!("Visual Studio at {}, but not its C++ tools for arm64", install.display());
    let without_arm64 = [
        found_without_arm64.as_str(), "Add the \"Desktop development with C++\" workload to that installation", "ARM64",
    ];
    let prompt_x64: &[(&str, &str)] = &[("VSCMD_ARG_TGT_ARCH", "x64")];
    let prompt_arm: &[(&str, &str)] = &[("VSCMD_ARG_TGT_ARCH", "arm64")];
    let cases: Vec<Case> = vec![
        (MSVC, prompt_x64, "path tools:x64/x64 vs:x64/x64", Ok((on_path.join("cl.exe"), None))),
        (MSVC, prompt_x64, "tools:x64/x64 vs:x64/x64", Ok((prompt_cl("x64/x64"), None))),
        (MSVC, prompt_x64, "vs:x64/x64", Ok((vs_cl("x64/x64"), None))),
        // An x86 prompt on an x64 host would hand an x86 object to the link.
        (MSVC, &[("VSCMD_ARG_TGT_ARCH", "x86")], "path tools:x64/x64 vs:x64/x64", Ok((vs_cl("x64/x64"), None))),
        (MSVC, &[], "vs:x64/x64 llvm path", Ok((vs_cl("x64/x64"), None))),
        // Arm64 with Visual Studio 2019 or 2022 before 17.4: the cross
        // compilers under emulation, x64's first, with their host's DLLs.
        (ARM_MSVC, &[], "vs:arm64/arm64,x64/arm64 llvm", Ok((vs_cl("arm64/arm64"), None))),
        (ARM_MSVC, &[], "vs:x86/arm64,x64/arm64", Ok((vs_cl("x64/arm64"), Some(bin.join("Hostx64/x64"))))),
        (ARM_MSVC, &[], "vs:x86/arm64", Ok((vs_cl("x86/arm64"), Some(bin.join("Hostx86/x86"))))),
        (ARM_MSVC, prompt_arm, "tools:x64/arm64", Ok((prompt_cl("x64/arm64"), Some(prompt_dir.join("bin/Hostx64/x64"))))),
        // The toolset for another host only is no compiler for this one.
        (ARM_MSVC, &[], "vs:x64/x64 llvm", Ok((llvm.join("clang-cl.exe"), None))),
        (MSVC, &[], "llvm path", Ok((llvm.join("clang-cl.exe"), None))),
        // A portable setup: only PATH.
        (MSVC, &[], "path", Ok((on_path.join("cl.exe"), None))),
        // The family of variables comes before everything.
        (MSVC, &[("CXX", "clang-cl")], "path vs:x64/x64", Ok(("clang-cl".into(), None))),
        (MSVC, &[("VSCMD_ARG_TGT_ARCH", "x86")], "path",
         Err(&["Visual Studio Build Tools", "\"Desktop development with C++\"", "Developer prompt", "CXX",
               "for x86 (VSCMD_ARG_TGT_ARCH), not for this host's x64"])),
        (MSVC, &[], "", Err(&["vswhere finds no Visual Studio", "Visual Studio Build Tools", "CXX"])),
        // Found, but without what compiles: name it and what to add.
        (ARM_MSVC, &[], "vs:x64/x64",
         Err(&without_arm64)),
        (MSVC, &[], "vs-empty", Err(&["Build Tools, but not its C++ tools for x64", "to that installation"])),
        (MSVC, &[], "vs-bare", Err(&["Build Tools, but not its C++ tools for x64", "to that installation"])),
    ];
    for (host, vars, tree, want) in cases {
        let path = format!("{};{}", on_path.display(), llvm.display());
        let mut all = vars.to_vec();
        let tools = prompt_dir.display().to_string();
        all.extend([("ProgramFiles(x86)", pf86.to_str().unwrap()), ("PATH", &path), ("VCToolsInstallDir", &tools)]);
        let mut m = Machine::new(host, &all);
        for part in tree.split_whitespace() {
            let (what, toolsets) = part.split_once(':').unwrap_or((part, ""));
            let toolsets: Vec<&str> = toolsets.split(',').filter(|t| !t.is_empty()).collect();
            m = match what {
                "path" => m.file(&on_path.join("cl.exe"), ""),
                "llvm" => m.file(&llvm.join("clang-cl.exe"), ""),
                "tools" => m.file(&prompt_cl(toolsets[0]), ""),
                "vs" | "vs-empty" => {
                    let version = if what == "vs" { "14.40.33807" } else { "" };
                    m.vswhere = Some(format!("{}\r\n", install.display()));
                    visual_studio(m, &install, version, &toolsets).file(&vswhere, "")
                }
                "vs-bare" => {
                    m.vswhere_any = Some(format!("{}\r\n", install.display()));
                    m.file(&vswhere, "")
                }
                _ => panic!("{part}"),
            };
        }
        let label = format!("{host} {vars:?} {tree}");
        match (&want, m.plan()) {
            (Ok((cl, dlls)), Ok(p)) => {
                assert_eq!(p.compilers.len(), 1, "{label}");
                assert_eq!(p.compilers[0].words.len(), 1, "{label}");
                assert_eq!(Path::new(&p.compilers[0].words[0]), cl.as_path(), "{label}");
                assert!(p.compilers[0].family.takes_cl_flags(), "{label}");
                let first = p.compiler_path.as_ref().map(|path| PathBuf::from(path.split(';').next().unwrap()));
                assert_eq!(&first, dlls, "{label}");
                if let Some(path) = &p.compiler_path {
                    assert!(path.ends_with(&format!(";{}", m.vars.iter().find(|(k, _)| k == "PATH").unwrap().1)), "{label}");
                }
                assert!(!p.rerun_vars.iter().any(|v| v == "INCLUDE" || v == "LIB"), "{label}");
            }
            (Err(parts), Err(msg)) => {
                for part in parts.iter() {
                    assert!(msg.contains(part), "{label}: {part:?} not in {msg}");
                }
                assert!(!msg.contains("apt-get"), "{label}: {msg}");
            }
            (want, got) => panic!("{label}: wanted {want:?}, got {:?}", got.map(|p| compilers(&p))),
        }
        // vswhere is asked exactly as Visual Studio documents, for this
        // host; without the component only to name what is missing.
        let component = if host == ARM_MSVC { "ARM64" } else { "x86.x64" };
        let asked: Vec<String> = m.ran.borrow().iter().map(|(program, args)| {
            assert_eq!(program, &vswhere, "{label}");
            args.clone()
        }).collect();
        let documented = format!("-latest -prerelease -products * -requires \
            Microsoft.VisualStudio.Component.VC.Tools.{component} -property installationPath");
        assert!(asked.is_empty() || asked[0] == documented, "{label}: {asked:?}");
        if asked.len() > 1 {
            assert_eq!(asked[1..], ["-latest -prerelease -products * -property installationPath"], "{label}");
            assert!(want.is_err(), "{label}");
        }
    }
}

#[test]
fn objects_for_another_target_are_named() {
    // Headers as read from a file: 20 bytes, zeros past a short one.
    let fixed = |bytes: Vec<u8>| {
        let mut h = [0u8; 20];
        h[..bytes.len()].copy_from_slice(&bytes);
        h
    };
    let elf = |class: u8, data: u8, machine: u16| {
        let mut h = vec![0x7f, b'E', b'L', b'F', class, data];
        h.resize(18, 0);
        h.extend(if data == 2 { machine.to_be_bytes() } else { machine.to_le_bytes() });
        fixed(h)
    };
    let macho = |cpu: u32| {
        let mut h = vec![0xcf, 0xfa, 0xed, 0xfe];
        h.extend(cpu.to_le_bytes());
        fixed(h)
    };
    let coff = |machine: u16| fixed(machine.to_le_bytes().to_vec());
    let bigobj = |machine: u16| {
        let mut h = vec![0, 0, 0xff, 0xff, 2, 0];
        h.extend(machine.to_le_bytes());
        fixed(h)
    };
    // (header, what it is)
    let kinds: &[([u8; 20], Option<(Format, &str)>)] = &[
        (elf(2, 1, 62), Some((Format::Elf, "x86-64"))),
        (elf(1, 1, 3), Some((Format::Elf, "x86"))),
        (elf(1, 1, 62), Some((Format::Elf, "x32"))),
        (elf(2, 1, 183), Some((Format::Elf, "aarch64"))),
        (elf(2, 2, 21), Some((Format::Elf, "powerpc64 big-endian"))),
        (elf(2, 2, 22), Some((Format::Elf, "s390x big-endian"))),
        (elf(2, 1, 9999), Some((Format::Elf, "unknown-machine"))),
        (macho(0x0100_000c), Some((Format::MachO, "aarch64"))),
        (macho(0x0100_0007), Some((Format::MachO, "x86-64"))),
        (coff(0x8664), Some((Format::Coff, "x86-64"))),
        (coff(0xaa64), Some((Format::Coff, "aarch64"))),
        (bigobj(0x014c), Some((Format::Coff, "x86"))),
        (fixed(b"BC\xc0\xde".to_vec()), None),
        (fixed(Vec::new()), None),
    ];
    for (header, want) in kinds {
        assert_eq!(object_kind(header).as_ref(), want.as_ref(), "{header:x?}");
    }

    // (host, header, whether it is foreign)
    let cases: &[(&str, [u8; 20], bool)] = &[
        (LINUX, elf(2, 1, 62), false),
        (LINUX, coff(0x8664), true),
        (LINUX, elf(2, 1, 183), true),
        (LINUX, elf(1, 1, 3), true),
        ("i686-unknown-linux-gnu", elf(1, 1, 3), false),
        ("aarch64-unknown-linux-gnu", elf(2, 1, 183), false),
        ("powerpc64le-unknown-linux-gnu", elf(2, 1, 21), false),
        ("powerpc64le-unknown-linux-gnu", elf(2, 2, 21), true),
        ("aarch64-apple-darwin", macho(0x0100_000c), false),
        ("aarch64-apple-darwin", macho(0x0100_0007), true),
        (MSVC, coff(0x8664), false),
        (MSVC, coff(0x014c), true),
        ("x86_64-pc-windows-gnu", bigobj(0x8664), false),
        (ARM_MSVC, coff(0x8664), true),
        // Cygwin's GCC makes COFF objects, not ELF.
        ("x86_64-pc-cygwin", coff(0x8664), false),
        ("x86_64-pc-cygwin", elf(2, 1, 62), true),
        // What cannot be told is let through, for the link to judge.
        (LINUX, fixed(b"BC\xc0\xde".to_vec()), false),
        ("wasm32-unknown-unknown", coff(0x8664), false),
    ];
    for (host, header, foreign) in cases {
        let p = plan_for(host, &[("CXX", "c++")]);
        assert_eq!(p.foreign_object(&p.compilers[0], header).is_some(), *foreign, "{host} {header:x?}");
    }

    // The cross shell's CXX: what to set instead.
    let p = plan_for(LINUX, &[("CXX", "x86_64-w64-mingw32-g++")]);
    let msg = p.foreign_object(&p.compilers[0], &coff(0x8664)).unwrap();
    for part in ["`x86_64-w64-mingw32-g++` from CXX", "COFF x86-64", "ELF x86-64", "HOST_CXX",
                 "CXX_x86_64-unknown-linux-gnu"] {
        assert!(msg.contains(part), "{part:?} not in {msg}");
    }
    let p = plan_for(LINUX, &[("HOST_CXX", "x86_64-w64-mingw32-g++")]);
    assert!(p.foreign_object(&p.compilers[0], &coff(0x8664)).unwrap().contains("from HOST_CXX"));
}

#[test]
fn windows_gnu_cygwin_and_macos_flags() {
    for host in ["x86_64-pc-windows-gnu", "x86_64-pc-cygwin"] {
        let p = plan_for(host, &[("CXX", "g++")]);
        // All code is position-independent there; Windows unwinds by its
        // own tables, which the flag would take away.
        assert!(!has(&p, "-fPIC") && has(&p, "-std=c++17"), "{host}");
        assert!(has(&p, "-fomit-frame-pointer") && !has(&p, "-fno-asynchronous-unwind-tables"), "{host}");
    }
    let p = plan_for("aarch64-apple-darwin", &[("MACOSX_DEPLOYMENT_TARGET", "10.15")]);
    // Apple's ABIs expect frame records and unwind information.
    assert!(!has(&p, "-fomit-frame-pointer") && !has(&p, "-fno-asynchronous-unwind-tables"));
    let unset = plan_for("x86_64-apple-darwin", &[]);
    assert!(!flags(&unset).iter().any(|f| f.starts_with("-mmacosx-version-min")));
}

/// The MinGW cross compiler takes every engine source with the plan's flags
/// for x86_64-pc-windows-gnu. Run by scripts/build-matrix, where the
/// compiler is installed.
#[test]
#[ignore = "needs x86_64-w64-mingw32-g++; scripts/build-matrix runs it"]
fn mingw_compiles_every_engine_source() {
    let cxx = "x86_64-w64-mingw32-g++";
    let p = plan_for("x86_64-pc-windows-gnu", &[("CXX", cxx), ("CXXFLAGS", "-Werror -pedantic")]);
    let root = std::path::Path::new(env!("CARGO_MANIFEST_DIR")).join("../..");
    let src = root.join("src");
    let out = std::env::temp_dir().join(format!("vexil-mingw-{}", std::process::id()));
    std::fs::create_dir_all(&out).unwrap();
    let mut sources = Vec::new();
    let mut dirs = vec![src.clone()];
    while let Some(dir) = dirs.pop() {
        for entry in std::fs::read_dir(&dir).unwrap() {
            let path = entry.unwrap().path();
            if path.is_dir() {
                dirs.push(path);
            } else if path.extension().map_or(false, |e| e == "cpp") {
                sources.push(path);
            }
        }
    }
    assert!(sources.len() > 10);
    let failures = std::sync::Mutex::new(Vec::new());
    let next = std::sync::atomic::AtomicUsize::new(0);
    std::thread::scope(|s| {
        for _ in 0..vexil_e2e::jobs::limit() {
            s.spawn(|| loop {
                let i = next.fetch_add(1, std::sync::atomic::Ordering::SeqCst);
                let source = match sources.get(i) {
                    Some(source) => source,
                    None => return,
                };
                let object = out.join(format!("{}.{}", i, p.host.object_ext));
                let cmd = p.compile_command(&p.compilers[0], &src.display().to_string(),
                                            &source.display().to_string(), &object.display().to_string());
                let _slot = vexil_e2e::jobs::Slot::take();
                let o = std::process::Command::new(&cmd[0]).args(&cmd[1..]).output().expect(cxx);
                if !o.status.success() || !o.stderr.is_empty() {
                    failures.lock().unwrap().push(format!("{}\n{}", cmd.join(" "), String::from_utf8_lossy(&o.stderr)));
                }
            });
        }
    });
    let _ = std::fs::remove_dir_all(&out);
    let failures = failures.into_inner().unwrap();
    assert!(failures.is_empty(), "{}", failures.join("\n"));
}
