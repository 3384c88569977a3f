use core::cell::Cell;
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

// A thread's waker, kept between calls: making one costs an allocation and
// a look-up of the current thread, several times what running a ready future
// costs. A call takes it out and puts it back, so a nested call makes its
// own and no two calls share a flag.
struct Parking {
    state: Arc<ThreadWaker>,
    waker: Waker,
}

std::thread_local! {
    static IDLE: Cell<Option<Parking>> = const { Cell::new(None) };
}

#[inline]
fn take_parking() -> Parking {
    match IDLE.try_with(Cell::take) {
        Ok(Some(parking)) => parking,
        _ => new_parking(),
    }
}

#[cold]
fn new_parking() -> Parking {
    let state = Arc::new(ThreadWaker { thread: thread::current(), woken: AtomicBool::new(false) });
    Parking { waker: Waker::from(state.clone()), state }
}

/// Runs `f` to completion on the current thread, parking it while `f` is
/// pending, and returns its output.
pub fn block_on<F: Future>(f: F) -> F::Output {
    let mut f = f;
    // SAFETY: `f` is a local that is never moved after this point.
    let mut f = unsafe { Pin::new_unchecked(&mut f) };
    // A wake left over from a waker that outlived an earlier call costs one
    // poll more, as a spurious wake does.
    let parking = take_parking();
    let mut cx = Context::from_waker(&parking.waker);
    loop {
        if let Poll::Ready(out) = f.as_mut().poll(&mut cx) {
            // Gone when the thread is ending; then the waker is dropped.
            let _ = IDLE.try_with(|idle| idle.set(Some(parking)));
            return out;
        }
        // park may return spuriously; only a real wake ends the wait.
        while !parking.state.woken.swap(false, Ordering::Acquire) {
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

    fn woken_from_thread() -> WokenFromThread {
        WokenFromThread { started: false, done: Arc::new(AtomicBool::new(false)) }
    }

    #[test]
    fn waits_for_a_wake_from_another_thread() {
        assert_eq!(block_on(woken_from_thread()), 7);
        // Again, on the waker the first call left to the thread.
        assert_eq!(block_on(woken_from_thread()), 7);
    }

    // Its first poll has another thread wake it, then runs a nested
    // block_on that waits past that wake: had the two calls one flag, the
    // nested one would take the outer wake and the outer one sleep for ever.
    struct NestedWait {
        polls: u32,
    }

    impl Future for NestedWait {
        type Output = u32;
        fn poll(mut self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<u32> {
            self.polls += 1;
            if self.polls > 1 {
                return Poll::Ready(self.polls);
            }
            let waker = cx.waker().clone();
            thread::spawn(move || waker.wake());
            thread::sleep(Duration::from_millis(5));
            assert_eq!(block_on(woken_from_thread()), 7);
            Poll::Pending
        }
    }

    #[test]
    fn a_nested_call_keeps_its_own_wakes() {
        let (tx, rx) = std::sync::mpsc::channel();
        thread::spawn(move || {
            // A thread that has run block_on before, so that a waker is kept.
            block_on(async {});
            tx.send(block_on(NestedWait { polls: 0 }))
        });
        assert_eq!(rx.recv_timeout(Duration::from_secs(20)), Ok(2), "the outer wake was lost");
    }
}
