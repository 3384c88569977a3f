//! Streams for tests: scripted item and pending steps, a chosen size hint,
//! and a probe that counts polls and notices the drop. Every one panics when
//! it is polled after it has ended, as real streams may.

use std::cell::Cell;
use std::collections::VecDeque;
use std::pin::Pin;
use std::rc::Rc;
use std::task::{Context, Poll};

use vexil::stream::Stream;

/// One answer of a scripted stream.
#[derive(Debug, Clone, Copy, PartialEq, Eq)]
pub enum Step<T> {
    Item(T),
    /// Pending once; the waker is woken so that an executor comes back.
    Pending,
}

/// What a test can still see of a stream after handing it over.
#[derive(Debug, Default)]
pub struct Probe {
    polls: Cell<usize>,
    ended: Cell<bool>,
    dropped: Cell<bool>,
}

impl Probe {
    pub fn polls(&self) -> usize {
        self.polls.get()
    }
    pub fn ended(&self) -> bool {
        self.ended.get()
    }
    pub fn dropped(&self) -> bool {
        self.dropped.get()
    }
}

/// Answers its steps in order, then ends once.
#[derive(Debug)]
pub struct Scripted<T> {
    steps: VecDeque<Step<T>>,
    hint: Option<(usize, Option<usize>)>,
    probe: Rc<Probe>,
}

impl<T> Unpin for Scripted<T> {}

/// A stream of the given steps.
pub fn scripted<T>(steps: impl IntoIterator<Item = Step<T>>) -> Scripted<T> {
    Scripted { steps: steps.into_iter().collect(), hint: None, probe: Rc::default() }
}

/// A stream of the given items, each ready at once.
pub fn from_iter<T>(items: impl IntoIterator<Item = T>) -> Scripted<T> {
    scripted(items.into_iter().map(Step::Item))
}

impl<T> Scripted<T> {
    /// Reports this hint instead of the count of items still scripted.
    pub fn with_hint(mut self, lower: usize, upper: Option<usize>) -> Self {
        self.hint = Some((lower, upper));
        self
    }

    pub fn probe(&self) -> Rc<Probe> {
        self.probe.clone()
    }
}

impl<T> Stream for Scripted<T> {
    type Item = T;

    fn poll_next(mut self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<Option<T>> {
        let probe = &self.probe;
        assert!(!probe.ended.get(), "stream polled after its end");
        probe.polls.set(probe.polls.get() + 1);
        match self.steps.pop_front() {
            Some(Step::Item(item)) => Poll::Ready(Some(item)),
            Some(Step::Pending) => {
                cx.waker().wake_by_ref();
                Poll::Pending
            }
            None => {
                self.probe.ended.set(true);
                Poll::Ready(None)
            }
        }
    }

    fn size_hint(&self) -> (usize, Option<usize>) {
        self.hint.unwrap_or_else(|| {
            let items = self.steps.iter().filter(|s| matches!(s, Step::Item(_))).count();
            (items, Some(items))
        })
    }
}

impl<T> Drop for Scripted<T> {
    fn drop(&mut self) {
        self.probe.dropped.set(true);
    }
}

/// Polls `s` once for its next item with a waker that does nothing.
pub fn poll_next_once<S: Stream + Unpin>(s: &mut S) -> Poll<Option<S::Item>> {
    let mut cx = Context::from_waker(vexil::task::noop_waker_ref());
    Pin::new(s).poll_next(&mut cx)
}
