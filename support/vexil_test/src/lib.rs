//! Test support for vexil: the `#[vexil_test::test]` attribute, which turns
//! an `async fn` into a test whose body runs on a blocking executor.
//!
//! Depend on it as a dev-dependency beside `vexil`; the attribute's
//! expansion names this crate by its absolute path `::vexil_test`.
#![warn(missing_docs)]

/// Turns `async fn name() { ... }` into the test `fn name() { ... }` whose
/// body runs to its end on a blocking executor; the body's value (a
/// `Result`, say) is the test's result. The attribute takes no arguments.
///
/// ```
/// #[vexil_test::test]
/// async fn both_operands_finish() {
///     let (a, b) = vexil::join!(async { 1 }, async { 2 });
///     assert_eq!(a + b, 3);
/// }
/// ```
#[doc(inline)]
pub use vexil_macro::test_internal as test;

/// What the generated test code reaches through `::vexil_test::__private`.
#[doc(hidden)]
pub mod __private {
    pub use vexil::block_on;
}

// The package page's example, compiled and run as a doc test.
#[cfg(doctest)]
#[doc = include_str!("../README.md")]
pub struct ReadmeExamples;
