//! The least task library that the vexil macros' generated code needs:
//! futures that remember their output, `poll_fn`, fused futures, a stream
//! trait, a no-op waker, a shuffle and a blocking executor. No dependencies.
//!
//! The macros reach it through `__private`, which each wrapper macro brings
//! into scope under the name the generated code uses.

mod async_await;
mod executor;
pub mod future;
pub mod stream;
pub mod task;

pub use crate::executor::block_on;

/// What generated code names through `__vexil_crate`.
#[doc(hidden)]
pub mod __private {
    pub mod future {
        pub use crate::future::{maybe_done, poll_fn, FusedFuture, Future, FutureExt, MaybeDone};
    }
    pub mod task {
        pub use crate::task::{noop_waker_ref, Context, Poll};
    }
    pub mod stream {
        pub use crate::stream::Stream;
    }
    pub mod async_await {
        pub use crate::async_await::{assert_fused_future, assert_unpin, shuffle};
    }
    pub use core::option::Option::{self, None, Some};
    pub use core::pin::Pin;
    pub use core::result::Result::{Err, Ok};
    pub use vexil_macro::{
        join_internal, select_biased_internal, select_internal, stream_select_internal,
        try_join_internal,
    };
}

/// Polls several futures at once and yields all their outputs as a tuple, in
/// the order written.
#[macro_export]
macro_rules! join {
    ($($tokens:tt)*) => {{
        use $crate::__private as __vexil_crate;
        $crate::__private::join_internal! { $($tokens)* }
    }};
}

/// Like `join!` for futures that yield results: `Ok` of every success value,
/// or the first error as soon as one operand fails.
#[macro_export]
macro_rules! try_join {
    ($($tokens:tt)*) => {{
        use $crate::__private as __vexil_crate;
        $crate::__private::try_join_internal! { $($tokens)* }
    }};
}

/// Waits for the first of several fused futures and runs its branch; the
/// branches are tried in a fresh random order on every pass.
#[macro_export]
macro_rules! select {
    ($($tokens:tt)*) => {{
        use $crate::__private as __vexil_crate;
        $crate::__private::select_internal! { $($tokens)* }
    }};
}

/// `select!` that tries its branches in the order written.
#[macro_export]
macro_rules! select_biased {
    ($($tokens:tt)*) => {{
        use $crate::__private as __vexil_crate;
        $crate::__private::select_biased_internal! { $($tokens)* }
    }};
}

/// Merges two or more streams of one item type into one stream that polls
/// its live parts in a fresh random order.
#[macro_export]
macro_rules! stream_select {
    ($($tokens:tt)*) => {{
        use $crate::__private as __vexil_crate;
        $crate::__private::stream_select_internal! { $($tokens)* }
    }};
}
