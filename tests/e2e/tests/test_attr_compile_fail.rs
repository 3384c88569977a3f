use vexil_e2e::compile_fail::{check, check_with, Case, Setup};

#[test]
fn the_attribute_takes_no_arguments() {
    check(&[
        Case {
            name: "test_attr_one_argument",
            source: "#[vexil_test::test(⟦foo⟧)] async fn t() {}",
            message: "invalid argument",
        },
        Case {
            name: "test_attr_argument_list",
            source: "#[vexil_test::test(⟦foo = 1, bar(2)⟧)] async fn t() {}",
            message: "invalid argument",
        },
        // The arguments are checked before the item is looked at.
        Case {
            name: "test_attr_argument_on_a_struct",
            source: "#[vexil_test::test(⟦foo⟧)] struct S;",
            message: "invalid argument",
        },
        Case {
            name: "test_attr_argument_on_a_sync_fn",
            source: "#[vexil_test::test(⟦flavor⟧)] fn t() {}",
            message: "invalid argument",
        },
    ]);
}

#[test]
fn the_item_must_be_an_async_function() {
    check(&[
        Case {
            name: "test_attr_sync_fn",
            source: "#[vexil_test::test] ⟦fn⟧ t() {}",
            message: "Only async functions are supported",
        },
        Case {
            name: "test_attr_sync_fn_with_attrs",
            source: "/// A test.\n#[vexil_test::test]\n#[should_panic]\npub(crate) unsafe ⟦fn⟧ t() -> Result<(), ()> { Ok(()) }",
            message: "Only async functions are supported",
        },
        Case {
            name: "test_attr_on_a_struct",
            source: "#[vexil_test::test] ⟦struct⟧ S;",
            message: "expected `fn`",
        },
        // `const` may start a `const fn`, so the error comes one token later.
        Case {
            name: "test_attr_on_a_const",
            source: "#[vexil_test::test] const ⟦X⟧: u8 = 1;",
            message: "expected `fn`",
        },
    ]);
}

// Whichever task library re-exports it, the attribute's expansion calls
// `::vexil_test::__private::block_on`: a crate without `vexil_test` cannot
// resolve it, and rustc says so at the body's last statement.
#[test]
fn the_attribute_always_runs_on_vexil_test() {
    check_with(
        &Setup { libraries: &["minitask"], test: true },
        &[Case {
            name: "test_attr_through_another_task_library",
            source: "#[minitask::test]\nasync fn adds() {\n    let (a, b) = minitask::join!(async { 1 }, async { 2 });\n    ⟦assert_eq⟧!(a + b, 3);\n}",
            message: "E0433",
        }],
    );
}
