//! A user's crate of `minitask`: every function-like macro through its
//! wrappers, on its own executor, with no `vexil` in sight.

use minitask::future::{poll_fn, FutureExt};
use minitask::stream::{self, StreamExt};
use minitask::task::Poll;

// Pending once (waking itself) before it is ready, so every macro also
// takes its waiting path.
async fn later<T>(value: T) -> T {
    let mut waited = false;
    poll_fn(|cx| {
        if waited {
            return Poll::Ready(());
        }
        waited = true;
        cx.waker().wake_by_ref();
        Poll::Pending
    })
    .await;
    value
}

async fn parse(s: &str) -> Result<u32, String> {
    later(s.parse().map_err(|_| format!("not a number: {}", s))).await
}

#[test]
fn join_and_try_join() {
    minitask::block_on(async {
        assert_eq!(minitask::join!(later(1), async { "two" }, later(3)), (1, "two", 3));
        assert_eq!(minitask::try_join!(parse("4"), parse("5")), Ok((4, 5)));
        assert_eq!(minitask::try_join!(parse("4"), parse("x")), Err("not a number: x".to_string()));
    });
}

#[test]
fn select_runs_every_arm_then_complete() {
    // Polled in place: a pinned variable, and a `&mut` to one.
    let mut a = Box::pin(later(1).fuse());
    let mut b = Box::pin(later(2).fuse());
    let mut items = stream::iter([10]);
    let mut seen = Vec::new();
    minitask::block_on(async {
        loop {
            minitask::select! {
                x = a => seen.push(x),
                y = &mut b => seen.push(y),
                complete => break,
            }
        }
        // An operand made in place, moved into the `select!`.
        seen.push(minitask::select! { z = items.next().fuse() => z.unwrap_or(0) });
        let biased = minitask::select_biased! { x = later(3).fuse() => x, y = async { 4 }.fuse() => y };
        seen.push(biased);
    });
    seen[..2].sort_unstable();
    assert_eq!(seen, [1, 2, 10, 4]);
}

#[test]
fn select_with_default_needs_no_executor() {
    // `default` polls once, with a waker that does nothing.
    let mut never = Box::pin(later(0).fuse());
    assert_eq!(minitask::select! { x = never => x, default => 7 }, 7);
    let mut gone = Box::pin(finished());
    assert_eq!(minitask::select_biased! { x = gone => x, complete => 8, default => 9 }, 8);
}

fn finished() -> minitask::future::Fuse<core::future::Ready<u32>> {
    let mut f = core::future::ready(0).fuse();
    let _ = minitask::block_on(&mut f);
    f
}

#[test]
fn stream_select_merges_and_ends() {
    let mut merged = minitask::stream_select!(stream::iter([1, 2]), stream::iter([3]), stream::iter([4, 5]));
    assert_eq!(minitask::stream::Stream::size_hint(&merged), (5, Some(5)));
    let mut items = Vec::new();
    minitask::block_on(async {
        while let Some(n) = merged.next().await {
            items.push(n);
        }
    });
    items.sort_unstable();
    assert_eq!(items, [1, 2, 3, 4, 5]);
}
