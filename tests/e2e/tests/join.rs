use std::task::Poll;

use vexil::future::ready;
use vexil::{block_on, join};
use vexil_e2e::{poll_once, probe, Countdown, Log};

#[test]
fn outputs_come_in_source_order_whatever_order_operands_finish_in() {
    let log = Log::new();
    let (a, b, c) = block_on(async {
        join!(probe(&log, "a", 3, 1u8), probe(&log, "b", 0, "two"), probe(&log, "c", 1, 3.5f64))
    });
    assert_eq!((a, b, c), (1, "two", 3.5));

    // One operand still makes a tuple; none makes the unit value.
    let one: (u32,) = block_on(async { join!(ready(7),) });
    assert_eq!(one, (7,));
    let none: () = block_on(async { join!() });
    assert_eq!(none, ());
}

#[test]
fn operands_are_evaluated_once_in_order_before_any_poll() {
    let log = Log::new();
    let make = |name: &'static str| {
        log.push(&format!("eval {}", name));
        probe(&log, name, 0, name)
    };
    let out = block_on(async { join!(make("a"), make("b")) });
    assert_eq!(out, ("a", "b"));
    assert_eq!(log.take(), ["eval a", "eval b", "a", "b"]);
}

#[test]
fn every_unfinished_operand_is_polled_on_every_pass() {
    let log = Log::new();
    let mut fut = Box::pin(async { join!(probe(&log, "a", 2, 'a'), probe(&log, "b", 0, 'b'), probe(&log, "c", 1, 'c')) });
    // No early exit on a pending operand: `c` is polled although `a` is pending.
    assert!(poll_once(fut.as_mut()).is_pending());
    assert_eq!(log.take(), ["a", "b", "c"]);
    assert!(poll_once(fut.as_mut()).is_pending());
    assert_eq!(log.take(), ["a", "c"]);
    assert_eq!(poll_once(fut.as_mut()), Poll::Ready(('a', 'b', 'c')));
    assert_eq!(log.take(), ["a"]);
}

#[test]
fn struct_literals_are_operands() {
    let left = 2;
    let out = block_on(async { join!(Countdown { left, value: 1 }, Countdown { left: 0, value: 2 }) });
    assert_eq!(out, (1, 2));
}

#[test]
fn works_inside_the_users_own_macros() {
    // `$e:expr` fragments arrive as invisible groups, `tt`s as plain tokens.
    macro_rules! join_exprs {
        ($($e:expr),* $(,)?) => { join!($($e),*) };
    }
    macro_rules! join_tokens {
        ($($t:tt)*) => { join!($($t)*) };
    }
    let out = block_on(async { join_exprs!(ready(1), ready((2, 3)), Countdown { left: 1, value: 4 }) });
    assert_eq!(out, (1, (2, 3), 4));
    let out = block_on(async { join_tokens!(ready(1), Countdown { left: 1, value: 2 },) });
    assert_eq!(out, (1, 2));
}

#[test]
fn operands_need_not_be_unpin() {
    // An async block is !Unpin; the binding pins it in place.
    let out = block_on(async {
        let a = async { ready(5).await };
        let b = std::future::ready(6);
        join!(a, b)
    });
    assert_eq!(out, (5, 6));
}
