use std::task::Poll;

use vexil::future::{pending, ready};
use vexil::{block_on, try_join};
use vexil_e2e::{poll_once, probe, Log};

type R<T> = Result<T, &'static str>;

#[test]
fn all_ok_gives_the_success_values_in_source_order() {
    let log = Log::new();
    let out: R<(u8, &str, char)> = block_on(async {
        try_join!(probe(&log, "a", 2, Ok(1)), probe(&log, "b", 0, Ok("two")), probe(&log, "c", 1, Ok('3')))
    });
    assert_eq!(out, Ok((1, "two", '3')));

    let one: R<(u8,)> = block_on(async { try_join!(ready(Ok(4))) });
    assert_eq!(one, Ok((4,)));
    let none: R<()> = block_on(async { try_join!() });
    assert_eq!(none, Ok(()));
}

// Each row: the operands as (pending polls, outcome); the pass on which the
// block finishes, its value, and the polls of the last pass.
#[test]
fn the_first_error_in_walk_order_ends_the_block_in_that_pass() {
    struct Row {
        name: &'static str,
        ops: [(usize, R<u8>); 3],
        passes: usize,
        value: R<(u8, u8, u8)>,
        last_pass: &'static [&'static str],
    }
    let rows = [
        Row {
            name: "error before a pending operand stops the walk at once",
            ops: [(0, Err("a")), (5, Ok(2)), (0, Err("c"))],
            passes: 1,
            value: Err("a"),
            last_pass: &["a"],
        },
        Row {
            name: "error after a pending operand, later ones not polled",
            ops: [(1, Ok(1)), (0, Err("b")), (0, Err("c"))],
            passes: 1,
            value: Err("b"),
            last_pass: &["a", "b"],
        },
        Row {
            name: "an error that comes late still wins over pending ones",
            ops: [(9, Ok(1)), (9, Ok(2)), (2, Err("c"))],
            passes: 3,
            value: Err("c"),
            last_pass: &["a", "b", "c"],
        },
    ];
    for row in rows {
        let log = Log::new();
        let [(pa, va), (pb, vb), (pc, vc)] = row.ops;
        let mut fut = Box::pin(async { try_join!(probe(&log, "a", pa, va), probe(&log, "b", pb, vb), probe(&log, "c", pc, vc)) });
        let mut result = Poll::Pending;
        let mut pass = 0;
        while result.is_pending() && pass < 20 {
            log.take();
            pass += 1;
            result = poll_once(fut.as_mut());
        }
        assert_eq!(result, Poll::Ready(row.value), "{}", row.name);
        assert_eq!(pass, row.passes, "{}", row.name);
        assert_eq!(log.take(), row.last_pass, "{}", row.name);
    }
}

#[test]
fn an_error_ends_the_block_while_others_can_never_finish() {
    let out: R<((), u8)> = block_on(async { try_join!(pending::<R<()>>(), ready(Err("late"))) });
    assert_eq!(out, Err("late"));
}
