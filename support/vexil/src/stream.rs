//! The stream trait and a few helpers for building and draining streams.
//!
//! A stream in a `select!` loop: [`StreamExt::fused_next`] is a fused future
//! of the next item, terminated once its stream has ended, so the loop takes
//! every item of every stream and then reaches `complete`. It needs a
//! [`FusedStream`]; [`StreamExt::fuse`] makes one of any stream.
//!
//! ```
//! use vexil::future::FutureExt;
//! use vexil::stream::{self, StreamExt};
//!
//! let mut words = stream::iter(["a", "b"]);
//! let mut numbers = stream::iter([1, 2, 3]).fuse();
//! let deadline = async { "deadline" }.fuse();
//! vexil::pin_mut!(deadline);
//! let (mut seen, mut sum) = (Vec::new(), 0);
//! vexil::block_on(async {
//!     loop {
//!         vexil::select! {
//!             word = words.fused_next() => seen.push(word),
//!             n = numbers.fused_next() => sum += n,
//!             note = deadline => seen.push(note),
//!             complete => break,
//!         }
//!     }
//! });
//! seen.sort_unstable();
//! assert_eq!((seen, sum), (vec!["a", "b", "deadline"], 6));
//! ```

use core::ops::DerefMut;
use core::pin::Pin;
use core::task::{Context, Poll};

use crate::future::{FusedFuture, Future};

/// A source of values that arrive over time.
pub trait Stream {
    /// The type of the values.
    type Item;

    /// The next value if it is there (`Ready(Some)`), the end of the stream
    /// (`Ready(None)`), or `Pending`, with a wake arranged through `cx`.
    fn poll_next(self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<Option<Self::Item>>;

    /// Bounds on the number of items still to come.
    #[inline]
    fn size_hint(&self) -> (usize, Option<usize>) {
        (0, None)
    }
}

impl<S: Stream + Unpin + ?Sized> Stream for &mut S {
    type Item = S::Item;

    #[inline]
    fn poll_next(self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<Option<S::Item>> {
        S::poll_next(Pin::new(&mut **Pin::get_mut(self)), cx)
    }

    #[inline]
    fn size_hint(&self) -> (usize, Option<usize>) {
        (**self).size_hint()
    }
}

impl<P> Stream for Pin<P>
where
    P: DerefMut + Unpin,
    P::Target: Stream,
{
    type Item = <P::Target as Stream>::Item;

    #[inline]
    fn poll_next(self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<Option<Self::Item>> {
        self.get_mut().as_mut().poll_next(cx)
    }

    #[inline]
    fn size_hint(&self) -> (usize, Option<usize>) {
        (**self).size_hint()
    }
}

/// A stream that knows when it has ended and must not be polled again.
pub trait FusedStream: Stream {
    /// True once the stream has ended (it has yielded `None`).
    fn is_terminated(&self) -> bool;
}

impl<S: FusedStream + Unpin + ?Sized> FusedStream for &mut S {
    #[inline]
    fn is_terminated(&self) -> bool {
        S::is_terminated(&**self)
    }
}

impl<P> FusedStream for Pin<P>
where
    P: DerefMut + Unpin,
    P::Target: FusedStream,
{
    #[inline]
    fn is_terminated(&self) -> bool {
        P::Target::is_terminated(&**self)
    }
}

/// Methods for every stream.
pub trait StreamExt: Stream {
    /// The next item, or `None` once the stream has ended.
    #[inline]
    fn next(&mut self) -> Next<'_, Self>
    where
        Self: Unpin,
    {
        Next { stream: self }
    }

    /// The next item, as a fused future for a `select!` operand: it is
    /// terminated once the stream has ended and then never completes, so the
    /// arm takes items only and the `select!` reaches `complete`.
    #[inline]
    fn fused_next(&mut self) -> FusedNext<'_, Self>
    where
        Self: FusedStream + Unpin,
    {
        FusedNext { stream: self }
    }

    /// A stream that reports itself terminated once it has ended and yields
    /// `None`, without polling the inner stream, from then on.
    #[inline]
    fn fuse(self) -> Fuse<Self>
    where
        Self: Sized,
    {
        Fuse { inner: Some(self) }
    }

    /// Polls an `Unpin` stream in place.
    #[inline]
    fn poll_next_unpin(&mut self, cx: &mut Context<'_>) -> Poll<Option<Self::Item>>
    where
        Self: Unpin,
    {
        Pin::new(self).poll_next(cx)
    }
}

impl<S: Stream + ?Sized> StreamExt for S {}

/// The future of [`StreamExt::next`].
pub struct Next<'a, S: ?Sized> {
    stream: &'a mut S,
}

impl<S: ?Sized> Unpin for Next<'_, S> {}

impl<S: Stream + Unpin + ?Sized> Future for Next<'_, S> {
    type Output = Option<S::Item>;

    #[inline]
    fn poll(self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<Self::Output> {
        Pin::new(&mut *Pin::get_mut(self).stream).poll_next(cx)
    }
}

// Once the stream has ended, `next` would answer `None` for ever.
impl<S: FusedStream + Unpin + ?Sized> FusedFuture for Next<'_, S> {
    #[inline]
    fn is_terminated(&self) -> bool {
        self.stream.is_terminated()
    }
}

/// The future of [`StreamExt::fused_next`].
pub struct FusedNext<'a, S: ?Sized> {
    stream: &'a mut S,
}

impl<S: ?Sized> Unpin for FusedNext<'_, S> {}

impl<S: FusedStream + Unpin + ?Sized> Future for FusedNext<'_, S> {
    type Output = S::Item;

    #[inline]
    fn poll(self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<S::Item> {
        let stream = &mut *Pin::get_mut(self).stream;
        if stream.is_terminated() {
            return Poll::Pending;
        }
        match Pin::new(stream).poll_next(cx) {
            Poll::Ready(Some(item)) => Poll::Ready(item),
            // The end is no output, but the stream now reports itself
            // terminated: a wake brings the `select!` back to see that,
            // where it would otherwise wait on this operand for ever.
            Poll::Ready(None) => {
                cx.waker().wake_by_ref();
                Poll::Pending
            }
            Poll::Pending => Poll::Pending,
        }
    }
}

impl<S: FusedStream + Unpin + ?Sized> FusedFuture for FusedNext<'_, S> {
    #[inline]
    fn is_terminated(&self) -> bool {
        self.stream.is_terminated()
    }
}

/// The stream of [`StreamExt::fuse`].
pub struct Fuse<S> {
    inner: Option<S>,
}

impl<S: Unpin> Unpin for Fuse<S> {}

impl<S: Stream> Stream for Fuse<S> {
    type Item = S::Item;

    #[inline]
    fn poll_next(self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<Option<S::Item>> {
        // SAFETY: `inner` is pinned structurally and dropped in place.
        let this = unsafe { self.get_unchecked_mut() };
        let item = match &mut this.inner {
            Some(s) => match unsafe { Pin::new_unchecked(s) }.poll_next(cx) {
                Poll::Ready(item) => item,
                Poll::Pending => return Poll::Pending,
            },
            None => return Poll::Ready(None),
        };
        if item.is_none() {
            this.inner = None;
        }
        Poll::Ready(item)
    }

    #[inline]
    fn size_hint(&self) -> (usize, Option<usize>) {
        match &self.inner {
            Some(s) => s.size_hint(),
            None => (0, Some(0)),
        }
    }
}

impl<S: Stream> FusedStream for Fuse<S> {
    #[inline]
    fn is_terminated(&self) -> bool {
        self.inner.is_none()
    }
}

/// A stream of the iterator's items, always ready.
#[inline]
pub fn iter<I: IntoIterator>(items: I) -> Iter<I::IntoIter> {
    Iter { iter: items.into_iter(), ended: false }
}

/// The stream of [`iter`]. It is fused: after the iterator's first `None`
/// it is not called again.
pub struct Iter<I> {
    iter: I,
    ended: bool,
}

impl<I> Unpin for Iter<I> {}

// Not `#[inline]`, unlike the adapters: a `stream_select!` of several
// `Iter`s inlined it into every arm of its per-operand match, which then
// compiled to a jump table whose target the shuffle makes random.
impl<I: Iterator> Stream for Iter<I> {
    type Item = I::Item;

    fn poll_next(self: Pin<&mut Self>, _cx: &mut Context<'_>) -> Poll<Option<I::Item>> {
        let this = Pin::get_mut(self);
        if this.ended {
            return Poll::Ready(None);
        }
        let item = this.iter.next();
        this.ended = item.is_none();
        Poll::Ready(item)
    }

    fn size_hint(&self) -> (usize, Option<usize>) {
        if self.ended {
            (0, Some(0))
        } else {
            self.iter.size_hint()
        }
    }
}

impl<I: Iterator> FusedStream for Iter<I> {
    fn is_terminated(&self) -> bool {
        self.ended
    }
}

/// A stream whose every poll calls `f`.
#[inline]
pub fn poll_fn<T, F>(f: F) -> PollFn<F>
where
    F: FnMut(&mut Context<'_>) -> Poll<Option<T>>,
{
    PollFn { f }
}

/// The stream of [`poll_fn`].
pub struct PollFn<F> {
    f: F,
}

impl<F> Unpin for PollFn<F> {}

impl<T, F> Stream for PollFn<F>
where
    F: FnMut(&mut Context<'_>) -> Poll<Option<T>>,
{
    type Item = T;

    #[inline]
    fn poll_next(self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<Option<T>> {
        (Pin::get_mut(self).f)(cx)
    }
}
