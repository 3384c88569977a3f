//! Test futures, the compile-fail harness and the compiler job limit shared
//! by the end-to-end tests.

pub mod compile_fail;
pub mod jobs;
mod json;
pub mod test_streams;

// The project README's examples, compiled and run as doc tests of the one
// crate here that sees both `vexil` and `vexil_test`.
#[cfg(doctest)]
#[doc = include_str!("../../../README.md")]
pub struct ReadmeExamples;

use std::cell::RefCell;
use std::future::Future;
use std::pin::Pin;
use std::rc::Rc;
use std::task::{Context, Poll};

/// Names of events (evaluations, polls) in the order they happened.
#[derive(Clone, Default)]
pub struct Log(Rc<RefCell<Vec<String>>>);

impl Log {
    pub fn new() -> Log {
        Log::default()
    }
    pub fn push(&self, event: &str) {
        self.0.borrow_mut().push(event.to_string());
    }
    /// Everything logged so far, emptying the log.
    pub fn take(&self) -> Vec<String> {
        std::mem::take(&mut *self.0.borrow_mut())
    }
}

/// Pending `pending` times (waking itself each time), then ready with its
/// value; every poll logs its name.
pub struct Probe<T> {
    name: &'static str,
    pending: usize,
    value: Option<T>,
    log: Log,
}

impl<T> Unpin for Probe<T> {}

pub fn probe<T>(log: &Log, name: &'static str, pending: usize, value: T) -> Probe<T> {
    Probe { name, pending, value: Some(value), log: log.clone() }
}

impl<T> Future for Probe<T> {
    type Output = T;

    fn poll(mut self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<T> {
        self.log.push(self.name);
        if self.pending > 0 {
            self.pending -= 1;
            cx.waker().wake_by_ref();
            return Poll::Pending;
        }
        Poll::Ready(self.value.take().expect("Probe polled after it finished"))
    }
}

/// A future with public fields, so a struct literal can be an operand.
pub struct Countdown {
    pub left: usize,
    pub value: u32,
}

impl Future for Countdown {
    type Output = u32;

    fn poll(mut self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<u32> {
        if self.left == 0 {
            return Poll::Ready(self.value);
        }
        self.left -= 1;
        cx.waker().wake_by_ref();
        Poll::Pending
    }
}

/// Polls `f` once with a waker that does nothing: one pass of a macro's
/// polling loop.
pub fn poll_once<F: Future + ?Sized>(f: Pin<&mut F>) -> Poll<F::Output> {
    let mut cx = Context::from_waker(vexil::task::noop_waker_ref());
    f.poll(&mut cx)
}
