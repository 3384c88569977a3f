//! Runs the vexil macros in an ordinary crate: `cargo run -p demo`.
//! `cargo test -p demo` runs an async test written with `#[vexil_test::test]`.

use std::future::Future;
use std::pin::Pin;
use std::task::{Context, Poll};

use vexil::future::{ready, FutureExt};
use vexil::stream::{self, StreamExt};
use vexil::{block_on, join, select, select_biased, stream_select, try_join};

/// A stand-in for I/O: needs `steps` polls before its value is there, and
/// says each time it is polled.
struct Fetch {
    what: &'static str,
    steps: u32,
    value: Option<Result<u32, String>>,
}

fn fetch(what: &'static str, steps: u32, value: Result<u32, String>) -> Fetch {
    Fetch { what, steps, value: Some(value) }
}

impl Future for Fetch {
    type Output = Result<u32, String>;

    fn poll(mut self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<Self::Output> {
        if self.steps > 0 {
            println!("  {} waiting ({} to go)", self.what, self.steps);
            self.steps -= 1;
            cx.waker().wake_by_ref();
            return Poll::Pending;
        }
        println!("  {} done", self.what);
        Poll::Ready(self.value.take().expect("polled after completion"))
    }
}

fn demo_join() {
    println!("join! waits for all three and keeps their order:");
    let (users, orders, stock) = block_on(async {
        join!(fetch("users", 2, Ok(12)), fetch("orders", 0, Ok(40)), fetch("stock", 1, Ok(7)))
    });
    println!("-> users {:?}, orders {:?}, stock {:?}\n", users, orders, stock);
}

fn demo_try_join() {
    println!("try_join! with every part succeeding:");
    let totals: Result<(u32, u32), String> =
        block_on(async { try_join!(fetch("east", 1, Ok(300)), fetch("west", 0, Ok(120))) });
    println!("-> {:?}\n", totals);

    println!("try_join! stops at the first error:");
    let failed: Result<(u32, u32, u32), String> = block_on(async {
        try_join!(
            fetch("slow", 5, Ok(1)),
            fetch("broken", 1, Err("connection reset".to_string())),
            fetch("fast", 0, Ok(3)),
        )
    });
    println!("-> {:?}\n", failed);
}

/// Ready with `value` after `polls` polls, quietly: the timers of the select
/// and stream demos.
struct After<T> {
    polls: u32,
    value: Option<T>,
}

impl<T> Unpin for After<T> {}

fn after<T>(polls: u32, value: T) -> After<T> {
    After { polls, value: Some(value) }
}

impl<T> Future for After<T> {
    type Output = T;

    fn poll(mut self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<T> {
        if self.polls > 0 {
            self.polls -= 1;
            cx.waker().wake_by_ref();
            return Poll::Pending;
        }
        Poll::Ready(self.value.take().expect("polled after completion"))
    }
}

fn demo_select() {
    println!("select! tries its arms in a fresh random order, so ready arms share the wins:");
    let mut wins = [0u32; 3];
    for _ in 0..3000 {
        let winner = block_on(async {
            select! {
                a = ready(0) => a,
                b = ready(1) => b,
                c = ready(2) => c,
            }
        });
        wins[winner] += 1;
    }
    println!("-> wins in 3000 races: {:?}\n", wins);

    println!("select! in a loop: each branch once, `default` while none is ready, then `complete`:");
    let mut quick = after(1, "quick").fuse();
    let mut slow = after(4, "slow").fuse();
    let mut idle = 0;
    block_on(async {
        loop {
            select! {
                name = quick => println!("  {} finished", name),
                name = slow => println!("  {} finished", name),
                default => idle += 1,
                complete => break,
            }
        }
    });
    println!("-> both done; nothing was ready on {} passes\n", idle);
}

fn demo_select_biased() {
    println!("select_biased! tries its arms in the order written:");
    let first = block_on(async {
        select_biased! {
            urgent = ready("urgent") => urgent,
            routine = ready("routine") => routine,
        }
    });
    let waited = block_on(async {
        select_biased! {
            urgent = after(3, "urgent").fuse() => urgent,
            routine = after(1, "routine").fuse() => routine,
        }
    });
    println!("-> both ready: {}; urgent still pending: {}\n", first, waited);
}

fn demo_stream_select() {
    println!("stream_select! merges streams of one item type:");
    let merged = stream_select!(
        stream::iter(["a1", "a2", "a3"]),
        stream::iter(["b1", "b2"]),
        stream::iter(["c1"]),
    );
    let items = block_on(async move {
        let mut merged = merged;
        let mut items = Vec::new();
        while let Some(item) = merged.next().await {
            items.push(item);
        }
        items
    });
    println!("-> {} items, each stream's in its own order: {:?}", items.len(), items);
}

fn main() {
    demo_join();
    demo_try_join();
    demo_select();
    demo_select_biased();
    demo_stream_select();
}

#[cfg(test)]
mod tests {
    use super::*;

    // An ordinary #[test] whose async body runs on a blocking executor.
    #[vexil_test::test]
    async fn select_biased_waits_for_the_first_to_finish() -> Result<(), String> {
        let (slow, fast) = (after(5, 1), after(2, 2));
        let first = select_biased! { s = slow.fuse() => s, f = fast.fuse() => f };
        assert_eq!(first, 2);
        let total: Result<(u32, u32), String> = try_join!(fetch("x", 1, Ok(1)), fetch("y", 0, Ok(2)));
        let (x, y) = total?;
        assert_eq!(x + y, 3);
        Ok(())
    }
}
