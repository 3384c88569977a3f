use std::pin::Pin;
use std::sync::atomic::{AtomicUsize, Ordering};
use std::sync::Arc;
use std::task::{Context, Poll, Wake, Waker};

use vexil::future::{FusedFuture, Future, FutureExt};
use vexil::stream::{self, FusedStream, Stream, StreamExt};
use vexil::{block_on, select, stream_select};
use vexil_e2e::{probe, Log};
use vexil_e2e::test_streams::{from_iter, poll_next_once, scripted, Step};

#[derive(Default)]
struct CountingWaker(AtomicUsize);

impl Wake for CountingWaker {
    fn wake(self: Arc<Self>) {
        self.0.fetch_add(1, Ordering::SeqCst);
    }
}

// The scripted streams panic when polled after their end, so the loop also
// shows that no ended stream is polled again.
#[test]
fn a_select_loop_takes_every_item_of_every_stream_and_reaches_complete() {
    let log = Log::new();
    let a = scripted(vec![Step::Item(1), Step::Pending, Step::Item(2)]);
    let a_probe = a.probe();
    let mut a = a.fuse();
    let mut b = from_iter(vec![10, 20, 30]).fuse();
    let mut merged = stream_select!(from_iter(vec![100]), from_iter(vec![200])).fuse();
    let deadline = probe(&log, "deadline", 2, 1000).fuse();
    vexil::pin_mut!(deadline);
    let (mut items, mut completes) = (Vec::new(), 0);
    block_on(async {
        loop {
            select! {
                x = a.fused_next() => items.push(x),
                x = b.fused_next() => items.push(x),
                x = merged.fused_next() => items.push(x),
                x = deadline => items.push(x),
                complete => { completes += 1; break; }
            }
        }
    });
    items.sort_unstable();
    assert_eq!(items, [1, 2, 10, 20, 30, 100, 200, 1000]);
    assert_eq!(completes, 1);
    assert!(a.is_terminated() && b.is_terminated() && merged.is_terminated());
    assert_eq!(a_probe.polls(), 4, "two items, one pending and the end, each polled once");
}

#[test]
fn fuse_and_iter_stop_at_the_first_end() {
    let mut fused = from_iter(vec![1]).fuse();
    assert_eq!(fused.size_hint(), (1, Some(1)));
    assert_eq!(poll_next_once(&mut fused), Poll::Ready(Some(1)));
    assert!(!fused.is_terminated());
    assert_eq!(poll_next_once(&mut fused), Poll::Ready(None));
    assert!(fused.is_terminated());
    // The inner stream would panic if it were polled again.
    assert_eq!(poll_next_once(&mut fused), Poll::Ready(None));
    assert_eq!(fused.size_hint(), (0, Some(0)));

    // An iterator that is not fused yields again after its first `None`.
    let mut calls = 0;
    let restarting = std::iter::from_fn(move || {
        calls += 1;
        if calls == 2 {
            None
        } else {
            Some(calls)
        }
    });
    let mut items = stream::iter(restarting);
    assert_eq!(poll_next_once(&mut items), Poll::Ready(Some(1)));
    assert!(!items.is_terminated());
    assert_eq!(poll_next_once(&mut items), Poll::Ready(None));
    assert_eq!(poll_next_once(&mut items), Poll::Ready(None));
    assert!(items.is_terminated());
    assert_eq!(items.size_hint(), (0, Some(0)));
}

// The end is no output: the future stays pending and must wake its task,
// or a `select!` whose other operands are all finished would wait for ever
// instead of running `complete`.
#[test]
fn fused_next_at_the_end_wakes_its_task_and_is_terminated() {
    let wakes = Arc::new(CountingWaker::default());
    let waker = Waker::from(wakes.clone());
    let mut cx = Context::from_waker(&waker);

    let mut s = scripted(vec![Step::Item(7), Step::Pending]).fuse();
    assert_eq!(Pin::new(&mut s.fused_next()).poll(&mut cx), Poll::Ready(7));
    assert_eq!(Pin::new(&mut s.fused_next()).poll(&mut cx), Poll::Pending);
    assert_eq!(wakes.0.load(Ordering::SeqCst), 1, "the stream's own pending wakes once");
    assert!(!s.fused_next().is_terminated() && !s.next().is_terminated());

    let mut next = s.fused_next();
    assert_eq!(Pin::new(&mut next).poll(&mut cx), Poll::Pending);
    assert_eq!(wakes.0.load(Ordering::SeqCst), 2);
    assert!(next.is_terminated());
    assert!(s.next().is_terminated());

    let out = block_on(async { select! { x = s.fused_next() => x, complete => 0 } });
    assert_eq!(out, 0);
}
