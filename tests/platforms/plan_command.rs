// Prints the build plan's compile command, one word a line, for the
// environment given on the command line, so that a script compiles the
// engine exactly as build.rs would for another host:
//   plan_command NAME=VALUE... -- INCLUDE UNIT OBJECT
#[allow(dead_code)]
#[path = "../../build_plan.rs"]
mod build_plan;

fn main() {
    let args: Vec<String> = std::env::args().skip(1).collect();
    let mut vars: Vec<(String, String)> = Vec::new();
    let mut i = 0;
    while i < args.len() && args[i] != "--" {
        match args[i].split_once('=') {
            Some((name, value)) => vars.push((name.to_string(), value.to_string())),
            None => fail(&format!("not NAME=VALUE: {}", args[i])),
        }
        i += 1;
    }
    if args.len() != i + 4 {
        fail("usage: plan_command NAME=VALUE... -- INCLUDE UNIT OBJECT");
    }
    let env = |name: &str| vars.iter().find(|(n, _)| n == name).map(|(_, v)| v.clone());
    let plan = build_plan::plan(&env).unwrap_or_else(|e| fail(&e));
    for word in plan.compile_command(&plan.compilers[0], &args[i + 1], &args[i + 2], &args[i + 3]) {
        println!("{word}");
    }
}

fn fail(msg: &str) -> ! {
    eprintln!("plan_command: {msg}");
    std::process::exit(2);
}
