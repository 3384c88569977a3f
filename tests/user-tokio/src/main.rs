//! The macros inside tokio's runtime: tokio gives the timers, the channels
//! and the spawning, vexil's macros wait on them. The whole run is one
//! spawned task, so every expansion here is also `Send`.
#![deny(warnings)]

use std::num::ParseIntError;
use std::time::Duration;

use tokio::sync::mpsc;
use tokio::time::sleep;
use vexil::future::FutureExt;
use vexil::stream::{self, StreamExt};

async fn fetch(id: u32, millis: u64) -> u32 {
    sleep(Duration::from_millis(millis)).await;
    id * 10
}

async fn parse(text: &str) -> Result<u32, ParseIntError> {
    sleep(Duration::from_millis(1)).await;
    text.parse()
}

// A tokio receiver as a vexil stream.
fn messages<T>(mut rx: mpsc::UnboundedReceiver<T>) -> impl stream::Stream<Item = T> + Unpin {
    stream::poll_fn(move |cx| rx.poll_recv(cx))
}

fn send_later(values: Vec<u32>, pause: Duration) -> mpsc::UnboundedReceiver<u32> {
    let (tx, rx) = mpsc::unbounded_channel();
    tokio::spawn(async move {
        for value in values {
            sleep(pause).await;
            if tx.send(value).is_err() {
                return;
            }
        }
    });
    rx
}

async fn run() -> Result<u32, ParseIntError> {
    // Both sleeps run at once.
    let (a, b) = vexil::join!(fetch(1, 20), fetch(2, 10));
    let (c, d) = vexil::try_join!(parse("3"), parse("4"))?;
    assert!(vexil::try_join!(parse("5"), parse("x")).is_err());

    // A channel and a timer in one loop, until both have finished.
    let mut inbox = messages(send_later(vec![100, 200, 300], Duration::from_millis(2))).fuse();
    let timer = sleep(Duration::from_millis(3)).fuse();
    vexil::pin_mut!(timer);
    let (mut received, mut rings) = (0, 0);
    loop {
        vexil::select! {
            value = inbox.fused_next() => received += value,
            () = timer => rings += 1,
            complete => break,
        }
    }
    assert_eq!(rings, 1);

    // Two channels merged into one stream.
    let fast = messages(send_later(vec![1000, 2000], Duration::from_millis(1)));
    let slow = messages(send_later(vec![3000], Duration::from_millis(5)));
    let mut merged = vexil::stream_select!(fast, slow);
    let mut streamed = 0;
    while let Some(value) = merged.next().await {
        streamed += value;
    }
    Ok(a + b + c + d + received + streamed)
}

fn main() {
    let runtime = tokio::runtime::Builder::new_multi_thread()
        .worker_threads(2)
        .enable_time()
        .build()
        .expect("a tokio runtime");
    let total = runtime.block_on(async {
        let task = tokio::spawn(run());
        tokio::time::timeout(Duration::from_secs(10), task).await
    });
    assert_eq!(total.expect("done in time").expect("the task ran"), Ok(6637));
    println!("every macro ran inside tokio's runtime");
}
