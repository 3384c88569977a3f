use vexil_e2e::compile_fail::{check, Case};

#[test]
fn stream_select_reports_bad_input_at_the_invocation_or_where_it_stands() {
    check(&[
        Case {
            name: "stream_select_one_operand",
            source: "pub fn f() { let _ = ⟦vexil::stream_select!(vexil::stream::iter(vec![1]),)⟧; }",
            message: "stream select macro needs at least two arguments.",
        },
        Case {
            name: "stream_select_empty",
            source: "pub fn f() { let _ = ⟦vexil::stream_select!()⟧; }",
            message: "stream select macro needs at least two arguments.",
        },
        Case {
            name: "stream_select_missing_comma",
            source: "pub fn f() { let a = vexil::stream::iter(vec![1]); let b = vexil::stream::iter(vec![2]); let _ = vexil::stream_select!(a ⟦b⟧); }",
            message: "expected `,`",
        },
    ]);
}
