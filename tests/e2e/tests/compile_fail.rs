use vexil_e2e::compile_fail::{check, Case};

#[test]
fn join_and_try_join_report_bad_input_where_it_stands() {
    check(&[
        Case {
            name: "join_lone_comma",
            source: "pub async fn f() { vexil::join!(⟦,⟧); }",
            message: "expected an expression",
        },
        Case {
            name: "join_double_comma",
            source: "pub async fn f() { let a = async {}; let b = async {}; vexil::join!(a,⟦,⟧b); }",
            message: "expected an expression",
        },
        Case {
            name: "join_missing_comma",
            source: "pub async fn f() { let a = async {}; let b = async {}; vexil::join!(a ⟦b⟧); }",
            message: "expected `,`",
        },
        Case {
            name: "join_cut_off_operand",
            source: "pub async fn f() { let a = async {}; ⟦vexil::join!(a +)⟧; }",
            message: "unexpected end of input, expected an expression",
        },
        // Inside a group the end of input is its closing delimiter.
        Case {
            name: "join_cut_off_inside_a_group",
            source: "pub async fn f() { vexil::join!(vexil::future::ready(1 +⟦)⟧); }",
            message: "unexpected end of input, expected an expression",
        },
        // A group where `,` should be is reported at its opening delimiter.
        Case {
            name: "join_group_after_operand",
            source: "pub async fn f() { vexil::join!(vexil::future::ready(1) ⟦{⟧}); }",
            message: "expected `,`",
        },
        Case {
            name: "join_leftover_in_brackets",
            source: "pub async fn f() { let v = [async {}]; vexil::join!(v[0 ⟦1⟧]); }",
            message: "unexpected token, expected `]`",
        },
        Case {
            name: "try_join_missing_comma",
            source: "pub async fn f() -> Result<((), ()), ()> {\n    let a = async { Ok(()) };\n    let b = async { Ok(()) };\n    vexil::try_join!(a\n        ⟦b⟧)\n}",
            message: "expected `,`",
        },
        Case {
            name: "try_join_lone_comma",
            source: "pub async fn f() { let _ = vexil::try_join!(⟦,⟧); }",
            message: "expected an expression",
        },
    ]);
}

// Nesting far beyond any real program crosses the boundary both ways and
// ends in a compile error, not a crashed compiler.
#[test]
fn deeply_nested_input_is_an_error_not_a_crash() {
    let depth = 5000;
    // Reported at the first bracket past the limit.
    let open = format!("{}⟦[⟧{}", "[".repeat(256), "[".repeat(depth - 257));
    let source = format!("pub async fn f() {{ vexil::join!({}{}); }}", open, "]".repeat(depth));
    check(&[Case {
        name: "join_deep_nesting",
        source: Box::leak(source.into_boxed_str()),
        message: "input nests too deeply for this macro (the limit is 256 levels)",
    }]);
}
