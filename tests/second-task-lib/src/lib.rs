//! A minimal task library of its own on vexil-macro, made from that crate's
//! doc page alone: the five function-like macros under `minitask::`, the
//! futures and the stream trait their expansions name, and a blocking
//! executor. It shares no code with `vexil`.

use core::pin::Pin;
use core::task::{Context, Poll};

/// Runs `future` to its end on this thread, parking between polls.
pub fn block_on<F: core::future::Future>(future: F) -> F::Output {
    use std::sync::Arc;
    use std::task::{Wake, Waker};

    struct Unpark(std::thread::Thread);
    impl Wake for Unpark {
        fn wake(self: Arc<Self>) {
            self.0.unpark();
        }
    }

    let waker = Waker::from(Arc::new(Unpark(std::thread::current())));
    let mut cx = Context::from_waker(&waker);
    let mut future = future;
    // SAFETY: `future` is shadowed by its pinned reference and never moved.
    let mut future = unsafe { Pin::new_unchecked(&mut future) };
    loop {
        if let Poll::Ready(out) = future.as_mut().poll(&mut cx) {
            return out;
        }
        std::thread::park();
    }
}

pub mod future {
    //! Futures and the adapters `join!`, `try_join!` and `select!` poll.

    use core::pin::Pin;
    use core::task::{Context, Poll};

    pub use core::future::Future;

    /// A future that says when it must not be polled again.
    pub trait FusedFuture: Future {
        /// True once the future has finished.
        fn is_terminated(&self) -> bool;
    }

    impl<F: FusedFuture + Unpin + ?Sized> FusedFuture for &mut F {
        fn is_terminated(&self) -> bool {
            (**self).is_terminated()
        }
    }

    impl<P> FusedFuture for Pin<P>
    where
        P: core::ops::DerefMut,
        P::Target: FusedFuture,
    {
        fn is_terminated(&self) -> bool {
            (**self).is_terminated()
        }
    }

    /// `poll_unpin` for every future, `fuse` for every sized one.
    pub trait FutureExt: Future {
        /// Polls an `Unpin` future in place.
        fn poll_unpin(&mut self, cx: &mut Context<'_>) -> Poll<Self::Output>
        where
            Self: Unpin,
        {
            Pin::new(self).poll(cx)
        }

        /// A future that is terminated once it has finished.
        fn fuse(self) -> Fuse<Self>
        where
            Self: Sized,
        {
            Fuse(Some(self))
        }
    }

    impl<F: Future + ?Sized> FutureExt for F {}

    /// The future of [`FutureExt::fuse`].
    pub struct Fuse<F>(Option<F>);

    impl<F: Future> Future for Fuse<F> {
        type Output = F::Output;

        fn poll(self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<F::Output> {
            // SAFETY: the inner future is pinned where it is and dropped there.
            let slot = unsafe { &mut self.get_unchecked_mut().0 };
            let out = match slot {
                Some(f) => match unsafe { Pin::new_unchecked(f) }.poll(cx) {
                    Poll::Ready(out) => out,
                    Poll::Pending => return Poll::Pending,
                },
                None => return Poll::Pending,
            };
            *slot = None;
            Poll::Ready(out)
        }
    }

    impl<F: Future> FusedFuture for Fuse<F> {
        fn is_terminated(&self) -> bool {
            self.0.is_none()
        }
    }

    /// What [`maybe_done`] makes: a future that keeps its output.
    pub enum MaybeDone<F: Future> {
        /// Not finished.
        Running(F),
        /// Finished, holding the output.
        Done(F::Output),
        /// The output was taken.
        Taken,
    }

    /// Polls `future` until it is done, then keeps its output.
    pub fn maybe_done<F: Future>(future: F) -> MaybeDone<F> {
        MaybeDone::Running(future)
    }

    impl<F: Future> MaybeDone<F> {
        /// The stored output, while there is one.
        pub fn output_mut(self: Pin<&mut Self>) -> Option<&mut F::Output> {
            // SAFETY: the output is not pinned; nothing is moved.
            match unsafe { self.get_unchecked_mut() } {
                MaybeDone::Done(out) => Some(out),
                _ => None,
            }
        }

        /// The stored output, moved out, once.
        pub fn take_output(self: Pin<&mut Self>) -> Option<F::Output> {
            // SAFETY: only a finished value, whose future is gone, is replaced.
            let this = unsafe { self.get_unchecked_mut() };
            match this {
                MaybeDone::Done(_) => match core::mem::replace(this, MaybeDone::Taken) {
                    MaybeDone::Done(out) => Some(out),
                    _ => None,
                },
                _ => None,
            }
        }
    }

    impl<F: Future> Future for MaybeDone<F> {
        type Output = ();

        fn poll(self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<()> {
            // SAFETY: the running future stays where it is until it is dropped
            // in place by the assignment below.
            let this = unsafe { self.get_unchecked_mut() };
            if let MaybeDone::Running(f) = this {
                match unsafe { Pin::new_unchecked(f) }.poll(cx) {
                    Poll::Ready(out) => *this = MaybeDone::Done(out),
                    Poll::Pending => return Poll::Pending,
                }
            }
            Poll::Ready(())
        }
    }

    /// What [`poll_fn`] makes.
    pub struct PollFn<F>(F);

    impl<F> Unpin for PollFn<F> {}

    /// A future whose every poll calls `f` with the task's context.
    pub fn poll_fn<T, F: FnMut(&mut Context<'_>) -> Poll<T>>(f: F) -> PollFn<F> {
        PollFn(f)
    }

    impl<T, F: FnMut(&mut Context<'_>) -> Poll<T>> Future for PollFn<F> {
        type Output = T;

        fn poll(self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<T> {
            (self.get_mut().0)(cx)
        }
    }
}

pub mod task {
    //! The task context and a waker that does nothing.

    pub use core::task::{Context, Poll, RawWaker, RawWakerVTable, Waker};

    fn noop_clone(_: *const ()) -> RawWaker {
        RawWaker::new(core::ptr::null(), &NOOP)
    }
    fn noop(_: *const ()) {}
    static NOOP: RawWakerVTable = RawWakerVTable::new(noop_clone, noop, noop, noop);

    /// A waker whose wake does nothing.
    pub fn noop_waker_ref() -> &'static Waker {
        // A thread's own copy, leaked once: `Waker::noop` needs Rust 1.85.
        std::thread_local! {
            static WAKER: &'static Waker = Box::leak(Box::new(
                // SAFETY: every function of the vtable ignores the data pointer.
                unsafe { Waker::from_raw(noop_clone(core::ptr::null())) },
            ));
        }
        WAKER.with(|w| *w)
    }
}

pub mod stream {
    //! The stream trait, `next` and a stream of an iterator's items.

    use core::pin::Pin;
    use core::task::{Context, Poll};

    /// Values that arrive one at a time.
    pub trait Stream {
        /// What the stream yields.
        type Item;

        /// The next item, `Ready(None)` once the stream has ended.
        fn poll_next(self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<Option<Self::Item>>;

        /// Bounds on the number of items left.
        fn size_hint(&self) -> (usize, Option<usize>) {
            (0, None)
        }
    }

    impl<S: Stream + Unpin + ?Sized> Stream for &mut S {
        type Item = S::Item;

        fn poll_next(self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<Option<S::Item>> {
            Pin::new(&mut **self.get_mut()).poll_next(cx)
        }

        fn size_hint(&self) -> (usize, Option<usize>) {
            (**self).size_hint()
        }
    }

    /// `next` for every `Unpin` stream.
    pub trait StreamExt: Stream {
        /// A future of the next item.
        fn next(&mut self) -> Next<'_, Self>
        where
            Self: Unpin,
        {
            Next(self)
        }
    }

    impl<S: Stream + ?Sized> StreamExt for S {}

    /// The future of [`StreamExt::next`].
    pub struct Next<'a, S: ?Sized>(&'a mut S);

    impl<S: Stream + Unpin + ?Sized> core::future::Future for Next<'_, S> {
        type Output = Option<S::Item>;

        fn poll(self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<Option<S::Item>> {
            Pin::new(&mut *self.get_mut().0).poll_next(cx)
        }
    }

    /// A stream of `items`, always ready.
    pub fn iter<I: IntoIterator>(items: I) -> Iter<I::IntoIter> {
        Iter(items.into_iter())
    }

    /// The stream of [`iter`].
    pub struct Iter<I>(I);

    impl<I> Unpin for Iter<I> {}

    impl<I: Iterator> Stream for Iter<I> {
        type Item = I::Item;

        fn poll_next(self: Pin<&mut Self>, _: &mut Context<'_>) -> Poll<Option<I::Item>> {
            Poll::Ready(self.get_mut().0.next())
        }

        fn size_hint(&self) -> (usize, Option<usize>) {
            self.0.size_hint()
        }
    }
}

mod async_await {
    use core::cell::Cell;

    use crate::future::FusedFuture;

    pub fn assert_fused_future<T: FusedFuture + ?Sized>(_: &T) {}

    pub fn assert_unpin<T: Unpin + ?Sized>(_: &T) {}

    std::thread_local! {
        static STATE: Cell<u64> = const { Cell::new(0x9e37_79b9_7f4a_7c15) };
    }

    /// Fisher-Yates with xorshift: a fresh order on every call, so no arm or
    /// stream always comes last.
    pub fn shuffle<T>(slice: &mut [T]) {
        STATE.with(|state| {
            let mut x = state.get();
            for i in (1..slice.len()).rev() {
                x ^= x << 13;
                x ^= x >> 7;
                x ^= x << 17;
                slice.swap(i, (x % (i as u64 + 1)) as usize);
            }
            state.set(x);
        });
    }
}

/// What the expansions name through `__vexil_crate`.
#[doc(hidden)]
pub mod __private {
    pub mod future {
        pub use crate::future::{maybe_done, poll_fn, FusedFuture, Future, FutureExt};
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

/// Every operand's output, in the order written; it awaits.
#[macro_export]
macro_rules! join {
    ($($tokens:tt)*) => {{
        use $crate::__private as __vexil_crate;
        $crate::__private::join_internal! { $($tokens)* }
    }};
}

/// `Ok` of every operand's success value, or the first error; it awaits.
#[macro_export]
macro_rules! try_join {
    ($($tokens:tt)*) => {{
        use $crate::__private as __vexil_crate;
        $crate::__private::try_join_internal! { $($tokens)* }
    }};
}

/// The arm of the first fused operand to finish, the arms in a random order.
#[macro_export]
macro_rules! select {
    ($($tokens:tt)*) => {{
        use $crate::__private as __vexil_crate;
        $crate::__private::select_internal! { $($tokens)* }
    }};
}

/// As [`select!`], the arms tried in the order written.
#[macro_export]
macro_rules! select_biased {
    ($($tokens:tt)*) => {{
        use $crate::__private as __vexil_crate;
        $crate::__private::select_biased_internal! { $($tokens)* }
    }};
}

/// One stream of the items of two or more `Unpin` streams of one item type.
#[macro_export]
macro_rules! stream_select {
    ($($tokens:tt)*) => {{
        use $crate::__private as __vexil_crate;
        #[allow(clippy::needless_continue)]
        let __stream = $crate::__private::stream_select_internal! { $($tokens)* };
        __stream
    }};
}

/// The engine's test attribute, re-exported to show its limit: its expansion
/// calls `::vexil_test::__private::block_on`, not this crate's executor, so a
/// crate that uses it needs `vexil_test` as well.
pub use vexil_macro::test_internal as test;
