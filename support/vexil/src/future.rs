//! Futures: the adapters generated code polls and a few small ones for users.

use core::mem;
use core::ops::DerefMut;
use core::pin::Pin;
use core::task::{Context, Poll};

pub use core::future::Future;

// The small adapters below are `#[inline]`: a release build splits the
// user's crate into codegen units, and a generic instantiation without the
// hint is compiled into one of them only, where the polling loop in another
// cannot inline it. `Pending`'s methods are left to the optimiser, as the
// stream helpers' `Iter` is (see there).

/// A future that knows when it has finished and must not be polled again.
pub trait FusedFuture: Future {
    /// True once the future has finished and must not be polled again.
    fn is_terminated(&self) -> bool;
}

impl<F: FusedFuture + ?Sized + Unpin> FusedFuture for &mut F {
    #[inline]
    fn is_terminated(&self) -> bool {
        F::is_terminated(&**self)
    }
}

impl<P> FusedFuture for Pin<P>
where
    P: DerefMut + Unpin,
    P::Target: FusedFuture,
{
    #[inline]
    fn is_terminated(&self) -> bool {
        P::Target::is_terminated(&**self)
    }
}

/// Polls a future until it is done, then keeps its output until taken.
pub enum MaybeDone<F: Future> {
    /// Still running.
    Future(F),
    /// Finished; holds the output.
    Done(F::Output),
    /// The output has been taken.
    Gone,
}

// Only the `Future` variant is pinned; the output is moved out freely.
impl<F: Future + Unpin> Unpin for MaybeDone<F> {}

/// Wraps `future` in a [`MaybeDone`] that has not finished yet.
#[inline]
pub fn maybe_done<F: Future>(future: F) -> MaybeDone<F> {
    MaybeDone::Future(future)
}

// The methods below reach the value through one `get_unchecked_mut` and
// not through `Pin`'s `Deref`, `as_mut` or `set`: generated code calls them
// for every operand, and the user's crate compiles each generic helper they
// use anew for each operand's future type.
impl<F: Future> MaybeDone<F> {
    /// The stored output, while there is one.
    #[inline]
    pub fn output_mut(self: Pin<&mut Self>) -> Option<&mut F::Output> {
        // SAFETY: the output is never structurally pinned.
        match unsafe { self.get_unchecked_mut() } {
            MaybeDone::Done(out) => Some(out),
            _ => None,
        }
    }

    /// Moves the stored output out, once.
    #[inline]
    pub fn take_output(self: Pin<&mut Self>) -> Option<F::Output> {
        // SAFETY: only a `Done` value is replaced, and its output is not
        // pinned; no pinned future is moved.
        let this = unsafe { self.get_unchecked_mut() };
        if !matches!(this, MaybeDone::Done(_)) {
            return None;
        }
        match mem::replace(this, MaybeDone::Gone) {
            MaybeDone::Done(out) => Some(out),
            _ => None,
        }
    }
}

impl<F: Future> Future for MaybeDone<F> {
    type Output = ();

    #[inline]
    fn poll(self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<()> {
        // SAFETY: the inner future is pinned in place and only dropped in place
        // (by the assignment below) once it is done.
        let this = unsafe { self.get_unchecked_mut() };
        let out = match this {
            MaybeDone::Future(f) => match unsafe { Pin::new_unchecked(f) }.poll(cx) {
                Poll::Ready(out) => out,
                Poll::Pending => return Poll::Pending,
            },
            MaybeDone::Done(_) => return Poll::Ready(()),
            MaybeDone::Gone => panic!("MaybeDone polled after its output was taken"),
        };
        *this = MaybeDone::Done(out);
        Poll::Ready(())
    }
}

impl<F: Future> FusedFuture for MaybeDone<F> {
    #[inline]
    fn is_terminated(&self) -> bool {
        matches!(self, MaybeDone::Gone)
    }
}

/// A future whose every poll calls `f`.
pub struct PollFn<F> {
    f: F,
}

impl<F> Unpin for PollFn<F> {}

/// A future whose every poll calls `f` with the task context.
///
/// ```
/// use vexil::task::Poll;
/// let mut calls = 0;
/// let out = vexil::block_on(vexil::future::poll_fn(|cx| {
///     calls += 1;
///     if calls < 3 {
///         cx.waker().wake_by_ref(); // ask to be polled again
///         Poll::Pending
///     } else {
///         Poll::Ready(calls)
///     }
/// }));
/// assert_eq!(out, 3);
/// ```
#[inline]
pub fn poll_fn<T, F>(f: F) -> PollFn<F>
where
    F: FnMut(&mut Context<'_>) -> Poll<T>,
{
    PollFn { f }
}

impl<T, F> Future for PollFn<F>
where
    F: FnMut(&mut Context<'_>) -> Poll<T>,
{
    type Output = T;

    #[inline]
    fn poll(self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<T> {
        (Pin::get_mut(self).f)(cx)
    }
}

/// A future that stops being polled once it has finished.
pub struct Fuse<F> {
    inner: Option<F>,
}

impl<F: Unpin> Unpin for Fuse<F> {}

impl<F> Fuse<F> {
    /// A fuse that has already finished.
    #[inline]
    pub fn terminated() -> Fuse<F> {
        Fuse { inner: None }
    }
}

impl<F: Future> Future for Fuse<F> {
    type Output = F::Output;

    #[inline]
    fn poll(self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<F::Output> {
        // SAFETY: `inner` is pinned structurally and dropped in place.
        let this = unsafe { self.get_unchecked_mut() };
        let out = match &mut this.inner {
            Some(f) => match unsafe { Pin::new_unchecked(f) }.poll(cx) {
                Poll::Ready(out) => out,
                Poll::Pending => return Poll::Pending,
            },
            None => return Poll::Pending,
        };
        this.inner = None;
        Poll::Ready(out)
    }
}

impl<F: Future> FusedFuture for Fuse<F> {
    #[inline]
    fn is_terminated(&self) -> bool {
        self.inner.is_none()
    }
}

/// Methods for every future.
pub trait FutureExt: Future {
    /// Polls an `Unpin` future in place.
    #[inline]
    fn poll_unpin(&mut self, cx: &mut Context<'_>) -> Poll<Self::Output>
    where
        Self: Unpin,
    {
        Pin::new(self).poll(cx)
    }

    /// A future that reports itself terminated once it has finished and is
    /// pending, not polled, from then on: what a `select!` operand must be.
    #[inline]
    fn fuse(self) -> Fuse<Self>
    where
        Self: Sized,
    {
        Fuse { inner: Some(self) }
    }
}

impl<T: Future + ?Sized> FutureExt for T {}

/// A future that is ready at once with `value`.
#[inline]
pub fn ready<T>(value: T) -> Ready<T> {
    Ready(Some(value))
}

/// The future of [`ready`].
pub struct Ready<T>(Option<T>);

impl<T> Unpin for Ready<T> {}

impl<T> Future for Ready<T> {
    type Output = T;

    #[inline]
    fn poll(self: Pin<&mut Self>, _cx: &mut Context<'_>) -> Poll<T> {
        Poll::Ready(Pin::get_mut(self).0.take().expect("Ready polled after completion"))
    }
}

impl<T> FusedFuture for Ready<T> {
    #[inline]
    fn is_terminated(&self) -> bool {
        self.0.is_none()
    }
}

/// A future that never finishes: every poll is pending, and it never
/// reports itself terminated, so a `select!` on it waits on its other arms
/// (or runs `default`) rather than taking `complete`.
#[inline]
pub fn pending<T>() -> Pending<T> {
    Pending(core::marker::PhantomData)
}

/// The future of [`pending`].
pub struct Pending<T>(core::marker::PhantomData<fn() -> T>);

impl<T> Future for Pending<T> {
    type Output = T;

    fn poll(self: Pin<&mut Self>, _cx: &mut Context<'_>) -> Poll<T> {
        Poll::Pending
    }
}

impl<T> FusedFuture for Pending<T> {
    fn is_terminated(&self) -> bool {
        false
    }
}
