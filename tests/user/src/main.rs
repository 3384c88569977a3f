//! A user's crate: every macro in the forms users write, kept clean under
//! deny(warnings) and pedantic clippy.
#![deny(warnings)]

use std::num::ParseIntError;

use vexil::future::{ready, FutureExt};
use vexil::stream::{self, StreamExt};

async fn double(x: u32) -> u32 {
    ready(x * 2).await
}

async fn parse(text: &str) -> Result<u32, ParseIntError> {
    ready(text.parse()).await
}

async fn run() -> Result<u32, ParseIntError> {
    let (one, two) = vexil::join!(double(1), double(2));
    let (three, four) = vexil::try_join!(parse("3"), parse("4"))?;

    let first = double(5).fuse();
    vexil::pin_mut!(first);
    let mut second = ready(1);
    let mut selected = 0;
    loop {
        vexil::select! {
            value = first => selected += value,
            mut value = second => { value += 1; selected += value; }
            complete => break,
        }
    }
    let biased = vexil::select_biased! {
        ref mut value = ready(6).fuse() => { *value += 1; *value }
        default => 0,
    };

    let mut merged = vexil::stream_select!(stream::iter([1, 2]), stream::iter([3]));
    let mut streamed = 0;
    while let Some(item) = merged.next().await {
        streamed += item;
    }
    Ok(one + two + three + four + selected + biased + streamed)
}

fn main() {
    assert_eq!(vexil::block_on(run()), Ok(38));
    println!("every macro ran");
}

#[cfg(test)]
mod tests {
    #[vexil_test::test]
    async fn the_test_attribute_runs_the_body() {
        assert_eq!(super::run().await, Ok(38));
    }
}
