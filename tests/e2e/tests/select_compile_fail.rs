use vexil_e2e::compile_fail::{check, Case};

#[test]
fn select_reports_bad_arms_where_they_stand() {
    check(&[
        Case {
            name: "select_missing_eq",
            source: "pub async fn f() { vexil::select! { x ⟦ready⟧(1) => x } }",
            message: "expected `=`",
        },
        Case {
            name: "select_missing_fat_arrow",
            source: "pub async fn f() { vexil::select! { x = ready(1) ⟦x⟧ } }",
            message: "expected `=>`",
        },
        Case {
            name: "select_missing_fat_arrow_at_end",
            source: "pub async fn f() { ⟦vexil::select_biased!(x = ready(1))⟧ }",
            message: "expected `=>`",
        },
        Case {
            name: "select_missing_comma",
            source: "pub async fn f() { vexil::select! { a = ready(1) => a ⟦b⟧ = ready(2) => b } }",
            message: "expected `,`",
        },
        Case {
            name: "select_if_body_needs_comma",
            source: "pub async fn f() { vexil::select! { a = x => if a { 1 } else { 2 } ⟦b⟧ = y => 3 } }",
            message: "expected `,`",
        },
        Case {
            name: "select_second_complete",
            source: "pub async fn f() { vexil::select! { complete => 1, ⟦complete⟧ => 2 } }",
            message: "multiple `complete` cases found, only one allowed",
        },
        Case {
            name: "select_second_default",
            source: "pub fn f() { vexil::select_biased! { default => 1, x = y => 2, ⟦default⟧ => 3 } }",
            message: "multiple `default` cases found, only one allowed",
        },
        Case {
            name: "select_complete_with_operand",
            source: "pub async fn f() { vexil::select! { complete ⟦=⟧ f => 1 } }",
            message: "expected `=>`",
        },
        Case {
            name: "select_guard_in_pattern",
            source: "pub async fn f() { vexil::select! { v ⟦if⟧ v > 0 = ready(1) => v } }",
            message: "expected `=`",
        },
    ]);
}
