// The engine's build plan for hosts and environments this machine cannot
// try, checked from the same file build.rs includes, against a faked machine.

#[allow(dead_code)]
#[path = "../../../build_plan.rs"]
mod build_plan;

use build_plan::{object_kind, plan_on, Plan, Style, System};
use std::cell::RefCell;
use std::path::{Path, PathBuf};

const LINUX: &str = "x86_64-unknown-linux-gnu";

/// A machine: its variables, its files (path and text), what vswhere prints,
/// and the programs the plan ran, with their arguments.
struct Machine {
    vars: Vec<(String, String)>,
    // Paths compared as paths: on Windows a joined path may mix separators.
    files: Vec<(PathBuf, String)>,
    vswhere: Option<String>,
    ran: RefCell<Vec<(PathBuf, String)>>,
}

impl Machine {
    fn new(host: &str, vars: &[(&str, &str)]) -> Machine {
        let mut all: Vec<(String, String)> = vec![
            ("TARGET".into(), host.into()),
            ("HOST".into(), host.into()),
            ("OPT_LEVEL".into(), "0".into()),
            ("DEBUG".into(), "false".into()),
        ];
        for (k, v) in vars {
            all.retain(|(name, _)| name != k);
            all.push(((*k).to_string(), (*v).to_string()));
        }
        Machine { vars: all, files: Vec::new(), vswhere: None, ran: RefCell::new(Vec::new()) }
    }

    fn file(mut self, path: &Path, text: &str) -> Machine {
        self.files.push((path.to_path_buf(), text.to_string()));
        self
    }

    fn plan(&self) -> Result<Plan, String> {
        let env = |name: &str| self.vars.iter().find(|(k, _)| k == name).map(|(_, v)| v.clone());
        let read = |path: &Path| {
            self.files.iter().find(|(p, _)| p == path).map(|(_, text)| text.clone())
        };
        let is_file = |path: &Path| read(path).is_some();
        let run = |program: &Path, args: &[&str]| {
            self.ran.borrow_mut().push((program.to_path_buf(), args.join(" ")));
            match read(program) {
                Some(_) => self.vswhere.clone(),
                None => None,
            }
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

fn has(plan: &Plan, flag: &str) -> bool {
    plan.flags_for(&plan.compilers[0]).iter().any(|f| f == flag)
}

// (variables set, compilers tried in order, the variable they came from)
type LookupCase<'a> = (&'a [(&'a str, &'a str)], &'a [&'a str], Option<&'a str>);

#[test]
fn tool_lookup_follows_the_cc_crate_order() {
    let cases: &[LookupCase] = &[
        (&[], &["c++", "clang++", "g++"], None),
        (&[("CXX", "g++-12")], &["g++-12"], Some("CXX")),
        (&[("CXX", "ccache g++")], &["ccache g++"], Some("CXX")),
        (&[("CXX", "  g++   -m64 ")], &["g++ -m64"], Some("CXX")),
        (&[("CXX", "")], &["c++", "clang++", "g++"], None),
        // A shell set up to cross-compile names the target's compiler in CXX;
        // the proc-macro is built for the host.
        (&[("CXX", "aarch64-linux-gnu-g++"), ("HOST_CXX", "g++")], &["g++"], Some("HOST_CXX")),
        (&[("HOST_CXX", "g++"), ("CXX_x86_64_unknown_linux_gnu", "clang++")], &["clang++"],
         Some("CXX_x86_64_unknown_linux_gnu")),
        (&[("CXX_x86_64_unknown_linux_gnu", "clang++"), ("CXX_x86_64-unknown-linux-gnu", "g++-12")],
         &["g++-12"], Some("CXX_x86_64-unknown-linux-gnu")),
    ];
    for (vars, tried, from) in cases {
        let p = plan_for(LINUX, vars);
        let want: Vec<Vec<String>> = tried.iter().map(|t| words(t)).collect();
        assert_eq!(p.compilers, want, "{vars:?}");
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
        ("x86_64-pc-windows-msvc", r"C:\Program Files\Microsoft Visual Studio\2022\VC\cl.exe", true,
         &[r"C:\Program Files\Microsoft Visual Studio\2022\VC\cl.exe"]),
    ];
    for (host, cxx, exists, want) in cases {
        let mut m = Machine::new(host, &[("CXX", cxx)]);
        if *exists {
            m = m.file(Path::new(cxx), "");
        }
        let p = m.plan().unwrap();
        let want: Vec<String> = want.iter().map(|w| w.to_string()).collect();
        assert_eq!(p.compilers, vec![want], "{cxx} exists: {exists}");
    }
    // The file's compiler decides the style: cl's flags for cl.exe.
    let cl = r"C:\Program Files\VS\cl.exe";
    let p = Machine::new("x86_64-pc-windows-msvc", &[("CXX", cl)]).file(Path::new(cl), "").plan().unwrap();
    assert_eq!(p.style, Style::Msvc);
}

#[test]
fn every_variable_read_is_reported_for_rerun() {
    let p = plan_for(LINUX, &[]);
    for var in [
        "CXX_x86_64-unknown-linux-gnu", "CXX_x86_64_unknown_linux_gnu", "HOST_CXX", "CXX",
        "HOST_CXXFLAGS", "CXXFLAGS", "CXXFLAGS_x86_64_unknown_linux_gnu",
        "CXXSTDLIB", "HOST_CXXSTDLIB", "CXXSTDLIB_x86_64-unknown-linux-gnu",
        "RUSTC_WRAPPER", "CARGO_BUILD_RUSTC_WRAPPER",
    ] {
        assert!(p.env_read.iter().any(|v| v == var), "{var} not reported");
    }
    // PATH changes with every shell; a rebuild for each would cost more than
    // it ever finds.
    assert!(!p.env_read.iter().any(|v| v == "PATH"));
    assert_eq!(p.compiler_vars, words("CXX_x86_64-unknown-linux-gnu CXX_x86_64_unknown_linux_gnu HOST_CXX CXX"));
    // Cross-compiling, the target's variables are the ones that count.
    let cross = plan_for("aarch64-unknown-linux-gnu", &[("HOST", LINUX), ("TARGET_CXX", "aarch64-linux-gnu-g++")]);
    assert_eq!(cross.compilers, vec![words("aarch64-linux-gnu-g++")]);
    assert!(!cross.env_read.iter().any(|v| v == "HOST_CXX"));
}

#[test]
fn linux_gnu_commands_and_names() {
    let p = plan_for(LINUX, &[]);
    assert_eq!(p.style, Style::Gnu);
    assert_eq!(
        p.compile_command(&words("ccache g++"), "/src", "/o/u.cpp", "/o/u.o"),
        words("ccache g++ -std=c++17 -O0 -fvisibility=hidden -fvisibility-inlines-hidden \
               -fomit-frame-pointer -fno-asynchronous-unwind-tables -m64 \
               -fno-exceptions -fno-rtti -fno-lto -fno-sanitize=all -fPIC -I /src -c /o/u.cpp -o /o/u.o")
    );
    assert_eq!(p.object_ext, "o");
    // The engine needs no C++ runtime.
    assert_eq!((p.runtime.as_deref(), p.runtime_static), (None, false));
    assert!(p.link_after.is_empty());
}

#[test]
fn user_flags_win_except_over_what_the_object_needs() {
    let arch = "-march=x86-64 -mtune=generic -O2 -pipe -fno-plt -fexceptions -Wp,-D_FORTIFY_SOURCE=3 -g -flto=auto";
    // (host, compiler, CXXFLAGS, the command's flags from the user's on)
    let cases: &[(&str, &str, &str, &str)] = &[
        (LINUX, "g++", arch, &format!("{arch} -fno-exceptions -fno-rtti -fno-lto -fno-sanitize=all -fPIC")),
        (LINUX, "clang++", "-O2 -flto=thin -fsanitize=address -fno-PIC",
         "-O2 -flto=thin -fsanitize=address -fno-PIC -fno-exceptions -fno-rtti -fno-lto -fno-sanitize=all -fPIC"),
        ("x86_64-pc-windows-gnu", "x86_64-w64-mingw32-g++", "-fexceptions",
         "-fexceptions -fno-exceptions -fno-rtti -fno-lto -fno-sanitize=all"),
        ("x86_64-pc-windows-msvc", "cl.exe", "/O2 /GL /EHsc", "/O2 /GL /EHsc /EHs-c- /GL-"),
        ("aarch64-pc-windows-msvc", "clang-cl", "-flto=thin /EHsc", "-flto=thin /EHsc /EHs-c- -fno-lto -fno-sanitize=all"),
    ];
    for (host, cxx, user, tail) in cases {
        let p = plan_for(host, &[("CXX", cxx), ("CXXFLAGS", user)]);
        let flags = p.flags_for(&p.compilers[0]);
        let tail = words(tail);
        assert_eq!(flags[flags.len() - tail.len()..], tail[..], "{host} {cxx}");
        // Ours come first, so that the user's -O2 beats our -O0.
        let ours = flags.iter().position(|f| f == "-O0" || f == "/Od").unwrap();
        assert!(ours < flags.len() - tail.len(), "{host} {cxx}: {flags:?}");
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
        (&[("RUSTC_WRAPPER", "sccache")], &["clang++", "g++"], &["sccache clang++", "sccache g++"]),
        (&[("RUSTC_WRAPPER", "sccache")], &[], &["c++", "clang++", "g++"]),
    ];
    for (vars, on_path, want) in cases {
        let mut vars = vars.to_vec();
        vars.push(("PATH", "/nowhere:/usr/bin"));
        let mut m = Machine::new(LINUX, &vars);
        for name in *on_path {
            m = m.file(&bin.join(name), "");
        }
        let want: Vec<Vec<String>> = want.iter().map(|w| words(w)).collect();
        assert_eq!(m.plan().unwrap().compilers, want, "{vars:?}");
    }
    // On Windows hosts: `.exe`, `;` and cl's `/` arguments.
    let m = Machine::new("x86_64-pc-windows-msvc", &[
        ("RUSTC_WRAPPER", r"C:\Users\u\.cargo\bin\sccache.exe"), ("CXX", "cl.exe /nologo"),
    ]);
    assert_eq!(m.plan().unwrap().compilers, vec![words(r"C:\Users\u\.cargo\bin\sccache.exe cl.exe /nologo")]);
    let m = Machine::new("x86_64-pc-windows-gnu", &[("RUSTC_WRAPPER", "sccache"), ("PATH", r"C:\a;C:\mingw\bin")])
        .file(&Path::new(r"C:\mingw\bin").join("g++.exe"), "");
    assert_eq!(m.plan().unwrap().compilers, vec![words("sccache g++")]);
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
        ("x86_64-pc-windows-msvc", "clang-cl", "", "--target=x86_64-pc-windows-msvc"),
        ("aarch64-pc-windows-msvc", "clang++", "", "--target=aarch64-pc-windows-msvc"),
        ("x86_64-pc-windows-msvc", "cl.exe", "", ""),
        // The compiler's value already says.
        (LINUX, "clang++ --target=x86_64-linux-gnu", "", ""),
    ];
    for (host, cxx, min, want) in cases {
        let p = plan_for(host, &[("CXX", cxx), ("MACOSX_DEPLOYMENT_TARGET", min)]);
        let flags = p.flags_for(&p.compilers[0]);
        let arch: Vec<&String> = flags
            .iter()
            .filter(|f| f.starts_with("--target") || f.starts_with("-m") || f.starts_with("-arch")
                || ["arm64", "x86_64"].contains(&f.as_str()))
            .collect();
        assert_eq!(arch, words(want).iter().collect::<Vec<_>>(), "{host} {cxx}");
    }
    // Each default candidate gets its own: clang++ the triple, g++ -m64.
    let p = plan_for(LINUX, &[]);
    assert!(p.flags_for(&words("clang++")).contains(&"--target=x86_64-unknown-linux-gnu".to_string()));
    assert!(!p.flags_for(&words("g++")).iter().any(|f| f.starts_with("--target")));
}

#[test]
fn a_runtime_is_linked_after_the_object_only_when_asked_for() {
    // (host, CXXSTDLIB, linker arguments after the engine's object)
    let cases: &[(&str, &str, &str)] = &[
        (LINUX, "", ""),
        // Any name: the link, not the plan, knows where it is.
        (LINUX, "c++", "-lc++"),
        (LINUX, "vexil_rt_in_rustflags_dir", "-lvexil_rt_in_rustflags_dir"),
        ("aarch64-apple-darwin", "c++", "-lc++"),
        ("x86_64-pc-windows-msvc", "c++", "c++.lib"),
        // rustc's -lmsvcrt comes before the object, and GNU ld does not go
        // back to it; libstdc++-6.dll is rarely on PATH when rustc loads us.
        ("x86_64-pc-windows-gnu", "", "-lmsvcrt"),
        ("x86_64-pc-windows-gnu", "stdc++", "-l:libstdc++.a -lmsvcrt"),
    ];
    for (host, stdlib, want) in cases {
        let p = plan_for(host, &[("CXX", "c++"), ("HOST_CXXSTDLIB", stdlib)]);
        assert_eq!(p.link_after, words(want), "{host} {stdlib}");
        assert_eq!(p.runtime_static, host.ends_with("-gnu") && host.contains("windows") && !stdlib.is_empty());
    }
    // Whatever -stdlib= says: the engine needs none.
    assert_eq!(plan_for(LINUX, &[("CXXFLAGS", "-stdlib=libc++")]).runtime, None);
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
        for (target, cxx, want) in [(LINUX, "g++", gnu), ("x86_64-pc-windows-msvc", "cl.exe", cl)] {
            let p = plan_for(target, &[("OPT_LEVEL", level), ("DEBUG", debug), ("CXX", cxx)]);
            let got: Vec<&String> = p.flags.iter().filter(opt_flag).collect();
            assert_eq!(got, *want, "{target} OPT_LEVEL={level} DEBUG={debug}");
        }
    }
}

#[test]
fn windows_msvc_commands() {
    let msvc = "x86_64-pc-windows-msvc";
    let p = plan_for(msvc, &[("CXX", "cl.exe"), ("CARGO_CFG_TARGET_FEATURE", "fxsr,sse,sse2")]);
    assert_eq!(p.style, Style::Msvc);
    assert_eq!(
        p.compile_command(&p.compilers[0], "C:\\v\\src", "C:\\o\\u.cpp", "C:\\o\\u.obj"),
        words("cl.exe /nologo /D_HAS_EXCEPTIONS=0 /std:c++17 /Od /MD /EHs-c- /GL- /IC:\\v\\src /c C:\\o\\u.cpp /FoC:\\o\\u.obj")
    );
    assert_eq!((p.object_ext, p.runtime.as_deref()), ("obj", None));
    let crt_static = plan_for(msvc, &[("CXX", "cl.exe"), ("CARGO_CFG_TARGET_FEATURE", "crt-static,fxsr")]);
    assert!(has(&crt_static, "/MT") && !has(&crt_static, "/MD"));
    // The style follows the compiler, not the triple.
    assert_eq!(plan_for("aarch64-pc-windows-msvc", &[("CXX", "sccache clang-cl.exe")]).style, Style::Msvc);
    let gnu = plan_for(msvc, &[("CXX", "clang++")]);
    assert_eq!((&gnu.style, gnu.object_ext), (&Style::Gnu, "obj"));
    assert!(has(&gnu, "-std=c++17") && has(&gnu, "-fno-exceptions") && !has(&gnu, "-fPIC"));
}

// A Visual Studio tree as the Installer lays it out, under a folder with
// spaces; `arch` is the toolset folder, as in Hostx64\x64.
fn visual_studio(m: Machine, install: &Path, arch: &str) -> Machine {
    let vc = install.join("VC");
    m.file(&vc.join("Auxiliary/Build/Microsoft.VCToolsVersion.default.txt"), "14.40.33807\r\n")
        .file(&vc.join("Tools/MSVC/14.40.33807/bin").join(format!("Host{arch}")).join(arch).join("cl.exe"), "")
}

#[test]
fn msvc_discovery_as_visual_studio_documents_it() {
    let pf86 = Path::new("/fake/Program Files (x86)");
    let vswhere = pf86.join("Microsoft Visual Studio/Installer/vswhere.exe");
    let install = pf86.join("Microsoft Visual Studio/2022/Build Tools");
    let prompt_dir = Path::new("/fake/VS Prompt/Tools/MSVC/14.38.1/");
    let on_path = Path::new("/fake/prompt bin");
    let llvm = Path::new("/fake/LLVM/bin");
    let vs_cl = |arch: &str| {
        install.join("VC/Tools/MSVC/14.40.33807/bin").join(format!("Host{arch}")).join(arch).join("cl.exe")
    };
    let prompt_cl = prompt_dir.join("bin/Hostx64/x64/cl.exe");

    // (host, variables, tree: vs = vswhere's installation, path = cl.exe on
    // PATH, tools = cl.exe under VCToolsInstallDir, llvm = clang-cl on PATH,
    // the compiler found or the words of the failure)
    type Case<'a> = (&'a str, &'a [(&'a str, &'a str)], &'a str, Result<std::path::PathBuf, &'a [&'a str]>);
    let x64 = "x86_64-pc-windows-msvc";
    let arm = "aarch64-pc-windows-msvc";
    let prompt_x64: &[(&str, &str)] = &[("VSCMD_ARG_TGT_ARCH", "x64")];
    let cases: Vec<Case> = vec![
        (x64, prompt_x64, "path tools vs", Ok(on_path.join("cl.exe"))),
        (x64, prompt_x64, "tools vs", Ok(prompt_cl.clone())),
        (x64, prompt_x64, "vs", Ok(vs_cl("x64"))),
        // An x86 prompt on an x64 host would hand an x86 object to the link.
        (x64, &[("VSCMD_ARG_TGT_ARCH", "x86")], "path tools vs", Ok(vs_cl("x64"))),
        (x64, &[], "vs llvm", Ok(vs_cl("x64"))),
        (arm, &[], "vs llvm", Ok(vs_cl("arm64"))),
        (x64, &[], "llvm", Ok(llvm.join("clang-cl.exe"))),
        // The family of variables comes before everything.
        (x64, &[("CXX", "clang-cl")], "path vs", Ok("clang-cl".into())),
        (x64, &[("VSCMD_ARG_TGT_ARCH", "x86")], "path",
         Err(&["Visual Studio Build Tools", "\"Desktop development with C++\"", "Developer prompt", "CXX",
               "for x86 (VSCMD_ARG_TGT_ARCH), not for this host's x64"])),
        (x64, &[], "", Err(&["Visual Studio Build Tools", "CXX"])),
    ];
    for (host, vars, tree, want) in cases {
        let path = format!("{}:{}", on_path.display(), llvm.display());
        let mut all = vars.to_vec();
        let tools = prompt_dir.display().to_string();
        all.extend([("ProgramFiles(x86)", pf86.to_str().unwrap()), ("PATH", &path), ("VCToolsInstallDir", &tools)]);
        let mut m = Machine::new(host, &all);
        // The host decides the PATH separator; these run on Linux, where
        // the fake tree is, so use the Windows one in the variable.
        m.vars.retain(|(k, _)| k != "PATH");
        m.vars.push(("PATH".into(), path.replace(':', ";")));
        if tree.contains("path") {
            m = m.file(&on_path.join("cl.exe"), "");
        }
        if tree.contains("tools") {
            m = m.file(&prompt_cl, "");
        }
        if tree.contains("llvm") {
            m = m.file(&llvm.join("clang-cl.exe"), "");
        }
        if tree.contains("vs") {
            m = visual_studio(m, &install, if host == arm { "arm64" } else { "x64" }).file(&vswhere, "");
            m.vswhere = Some(format!("{}\r\n", install.display()));
        }
        let got = m.plan();
        let label = format!("{host} {vars:?} {tree}");
        match (&want, got) {
            (Ok(cl), Ok(p)) => {
                assert_eq!(p.compilers.len(), 1, "{label}");
                assert_eq!(p.compilers[0].len(), 1, "{label}");
                assert_eq!(Path::new(&p.compilers[0][0]), cl.as_path(), "{label}");
                assert_eq!(p.style, Style::Msvc, "{label}");
                assert!(!p.env_read.iter().any(|v| v == "INCLUDE" || v == "LIB"), "{label}");
            }
            (Err(parts), Err(msg)) => {
                for part in parts.iter() {
                    assert!(msg.contains(part), "{label}: {part:?} not in {msg}");
                }
                assert!(!msg.contains("apt-get"), "{label}: {msg}");
            }
            (want, got) => panic!("{label}: wanted {want:?}, got {:?}", got.map(|p| p.compilers)),
        }
        // vswhere is asked exactly as Visual Studio documents, for this host.
        let component = if host == arm { "ARM64" } else { "x86.x64" };
        for (program, args) in m.ran.borrow().iter() {
            assert_eq!(program, &vswhere, "{label}");
            assert_eq!(*args, format!("-latest -prerelease -products * -requires \
                Microsoft.VisualStudio.Component.VC.Tools.{component} -property installationPath"));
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
    let kinds: &[([u8; 20], Option<(&str, &str)>)] = &[
        (elf(2, 1, 62), Some(("ELF", "x86-64"))),
        (elf(1, 1, 3), Some(("ELF", "x86"))),
        (elf(1, 1, 62), Some(("ELF", "x32"))),
        (elf(2, 1, 183), Some(("ELF", "aarch64"))),
        (elf(2, 2, 21), Some(("ELF", "powerpc64 big-endian"))),
        (elf(2, 2, 22), Some(("ELF", "s390x big-endian"))),
        (macho(0x0100_000c), Some(("Mach-O", "aarch64"))),
        (macho(0x0100_0007), Some(("Mach-O", "x86-64"))),
        (coff(0x8664), Some(("COFF", "x86-64"))),
        (coff(0xaa64), Some(("COFF", "aarch64"))),
        (bigobj(0x014c), Some(("COFF", "x86"))),
        (fixed(b"BC\xc0\xde".to_vec()), None),
        (fixed(Vec::new()), None),
    ];
    for (header, want) in kinds {
        assert_eq!(object_kind(header), *want, "{header:x?}");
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
        ("x86_64-pc-windows-msvc", coff(0x8664), false),
        ("x86_64-pc-windows-msvc", coff(0x014c), true),
        ("x86_64-pc-windows-gnu", bigobj(0x8664), false),
        ("aarch64-pc-windows-msvc", coff(0x8664), true),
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
fn windows_gnu_and_macos_flags() {
    let p = plan_for("x86_64-pc-windows-gnu", &[("CXX", "x86_64-w64-mingw32-g++")]);
    assert_eq!((&p.style, p.object_ext), (&Style::Gnu, "o"));
    assert!(!has(&p, "-fPIC") && has(&p, "-std=c++17"));
    // Windows unwinds by its own tables, which the flag would take away.
    assert!(has(&p, "-fomit-frame-pointer") && !has(&p, "-fno-asynchronous-unwind-tables"));

    let p = plan_for("aarch64-apple-darwin", &[("MACOSX_DEPLOYMENT_TARGET", "10.15")]);
    // Apple's ABIs expect frame records and unwind information.
    assert!(!has(&p, "-fomit-frame-pointer") && !has(&p, "-fno-asynchronous-unwind-tables"));
    assert!(p.env_read.iter().any(|v| v == "MACOSX_DEPLOYMENT_TARGET"));
    let unset = plan_for("x86_64-apple-darwin", &[]);
    assert!(!unset.flags.iter().any(|f| f.starts_with("-mmacosx-version-min")));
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
                let object = out.join(format!("{}.{}", i, p.object_ext));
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
