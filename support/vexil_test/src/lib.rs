//! Test support: the `#[vexil_test::test]` attribute, which turns an
//! `async fn` into a test whose body runs on a blocking executor.

pub use vexil_macro::test_internal as test;

/// What the generated test code reaches through `::vexil_test::__private`.
#[doc(hidden)]
pub mod __private {
    pub use vexil::block_on;
}
