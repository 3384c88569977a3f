// The Rust host's tables held against the engine's sources: a macro the host
// registers under another index, or a Punct character one side lacks, would
// otherwise surface only as a wrong expansion or a panic at some call site.

#[macro_use]
#[allow(dead_code)]
#[path = "../../../host/rustc/tables.rs"]
mod tables;

use std::fs;
use std::path::Path;

fn engine_source(path: &str) -> String {
    let file = Path::new(env!("CARGO_MANIFEST_DIR")).join("../..").join(path);
    fs::read_to_string(&file).unwrap_or_else(|e| panic!("{}: {}", file.display(), e))
}

// (index, registered name, is the attribute) for each entry the host defines.
fn host_macros() -> Vec<(usize, String, bool)> {
    let mut entries = Vec::new();
    macro_rules! collect {
        ($index:literal, fn $name:ident, $doc:literal) => {
            entries.push(($index, stringify!($name).to_string(), false));
        };
        ($index:literal, attribute $name:ident) => {
            entries.push(($index, stringify!($name).to_string(), true));
        };
    }
    for_each_macro!(collect);
    entries
}

// The rows of `kMacros`, whose order the engine checks against its ids:
//   {MacroId::Join, "join_internal", "join", false,
fn engine_macros() -> Vec<(usize, String, bool)> {
    let source = engine_source("src/lib/entry.cpp");
    let mut rows = Vec::new();
    for line in source.lines() {
        if !line.trim_start().starts_with("{MacroId::") {
            continue;
        }
        let fields: Vec<&str> = line.split('"').collect();
        assert!(fields.len() >= 5, "a registry row that this test cannot read: {}", line);
        let attribute = match fields[4].trim_matches(|c: char| c == ',' || c.is_whitespace()) {
            "true" => true,
            "false" => false,
            other => panic!("a registry row whose attribute flag is `{}`: {}", other, line),
        };
        rows.push((rows.len(), fields[1].to_string(), attribute));
    }
    rows
}

#[test]
fn the_host_registers_the_engines_macros_by_name_and_index() {
    let engine = engine_macros();
    assert!(!engine.is_empty(), "no registry rows found in src/lib/entry.cpp");
    assert_eq!(host_macros(), engine);
}

#[test]
fn the_host_takes_the_engines_punctuation() {
    let source = engine_source("src/tokens/token.h");
    let start = "kPunctChars[] = \"";
    let at = source.find(start).expect("kPunctChars in src/tokens/token.h") + start.len();
    let end = at + source[at..].find("\";").expect("the end of kPunctChars");
    let mut engine: Vec<u8> = source[at..end].bytes().collect();
    let mut host = tables::PUNCT_CHARS.to_vec();
    engine.sort_unstable();
    host.sort_unstable();
    assert_eq!(String::from_utf8(host).unwrap(), String::from_utf8(engine).unwrap());
}
