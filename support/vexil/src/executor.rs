use core::future::Future;
use core::pin::Pin;
use core::task::{Context, Poll, Waker};
use std::sync::atomic::{AtomicBool, Ordering};
use std::sync::Arc;
use std::task::Wake;
use std::thread::{self, Thread};

struct ThreadWaker {
    thread: Thread,
    // A wake that comes before the park must not be lost.
    woken: AtomicBool,
}

impl Wake for ThreadWaker {
    fn wake(self: Arc<Self>) {
        self.wake_by_ref()
    }
    fn wake_by_ref(self: &Arc<Self>) {
        self.woken.store(true, Ordering::Release);
        self.thread.unpark();
    }
}

/// Runs `f` to completion on the current thread, parking it while `f` is
/// pending, and returns its output.
pub fn block_on<F: Future>(f: F) -> F::Output {
    let mut f = f;
    // SAFETY: `f` is a local that is never moved after this point.
    let mut f = unsafe { Pin::new_unchecked(&mut f) };
    let state = Arc::new(ThreadWaker { thread: thread::current(), woken: AtomicBool::new(false) });
    let waker = Waker::from(state.clone());
    let mut cx = Context::from_waker(&waker);
    loop {
        if let Poll::Ready(out) = f.as_mut().poll(&mut cx) {
            return out;
        }
        // park may return spuriously; only a real wake ends the wait.
        while !state.woken.swap(false, Ordering::Acquire) {
            thread::park();
        }
    }
}

#[cfg(test)]
mod tests {
    use super::block_on;
    use core::future::Future;
    use core::pin::Pin;
    use core::task::{Context, Poll};
    use std::sync::atomic::{AtomicBool, Ordering};
    use std::sync::Arc;
    use std::thread;
    use std::time::Duration;

    // Pending until another thread wakes it: hangs if a wake is lost, and
    // returns too early if block_on polls without one.
    struct WokenFromThread {
        started: bool,
        done: Arc<AtomicBool>,
    }

    impl Future for WokenFromThread {
        type Output = u32;
        fn poll(mut self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<u32> {
            if self.done.load(Ordering::SeqCst) {
                return Poll::Ready(7);
            }
            if !self.started {
                self.started = true;
                let waker = cx.waker().clone();
                let done = self.done.clone();
                thread::spawn(move || {
                    thread::sleep(Duration::from_millis(20));
                    done.store(true, Ordering::SeqCst);
                    waker.wake();
                });
            }
            Poll::Pending
        }
    }

    #[test]
    fn waits_for_a_wake_from_another_thread() {
        let f = WokenFromThread { started: false, done: Arc::new(AtomicBool::new(false)) };
        assert_eq!(block_on(f), 7);
    }
}
