// The engine's build plan for targets and environments this machine cannot
// try, checked from the same file build.rs includes.

#[allow(dead_code)]
#[path = "../../../build_plan.rs"]
mod build_plan;

use build_plan::{plan, Plan, Style};

const LINUX: &str = "x86_64-unknown-linux-gnu";

fn plan_for(target: &str, vars: &[(&str, &str)]) -> Plan {
    let mut all: Vec<(String, String)> = vec![
        ("TARGET".into(), target.into()),
        ("HOST".into(), target.into()),
        ("OPT_LEVEL".into(), "0".into()),
        ("DEBUG".into(), "false".into()),
    ];
    for (k, v) in vars {
        all.retain(|(name, _)| name != k);
        all.push(((*k).to_string(), (*v).to_string()));
    }
    let env = move |name: &str| all.iter().find(|(k, _)| k == name).map(|(_, v)| v.clone());
    plan(&env).expect("a plan")
}

fn words(s: &str) -> Vec<String> {
    s.split_whitespace().map(str::to_string).collect()
}

fn has(plan: &Plan, flag: &str) -> bool {
    plan.flags.iter().any(|f| f == flag)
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
fn every_variable_read_is_reported_for_rerun() {
    let p = plan_for(LINUX, &[]);
    for var in [
        "CXX_x86_64-unknown-linux-gnu", "CXX_x86_64_unknown_linux_gnu", "HOST_CXX", "CXX",
        "HOST_CXXFLAGS", "CXXFLAGS", "CXXFLAGS_x86_64_unknown_linux_gnu",
        "CXXSTDLIB", "HOST_CXXSTDLIB", "CXXSTDLIB_x86_64-unknown-linux-gnu",
    ] {
        assert!(p.env_read.iter().any(|v| v == var), "{var} not reported");
    }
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
        p.flags,
        words("-std=c++17 -fno-exceptions -O0 -fPIC -fvisibility=hidden -fvisibility-inlines-hidden \
               -fomit-frame-pointer -fno-asynchronous-unwind-tables")
    );
    assert_eq!(
        p.compile_command(&words("ccache g++"), "/src", "/o/u.cpp", "/o/u.o"),
        words("ccache g++ -std=c++17 -fno-exceptions -O0 -fPIC -fvisibility=hidden -fvisibility-inlines-hidden \
               -fomit-frame-pointer -fno-asynchronous-unwind-tables -I /src -c /o/u.cpp -o /o/u.o")
    );
    assert_eq!(p.object_ext, "o");
    // The engine needs no C++ runtime.
    assert_eq!((p.runtime.as_deref(), p.runtime_static), (None, false));
}

#[test]
fn user_flags_and_runtime() {
    let p = plan_for(LINUX, &[("CXXFLAGS", "-O3 -DX=1"), ("HOST_CXXSTDLIB", "c++")]);
    // After ours, so that the user's -O3 wins.
    assert_eq!(p.flags[p.flags.len() - 2..], words("-O3 -DX=1")[..]);
    // Only when asked for, whatever the platform or -stdlib= says.
    assert_eq!(p.runtime.as_deref(), Some("c++"));
    for (target, vars) in [
        (LINUX, &[("CXXSTDLIB", "")][..]),
        (LINUX, &[("CXXFLAGS", "-stdlib=libc++")][..]),
        ("x86_64-unknown-freebsd", &[][..]),
        ("aarch64-apple-darwin", &[][..]),
    ] {
        assert_eq!(plan_for(target, vars).runtime, None, "{target} {vars:?}");
    }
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
    let opt_flag = |f: &String| f.starts_with("-O") || f.starts_with("/O") || f == "-g" || f == "/Z7";
    for (level, debug, gnu, cl) in cases {
        for (target, want) in [(LINUX, gnu), ("x86_64-pc-windows-msvc", cl)] {
            let p = plan_for(target, &[("OPT_LEVEL", level), ("DEBUG", debug)]);
            let got: Vec<&str> = p.flags.iter().filter(|f| opt_flag(f)).map(String::as_str).collect();
            assert_eq!(got, *want, "{target} OPT_LEVEL={level} DEBUG={debug}");
        }
    }
}

#[test]
fn windows_msvc() {
    let p = plan_for("x86_64-pc-windows-msvc", &[("CARGO_CFG_TARGET_FEATURE", "fxsr,sse,sse2")]);
    assert_eq!(p.style, Style::Msvc);
    assert_eq!(p.compilers, vec![words("cl.exe")]);
    assert_eq!(
        p.compile_command(&p.compilers[0], "C:\\v\\src", "C:\\o\\u.cpp", "C:\\o\\u.obj"),
        words("cl.exe /nologo /EHs-c- /D_HAS_EXCEPTIONS=0 /std:c++17 /Od /MD /IC:\\v\\src /c C:\\o\\u.cpp /FoC:\\o\\u.obj")
    );
    assert_eq!((p.object_ext, p.runtime.as_deref()), ("obj", None));

    let crt_static = plan_for("x86_64-pc-windows-msvc", &[("CARGO_CFG_TARGET_FEATURE", "crt-static,fxsr")]);
    assert!(has(&crt_static, "/MT") && !has(&crt_static, "/MD"));

    let clang_cl = plan_for("aarch64-pc-windows-msvc", &[("CXX", "sccache clang-cl.exe")]);
    assert_eq!(clang_cl.style, Style::Msvc);
    assert_eq!(plan_for("x86_64-pc-windows-msvc", &[("CXXSTDLIB", "c++")]).runtime.as_deref(), Some("c++"));
}

#[test]
fn windows_gnu_links_a_runtime_statically() {
    let p = plan_for("x86_64-pc-windows-gnu", &[("CXX", "x86_64-w64-mingw32-g++")]);
    assert_eq!(p.style, Style::Gnu);
    assert!(!has(&p, "-fPIC") && has(&p, "-std=c++17"));
    // Windows unwinds by its own tables, which the flag would take away.
    assert!(has(&p, "-fomit-frame-pointer") && !has(&p, "-fno-asynchronous-unwind-tables"));
    assert_eq!(p.object_ext, "o");
    assert_eq!((p.runtime.as_deref(), p.runtime_static), (None, false));
    // libstdc++-6.dll is rarely on PATH when rustc loads the proc-macro.
    let asked = plan_for("x86_64-pc-windows-gnu", &[("CXXSTDLIB", "stdc++")]);
    assert_eq!((asked.runtime.as_deref(), asked.runtime_static), (Some("stdc++"), true));
}

#[test]
fn macos_takes_the_deployment_target() {
    let p = plan_for("aarch64-apple-darwin", &[("MACOSX_DEPLOYMENT_TARGET", "10.15")]);
    assert!(has(&p, "-mmacosx-version-min=10.15"));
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
        for _ in 0..4 {
            s.spawn(|| loop {
                let i = next.fetch_add(1, std::sync::atomic::Ordering::SeqCst);
                let source = match sources.get(i) {
                    Some(source) => source,
                    None => return,
                };
                let object = out.join(format!("{}.{}", i, p.object_ext));
                let cmd = p.compile_command(&p.compilers[0], &src.display().to_string(),
                                            &source.display().to_string(), &object.display().to_string());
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
