//! The expansion engine behind a task library's `join!`, `try_join!`,
//! `select!`, `select_biased!`, `stream_select!` and its async test attribute.
//! Programmers use the macros through a task library, such as `vexil` with
//! `vexil_test` for the attribute; this page is for the authors of such
//! libraries. Every invocation's tokens are read by the engine's own Rust
//! parser and answered with a block filled from fixed templates, or with a
//! compile error at the token that is wrong.
//!
//! # For task-library authors
//!
//! `vexil` is one task library on this engine; yours can be another. It
//! depends on the proc-macro crate, re-exports the five function-like entry
//! points from a hidden module, wraps each in a `macro_rules!` that brings that
//! module into scope as `__vexil_crate`, and puts in the module every name
//! below. The expansions name nothing else of yours; `tests/second-task-lib` is
//! a task library made from this section alone.
//!
//! ```toml
//! [dependencies]
//! vexil-macro = { version = "0.1", path = "vexil-macro" }
//! ```
//!
//! ## The entry points
//!
//! | Entry point | Kind | Input | Value of the expansion |
//! |---|---|---|---|
//! | `join_internal` | function-like | `future, ...` | the tuple of the outputs; it awaits |
//! | `try_join_internal` | function-like | `future, ...` | `Ok` of the tuple of the success values, or the first `Err`; it awaits |
//! | `select_internal` | function-like | `pattern = future => body, ...`, with optional `complete => body` and `default => body` | the body of the arm that ran; it awaits unless there is a `default` arm |
//! | `select_biased_internal` | function-like | as `select_internal` | as `select_internal`, the arms tried in the order written |
//! | `stream_select_internal` | function-like | `stream, stream, ...` | a value of a stream type the expansion declares |
//! | `test_internal` | attribute, no arguments | `async fn name() ...` | the test `fn name()`, the body run by `::vexil_test::__private::block_on` |
//!
//! ## The wrapper
//!
//! Each function-like entry point is reached through a wrapper like `vexil`'s.
//! The scope line makes `__vexil_crate` resolve at the invocation: the
//! expansion's tokens carry the call site's span, so they see the block that the
//! wrapper opens around them, and nothing of the user's crate has to be named
//! `__vexil_crate`. The double braces make the whole a block expression.
//!
//! ```rust
//! #[macro_export]
//! macro_rules! join {
//!     ($($tokens:tt)*) => {{
//!         use $crate::__private as __vexil_crate;
//!         $crate::__private::join_internal! { $($tokens)* }
//!     }};
//! }
//! ```
//!
//! `try_join!`, `select!` and `select_biased!` are the same with their own entry
//! point. `stream_select!`'s expansion ends a loop pass with a `continue` that
//! clippy's pedantic `needless_continue` flags in the user's crate (failing a
//! build that denies warnings) unless the wrapper allows it; the allow goes on
//! a statement, as an attribute on an expression is not stable Rust:
//!
//! ```rust
//! #[macro_export]
//! macro_rules! stream_select {
//!     ($($tokens:tt)*) => {{
//!         use $crate::__private as __vexil_crate;
//!         #[allow(clippy::needless_continue)]
//!         let __stream = $crate::__private::stream_select_internal! { $($tokens)* };
//!         __stream
//!     }};
//! }
//! ```
//!
//! The module is `#[doc(hidden)]`: it is the wrappers', not the users'. The
//! expansions compile through a wrapper's crate and in a user's crate of any
//! edition, 2024 included, although `stream_select!`'s `let Self(ref mut __0,
//! ref mut __1) = self.get_mut();` is an error when written by hand in an
//! edition-2024 crate. The test attribute needs no wrapper (`pub use
//! vexil_macro::test_internal as test;`), but see its absolute name below.
//!
//! ## Names under `__vexil_crate`
//!
//! Every path the expansions write after `__vexil_crate::`, with what they rely
//! on. `Future`, `Context`, `Waker`, `Poll`, `Pin`, `Option` and `Result` must
//! be core's own, re-exported (`pub use core::task::{Context, Poll};`): the
//! expansions `.await` what `poll_fn` returns, hand its context on, match `Poll`
//! and `Option` by their variants and call their methods.
//!
//! | Path | Used by | Signature and behaviour |
//! |---|---|---|
//! | `future::maybe_done(f)` | `join!`, `try_join!` | `fn maybe_done<F: Future>(f: F) -> MaybeDone<F>`, an adapter that implements `Future`: it polls `f` until `f` is done, then stores the output and is ready on that poll and every later one, without polling `f` again |
//! | `.take_output()` | `join!`, `try_join!` | `fn take_output(self: Pin<&mut MaybeDone<F>>) -> Option<F::Output>`: the stored output moved out, once; called on `Pin<&mut _>` of the adapter |
//! | `.output_mut()` | `try_join!` | `fn output_mut(self: Pin<&mut MaybeDone<F>>) -> Option<&mut F::Output>`: the stored output while one is stored |
//! | `future::poll_fn(closure)` | `join!`, `try_join!`, `select!` | `fn poll_fn<T, F: FnMut(&mut Context<'_>) -> Poll<T>>(f: F) -> PollFn<F>`, a `Future<Output = T>` whose every poll calls the closure with the task's context |
//! | `future::Future::poll(p, cx)` | `join!`, `try_join!` | core's `Future` trait, its `poll` called on the pinned adapter |
//! | `future::FusedFuture::is_terminated(&f)` | `select!` | a trait `FusedFuture: Future` with `fn is_terminated(&self) -> bool`, true once the future has finished and must not be polled again; implemented for `Pin<P>` where `P: DerefMut` and `P::Target: FusedFuture` (each operand is polled as `Pin<&mut T>`), and for `&mut F` where `F: FusedFuture + Unpin + ?Sized` (an operand written `&mut fut`) |
//! | `future::FutureExt::poll_unpin(&mut f, cx)` | `select!` | a trait method `fn poll_unpin(&mut self, cx: &mut Context<'_>) -> Poll<Self::Output> where Self: Unpin`, implemented for every future, that polls it in place |
//! | `async_await::assert_fused_future(&x)` | `select!` | `fn assert_fused_future<T: FusedFuture + ?Sized>(_: &T)`: compiles only for a fused future, does nothing |
//! | `async_await::assert_unpin(&x)` | `select!` | `fn assert_unpin<T: Unpin + ?Sized>(_: &T)`: compiles only for an `Unpin` value, does nothing |
//! | `async_await::shuffle(&mut array)` | `select!`, `stream_select!` | `fn shuffle<T>(slice: &mut [T])`: puts the elements in a random order (an array of the arms, of the streams); no order starves an arm |
//! | `task::Context` | every function-like macro | core's `Context`, written as `Context<'_>` |
//! | `task::Context::from_waker(w)` | `select!` with `default` | core's `Context::from_waker` |
//! | `task::noop_waker_ref()` | `select!` with `default` | `fn noop_waker_ref() -> &'static Waker`: a waker whose wake does nothing |
//! | `task::Poll` | `select!`, `stream_select!` | core's `Poll`, as a type |
//! | `task::Poll::Ready(v)` | every function-like macro | core's `Poll`, also in patterns |
//! | `task::Poll::Pending` | every function-like macro | core's `Poll`, also in patterns |
//! | `stream::Stream` | `stream_select!` | a trait with `type Item`, `fn poll_next(self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<Option<Self::Item>>` and `fn size_hint(&self) -> (usize, Option<usize>)` with a default body (the expansion implements it for two types of its own, one of them without `size_hint`); implemented for `&mut S` where `S: Stream + Unpin + ?Sized` |
//! | `stream::Stream::poll_next(p, cx)` | `stream_select!` | that trait's `poll_next` |
//! | `Pin::new_unchecked(&mut x)` | `join!`, `try_join!`, `select!` | core's `Pin` |
//! | `Option` | `select!` | core's `Option`, in a type |
//! | `Some` | `select!` | core's `Some`, also in patterns |
//! | `None` | `select!` | core's `None`, also in patterns |
//! | `Ok` | `try_join!` | core's `Result::Ok` |
//! | `Err` | `try_join!` | core's `Result::Err` |
//!
//! The other methods the expansions call are core's own on core's types, which
//! is one more reason those must be core's: `.as_mut()`, `.get_mut()` on `Pin`;
//! `.is_ready()`, `.is_pending()`, `.map()` on `Poll`; `.unwrap()`,
//! `.as_mut()`, `.as_ref()`, `.map()`, `.unwrap_or()`, `.and_then()` on
//! `Option`; `.is_err()`, `.ok()`, `.err()` on a `try_join!` operand's
//! `Result`; `.iter_mut()` on an array; `.saturating_add()`, `.checked_add()`
//! on `usize`; and `.poll_next()`, `.size_hint()` of `stream::Stream`, through
//! the bounds of the expansion's own impls.
//!
//! ## Absolute names and the prelude
//!
//! Some names the expansions write do not go through `__vexil_crate`:
//!
//! - `::vexil_test::__private::block_on(future)`, in the test attribute's
//!   expansion: it runs the body to its end and returns its value, which becomes
//!   the test's. The test attribute therefore cannot be rewired to another
//!   executor: wherever it is used, the user's crate needs `vexil_test` under
//!   that name (a dev-dependency). Without it, rustc reports that `vexil_test`
//!   cannot be found at the test body's last statement (an `assert_eq!`,
//!   say), since the path carries that statement's span.
//! - `::core::prelude::v1::test`, the standard test attribute, on the function
//!   the test attribute makes: the standard test harness runs it.
//! - `::std::pin::Pin` (with `::std::pin::Pin::new`) and
//!   `::std::marker::Unpin`, in `stream_select!`'s expansion: a crate that
//!   uses it cannot be `#![no_std]` (unless it has `extern crate std;`).
//! - `::core::compile_error!`, in the expansion of every invocation the engine
//!   rejects.
//! - The prelude's `Option`, `Some`, `None`, `panic!`, `compile_error!` and
//!   `Debug` (as `#[derive(Debug)]`) in `stream_select!`'s expansion, and
//!   `FnMut` and `panic!` in `select!`'s: they resolve where the user wrote the
//!   invocation, so a user's own item of one of these names in scope there
//!   (`use MyEnum::*;` with a variant `None`, say) breaks the expansion.

// The compiler's face of the engine: six entry points that hand their tokens
// to the C++ engine as one flat buffer and turn its answer back into tokens.
// No macro logic lives here.

use proc_macro::TokenStream;

#[macro_use]
mod tables;
mod wire;

macro_rules! entry {
    ($index:literal, fn $name:ident, $doc:literal) => {
        #[doc = $doc]
        #[proc_macro]
        pub fn $name(input: TokenStream) -> TokenStream {
            wire::expand($index, input, None)
        }
    };
    ($index:literal, attribute $name:ident) => {
        #[proc_macro_attribute]
        pub fn $name(args: TokenStream, item: TokenStream) -> TokenStream {
            wire::expand($index, args, Some(item))
        }
    };
}

for_each_macro!(entry);

/// The engine allocates with the C library and calls this when that fails:
/// the compiler then reports it as it reports its own ("memory allocation of
/// N bytes failed") and aborts.
#[no_mangle]
extern "C" fn vexil_out_of_memory(size: usize) -> ! {
    // A size past isize::MAX (an overflowed request) is no valid layout.
    let size = if size > isize::MAX as usize { isize::MAX as usize } else { size };
    match std::alloc::Layout::from_size_align(size, 1) {
        Ok(layout) => std::alloc::handle_alloc_error(layout),
        Err(_) => std::process::abort(),
    }
}
