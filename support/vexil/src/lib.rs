//! The least task library that the vexil macros' generated code needs:
//! futures that remember their output, `poll_fn`, fused futures, a stream
//! trait and fused streams, a no-op waker, a shuffle and a blocking
//! executor. No dependencies.
//!
//! The macros [`join!`], [`try_join!`], [`select!`], [`select_biased!`] and
//! [`stream_select!`] are used inside async code (`select!` with a
//! `default` arm also outside it); [`block_on`] runs such code to its end,
//! and [`pin_mut!`] pins a future in place for `select!`.
//!
//! ```
//! let (a, b) = vexil::block_on(async { vexil::join!(async { 1 }, async { 2 }) });
//! assert_eq!(a + b, 3);
//! ```
//!
//! A stream in a `select!` loop takes its items through
//! [`StreamExt::fused_next`](stream::StreamExt::fused_next); the
//! [`stream`] module shows such a loop.
//!
//! These crates give no timers, channels or spawning: those come from the
//! runtime the program uses, and the macros run inside any executor, since
//! their expansions are plain futures that poll their operands with the
//! task's own waker.
//!
//! The macros reach the library through `__private`, which each wrapper macro
//! brings into scope under the name the generated code uses.
//!
//! # Common errors
//!
//! A mistake in a macro's own syntax (a missing `=>`, an unknown arm) is
//! reported at the token that is wrong. A mistake in an operand or a pattern
//! is reported by rustc against the code the macro expands to, over the whole
//! invocation, in rustc's own words. The first line of each such error, what
//! it means, and what to do:
//!
//! **`` `await` is only allowed inside `async` functions and blocks ``**: a
//! `join!`, `try_join!` or `select!` (without `default`) in a plain `fn`.
//! These macros await their operands, so they stand in async code: an
//! `async fn`, an `async` block, or the body of `block_on(async { ... })`.
//!
//! ```compile_fail,E0728
//! fn main() {
//!     let (a, b) = vexil::join!(async { 1 }, async { 2 });
//! }
//! ```
//!
//! **``the trait bound `vexil::stream::PollFn<{closure@…}>: FusedStream` is
//! not satisfied``**: a stream's `next()` as a `select!` operand, where the
//! stream cannot tell that it has ended. Fuse the stream once, before the loop
//! (`let mut ticks = ticks.fuse();`, [`StreamExt::fuse`](stream::StreamExt::fuse)),
//! and take `tick = ticks.fused_next()`, whose arm gets the items only and
//! which lets the loop reach `complete`.
//!
//! ```compile_fail,E0277
//! use vexil::stream::{self, StreamExt};
//! let mut ticks = stream::poll_fn(|_| vexil::task::Poll::Ready(Some(1)));
//! vexil::block_on(async {
//!     vexil::select! { tick = ticks.next() => tick, complete => None }
//! });
//! ```
//!
//! The same error, pointing at `fused_next`, comes from `ticks.fused_next()`
//! on a stream that is not fused: `fused_next` needs a `FusedStream`, which
//! `.fuse()` makes of any stream (`stream::iter` is one already). The mend is
//! the same: `let mut ticks = ticks.fuse();` before the loop.
//!
//! ```compile_fail,E0277
//! use vexil::stream::{self, StreamExt};
//! let mut ticks = stream::poll_fn(|_| vexil::task::Poll::Ready(Some(1)));
//! vexil::block_on(async {
//!     vexil::select! { tick = ticks.fused_next() => tick, complete => 0 }
//! });
//! ```
//!
//! **``the trait bound `std::future::Ready<{integer}>: FusedFuture` is not
//! satisfied``**:
//! a `select!` operand that is not a fused future, so a `select!` could poll
//! it again after it has finished. Write `.fuse()` after it
//! ([`FutureExt::fuse`](future::FutureExt::fuse)); for a variable polled in
//! a loop, fuse it once where it is made.
//!
//! ```compile_fail,E0277
//! vexil::block_on(async {
//!     vexil::select! { x = std::future::ready(1) => x, complete => 0 }
//! });
//! ```
//!
//! **`` `{async block@…}` cannot be unpinned ``**: a variable operand, which
//! `select!` polls in place through `&mut`, must be `Unpin`; an `async` block
//! or an `async fn`'s future is not. Pin it first with
//! `vexil::pin_mut!(job);` ([`pin_mut!`]). rustc suggests `pin!`, which
//! needs Rust 1.68; `pin_mut!` works on every Rust these crates build on.
//!
//! ```compile_fail,E0277
//! use vexil::future::FutureExt;
//! let mut job = async { 1 }.fuse();
//! vexil::block_on(async {
//!     vexil::select! { x = job => x, complete => 0 }
//! });
//! ```
//!
//! **``no method named `is_err` found for mutable reference `&mut u32` in the
//! current scope``** (with two more about `err` and `ok`): a `try_join!`
//! operand whose output is not a `Result`. Every operand must output a
//! `Result`, all with one error type: wrap a plain value as
//! `async { Ok::<_, String>(count().await) }`, or move it to a `join!`.
//!
//! ```compile_fail,E0599
//! async fn count() -> u32 { 1 }
//! async fn load() -> Result<u32, String> { Ok(2) }
//! vexil::block_on(async {
//!     let _ = vexil::try_join!(count(), load());
//! });
//! ```
//!
//! **`mismatched types`** (`` expected `ParseIntError`, found `String` ``): the
//! operands of one `try_join!` output `Result`s with different error types.
//! Bring them to one, such as
//! `async { parse("1").await.map_err(|e| e.to_string()) }`, or an error type
//! of your own with `From` conversions and `async { Ok(parse("1").await?) }`.
//!
//! ```compile_fail,E0308
//! async fn parse(s: &str) -> Result<u32, std::num::ParseIntError> { s.parse() }
//! async fn load() -> Result<u32, String> { Ok(2) }
//! vexil::block_on(async {
//!     let _ = vexil::try_join!(parse("1"), load());
//! });
//! ```
//!
//! **``non-exhaustive patterns: `__PrivResult::_0(None)` not covered``**: a
//! `select!` arm's pattern that not every output matches (`Some(x)` for an
//! `Option`). `__PrivResult` is the expansion's own enum of the arms' outputs.
//! An arm's pattern must be irrefutable: bind the whole output and `match` it
//! in the body, `found = found => match found { Some(x) => x, None => 0 }`.
//!
//! rustc's help under this error ("ensure that all possible cases are being
//! handled by adding a match arm ...") points into `vexil`'s own source, at
//! the `select!` wrapper, since the end of the expansion's `match` carries the
//! wrapper's span: ignore it, and mend the pattern in your code.
//!
//! ```compile_fail,E0004
//! use vexil::future::{ready, FutureExt};
//! let mut found = ready(Some(1)).fuse();
//! vexil::block_on(async {
//!     vexil::select! { Some(x) = found => x, complete => 0 }
//! });
//! ```
//!
//! **`cannot borrow value as mutable more than once at a time`** (with notes
//! about a closure and a loop that are the expansion's): one variable as the
//! operand of two arms. Each arm polls its own operand; a future gives one
//! output, so give each arm its own future.
//!
//! ```compile_fail,E0499
//! use vexil::future::{ready, FutureExt};
//! let mut job = ready(1).fuse();
//! vexil::block_on(async {
//!     vexil::select! { x = job => x, y = job => y, complete => 0 }
//! });
//! ```
//!
//! **``all futures in select! were completed, but no `complete =>` handler
//! was provided``**, a panic at run time: a `select!` in a loop whose operands
//! have all finished, with no `complete` arm to leave the loop by. Once an
//! operand has finished, later passes skip it; when none is left, the pass
//! has nothing to wait for. Add `complete => break,`.
//!
//! ```should_panic
//! use vexil::future::{ready, FutureExt};
//! let mut job = ready(1).fuse();
//! vexil::block_on(async {
//!     loop {
//!         vexil::select! { x = job => println!("{}", x) }
//!     }
//! });
//! ```
//!
//! **`Only async functions are supported`**, at `fn`: the test attribute
//! `#[vexil_test::test]` on a plain `fn`. It runs an `async fn`'s body on a
//! blocking executor; write `async fn`, or use the standard `#[test]` for a
//! test that does not await.
//!
//! ```compile_fail
//! # mod vexil_test { pub use vexil_macro::test_internal as test; }
//! #[vexil_test::test]
//! fn adds() {
//!     assert_eq!(1 + 1, 2);
//! }
//! ```
//!
//! **`stream select macro needs at least two arguments.`**: a
//! `stream_select!` of one stream. Use the stream itself; merging starts at
//! two.
//!
//! ```compile_fail
//! let merged = vexil::stream_select!(vexil::stream::iter([1, 2]));
//! ```
//!
//! **``the method `next` exists for struct `StreamSelect<…>`, but its trait
//! bounds were not satisfied``**, at a `.next()` after the `stream_select!`,
//! with a note that `` `StreamSelect<…>: Stream` `` is not satisfied.
//! `StreamSelect` is the type that `stream_select!` declares for the merged
//! stream, and it is a `Stream` only when every operand is an `Unpin` stream
//! and all of them yield one item type, which rustc checks only where the
//! merged stream is first used. Either the operands' item types differ (`{integer}` and
//! `&str` in the type rustc prints): bring them to one, such as an enum of
//! both; or an operand is not `Unpin` (a stream that holds an `async`
//! block's future or a `PhantomPinned`): pin it first with `vexil::pin_mut!(ticks);`
//! or pass `Box::pin(ticks)`.
//!
//! ```compile_fail,E0599
//! use vexil::stream::{iter, StreamExt};
//! let mut merged = vexil::stream_select!(iter([1, 2]), iter(["three"]));
//! vexil::block_on(async {
//!     while let Some(item) = merged.next().await {
//!         println!("{:?}", item);
//!     }
//! });
//! ```
//!
//! ```compile_fail,E0599
//! use std::marker::PhantomPinned;
//! use std::pin::Pin;
//! use vexil::stream::{iter, Stream, StreamExt};
//! use vexil::task::{Context, Poll};
//!
//! struct Ticks(u32, PhantomPinned);
//! impl Stream for Ticks {
//!     type Item = u32;
//!     fn poll_next(self: Pin<&mut Self>, _: &mut Context<'_>) -> Poll<Option<u32>> {
//!         // SAFETY: the count is not pinned.
//!         let this = unsafe { self.get_unchecked_mut() };
//!         this.0 = this.0.saturating_sub(1);
//!         Poll::Ready(if this.0 > 0 { Some(this.0) } else { None })
//!     }
//! }
//!
//! let mut merged = vexil::stream_select!(Ticks(3, PhantomPinned), iter([10]));
//! vexil::block_on(async { while merged.next().await.is_some() {} });
//! ```
//!
//! The `select!` and `try_join!` ones, mended as above:
//!
//! ```
//! use vexil::future::{ready, FutureExt};
//! use vexil::stream::{self, StreamExt};
//! async fn count() -> u32 { 1 }
//! async fn parse(s: &str) -> Result<u32, std::num::ParseIntError> { s.parse() }
//! async fn load() -> Result<u32, String> { Ok(2) }
//!
//! let mut ticks = stream::poll_fn(|_| vexil::task::Poll::Ready(None::<u32>)).fuse();
//! let mut now = std::future::ready(1).fuse();
//! let job = async { 1 }.fuse();
//! vexil::pin_mut!(job);
//! let mut found = ready(Some(1)).fuse();
//! let (mut a, mut b) = (ready(1).fuse(), ready(2).fuse());
//! let total = vexil::block_on(async {
//!     let mut total = 0;
//!     loop {
//!         vexil::select! {
//!             tick = ticks.fused_next() => total += tick,
//!             x = now => total += x,
//!             x = job => total += x,
//!             found = found => total += match found { Some(x) => x, None => 0 },
//!             x = a => total += x,
//!             y = b => total += y,
//!             complete => break,
//!         }
//!     }
//!     let counted = async { Ok::<_, String>(count().await) };
//!     let parsed = async { parse("1").await.map_err(|e| e.to_string()) };
//!     let (c, p, l) = vexil::try_join!(counted, parsed, load()).unwrap();
//!     total + c + p + l
//! });
//! assert_eq!(total, 10);
//! ```
//!
//! And the two `stream_select!` ones, with one item type and a pinned
//! operand:
//!
//! ```
//! use std::marker::PhantomPinned;
//! use std::pin::Pin;
//! use vexil::stream::{iter, Stream, StreamExt};
//! use vexil::task::{Context, Poll};
//!
//! struct Ticks(u32, PhantomPinned);
//! impl Stream for Ticks {
//!     type Item = u32;
//!     fn poll_next(self: Pin<&mut Self>, _: &mut Context<'_>) -> Poll<Option<u32>> {
//!         // SAFETY: the count is not pinned.
//!         let this = unsafe { self.get_unchecked_mut() };
//!         this.0 = this.0.saturating_sub(1);
//!         Poll::Ready(if this.0 > 0 { Some(this.0) } else { None })
//!     }
//! }
//!
//! #[derive(Debug, PartialEq)]
//! enum Item {
//!     Number(u32),
//!     Word(&'static str),
//! }
//! let mut merged = vexil::stream_select!(iter([1, 2].map(Item::Number)), iter(["three"].map(Item::Word)));
//! let ticks = Ticks(3, PhantomPinned);
//! vexil::pin_mut!(ticks);
//! let mut counted = vexil::stream_select!(ticks, iter([10]));
//! let (mut items, mut sum) = (Vec::new(), 0);
//! vexil::block_on(async {
//!     while let Some(item) = merged.next().await {
//!         items.push(item);
//!     }
//!     while let Some(n) = counted.next().await {
//!         sum += n;
//!     }
//! });
//! assert_eq!(items.len(), 3);
//! assert!(items.contains(&Item::Word("three")));
//! assert_eq!(sum, 2 + 1 + 10);
//! ```
#![warn(missing_docs)]

mod async_await;
mod executor;
pub mod future;
pub mod stream;
pub mod task;

pub use crate::executor::block_on;

// The package page's example, compiled and run as a doc test.
#[cfg(doctest)]
#[doc = include_str!("../README.md")]
pub struct ReadmeExamples;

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
///
/// `join!(future, ...)`: each operand is an expression whose value is a
/// future; the operands are evaluated once each, left to right, and then
/// polled together until every one has finished. The macro awaits, so it
/// stands inside async code.
///
/// ```
/// let (n, s) = vexil::block_on(async { vexil::join!(async { 1 }, async { "two" }) });
/// assert_eq!((n, s), (1, "two"));
/// ```
#[macro_export]
macro_rules! join {
    ($($tokens:tt)*) => {{
        use $crate::__private as __vexil_crate;
        $crate::__private::join_internal! { $($tokens)* }
    }};
}

/// Like [`join!`] for futures whose outputs are `Result`s with one error
/// type: `Ok` of the tuple of every success value, or the first error as
/// soon as one operand fails (the others are then dropped unfinished).
///
/// `try_join!(future, ...)`, inside async code.
///
/// ```
/// async fn parse(s: &str) -> Result<u32, std::num::ParseIntError> {
///     s.parse()
/// }
/// vexil::block_on(async {
///     assert_eq!(vexil::try_join!(parse("1"), parse("2")), Ok((1, 2)));
///     assert!(vexil::try_join!(parse("1"), parse("x")).is_err());
/// });
/// ```
#[macro_export]
macro_rules! try_join {
    ($($tokens:tt)*) => {{
        use $crate::__private as __vexil_crate;
        $crate::__private::try_join_internal! { $($tokens)* }
    }};
}

/// Waits for the first of several futures to finish and runs its branch; the
/// branches are tried in a fresh random order on every pass, so none starves.
///
/// ```text
/// select! {
///     pattern = operand => body,
///     ...
///     complete => body,   // optional
///     default => body,    // optional
/// }
/// ```
///
/// Each operand must be a fused future ([`future::FusedFuture`]; `.fuse()`
/// from [`future::FutureExt`] makes one), so that a finished operand is
/// skipped rather than polled again. An operand written as a plain variable
/// is polled in place through `&mut` and keeps its state from one `select!`
/// to the next (in a loop, say): it must also be `Unpin`, which
/// [`pin_mut!`] gives any future. Any other operand expression is moved into
/// the `select!` and dropped with it.
///
/// The output of the operand that finished is matched against its pattern
/// and its body is the value of the whole `select!`. `complete` runs when
/// every operand has finished; without it that case panics. `default` runs
/// when no operand is ready at once: with it the `select!` polls once and
/// never waits; without it, it awaits and so stands inside async code.
///
/// ```
/// use vexil::future::FutureExt;
///
/// let a = async { 1 }.fuse();
/// let b = async { 2 }.fuse();
/// vexil::pin_mut!(a, b);
/// let mut sum = 0;
/// vexil::block_on(async {
///     loop {
///         vexil::select! {
///             x = a => sum += x,
///             y = b => sum += y,
///             complete => break,
///         }
///     }
/// });
/// assert_eq!(sum, 3);
/// ```
#[macro_export]
macro_rules! select {
    ($($tokens:tt)*) => {{
        use $crate::__private as __vexil_crate;
        $crate::__private::select_internal! { $($tokens)* }
    }};
}

/// [`select!`] that tries its branches in the order written: of two ready
/// operands, the first one written wins.
///
/// The syntax and the operands' needs are those of [`select!`].
///
/// ```
/// use vexil::future::{pending, ready};
///
/// assert_eq!(vexil::select_biased! { x = ready(1) => x, y = ready(2) => y, default => 0 }, 1);
/// assert_eq!(vexil::select_biased! { x = pending::<i32>() => x, default => 0 }, 0);
/// ```
#[macro_export]
macro_rules! select_biased {
    ($($tokens:tt)*) => {{
        use $crate::__private as __vexil_crate;
        $crate::__private::select_biased_internal! { $($tokens)* }
    }};
}

/// Merges two or more streams of one item type into one stream that polls
/// its live parts in a fresh random order and ends when all of them have
/// ended.
///
/// `stream_select!(stream, stream, ...)`: every operand is an `Unpin`
/// [`stream::Stream`] (pin one that is not with [`pin_mut!`]); the merged
/// stream owns them. It is not a [`stream::FusedStream`]: `.fuse()` it to
/// take its items with `fused_next()` in a [`select!`] loop.
///
/// ```
/// use vexil::stream::{iter, StreamExt};
///
/// let mut merged = vexil::stream_select!(iter([1, 2]), iter([10]));
/// let mut items = Vec::new();
/// vexil::block_on(async {
///     while let Some(x) = merged.next().await {
///         items.push(x);
///     }
/// });
/// items.sort_unstable();
/// assert_eq!(items, [1, 2, 10]);
/// ```
#[macro_export]
macro_rules! stream_select {
    ($($tokens:tt)*) => {{
        use $crate::__private as __vexil_crate;
        // The expansion's `continue` is needless to pedantic clippy, which
        // would otherwise fail a user's deny-warnings build.
        #[allow(clippy::needless_continue)]
        let __stream = $crate::__private::stream_select_internal! { $($tokens)* };
        __stream
    }};
}

/// Pins each named local future (or stream) to the stack: afterwards the
/// name is a `Pin<&mut _>` to it, which is `Unpin`, so it can be a
/// [`select!`] operand polled in place, or be polled by hand.
///
/// `pin_mut!(name, ...)`. The same as `std::pin::pin!` of newer Rust, on the
/// crate's minimum version.
///
/// ```
/// use vexil::future::FutureExt;
///
/// let fut = async { 7 }.fuse();
/// vexil::pin_mut!(fut);
/// let out = vexil::block_on(async { vexil::select! { x = fut => x } });
/// assert_eq!(out, 7);
/// ```
#[macro_export]
macro_rules! pin_mut {
    ($($name:ident),* $(,)?) => {$(
        let mut $name = $name;
        // SAFETY: the value was moved into this shadowed local, which can no
        // longer be named, so it stays where it is until it is dropped.
        #[allow(unused_mut)]
        let mut $name = unsafe { ::core::pin::Pin::new_unchecked(&mut $name) };
    )*};
}
