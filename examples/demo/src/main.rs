//! Runs the vexil macros in an ordinary crate: `cargo run -p demo`.

use std::future::Future;
use std::pin::Pin;
use std::task::{Context, Poll};

use vexil::{block_on, join, try_join};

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

fn main() {
    println!("join! waits for all three and keeps their order:");
    let (users, orders, stock) = block_on(async {
        join!(fetch("users", 2, Ok(12)), fetch("orders", 0, Ok(40)), fetch("stock", 1, Ok(7)))
    });
    println!("-> users {:?}, orders {:?}, stock {:?}\n", users, orders, stock);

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
    println!("-> {:?}", failed);
}
