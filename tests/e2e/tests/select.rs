use std::panic::{catch_unwind, AssertUnwindSafe};

use vexil::future::{pending, ready, Fuse, FusedFuture, FutureExt, Ready};
use vexil::{block_on, select, select_biased};
use vexil_e2e::{probe, Log};

fn finished() -> Fuse<Ready<i32>> {
    Fuse::terminated()
}

fn panic_text(payload: Box<dyn std::any::Any + Send>) -> String {
    match payload.downcast::<String>() {
        Ok(s) => *s,
        Err(p) => p.downcast::<&str>().map(|s| s.to_string()).unwrap_or_default(),
    }
}

#[test]
fn biased_takes_the_first_ready_arm_in_source_order_and_polls_no_further() {
    let log = Log::new();
    let out = block_on(async {
        select_biased! {
            a = probe(&log, "a", 1, 1).fuse() => a,
            b = probe(&log, "b", 0, 2).fuse() => b * 10,
            c = probe(&log, "c", 0, 3).fuse() => c * 100,
        }
    });
    assert_eq!(out, 20);
    assert_eq!(log.take(), ["a", "b"]);

    let out = block_on(async { select_biased! { a = ready(1) => a, b = ready(2) => b } });
    assert_eq!(out, 1);
}

// Within eight standard deviations of what a fair order gives: a fair
// shuffle falls outside with a chance below 1e-14 per count, while a place
// that is favoured by a tenth, or an order that never comes, falls far out.
fn fair_count(count: usize, passes: usize, chance: f64) -> bool {
    let mean = passes as f64 * chance;
    (count as f64 - mean).abs() <= 8.0 * (mean * (1.0 - chance)).sqrt()
}

// The shuffle is the only fairness: an order fixed once, or one that favours
// a place, shows up as a lopsided count. Every operand is ready, so the arm
// tried first wins.
#[test]
fn select_tries_every_arm_first_equally_often() {
    let passes = 24_000;
    let (mut two, mut three, mut eight) = ([0; 2], [0; 3], [0; 8]);
    for _ in 0..passes {
        two[select! { a = ready(0) => a, b = ready(1) => b, default => 9 }] += 1;
        three[select! { a = ready(0) => a, b = ready(1) => b, c = ready(2) => c, default => 9 }] += 1;
        eight[select! {
            a = ready(0) => a, b = ready(1) => b, c = ready(2) => c, d = ready(3) => d,
            e = ready(4) => e, f = ready(5) => f, g = ready(6) => g, h = ready(7) => h,
            default => 9,
        }] += 1;
    }
    for wins in [&two[..], &three[..], &eight[..]] {
        let fair = wins.iter().all(|&w| fair_count(w, passes, 1.0 / wins.len() as f64));
        assert!(fair, "first tried of {} arms, in {} passes: {:?}", wins.len(), passes, wins);
    }
}

// Uniform over orders, not only over the first arm: a random rotation, say,
// gives three of the six orders of three and never the others.
#[test]
fn select_tries_the_arms_of_three_in_every_order_equally_often() {
    let log = Log::new();
    let passes = 12_000;
    let mut orders = std::collections::HashMap::new();
    for _ in 0..passes {
        select! {
            _ = probe(&log, "a", 1, ()).fuse() => {},
            _ = probe(&log, "b", 1, ()).fuse() => {},
            _ = probe(&log, "c", 1, ()).fuse() => {},
            default => {},
        }
        *orders.entry(log.take().concat()).or_insert(0) += 1;
    }
    assert_eq!(orders.len(), 6, "{:?}", orders);
    assert!(orders.values().all(|&n| fair_count(n, passes, 1.0 / 6.0)), "{:?}", orders);
}

// Path operands are polled in place, so a loop can select on the same
// variables until each has finished, and they stay finished afterwards.
#[test]
fn complete_runs_once_every_operand_has_finished() {
    let log = Log::new();
    let mut a = probe(&log, "a", 2, 1).fuse();
    let mut b = ready(2);
    let (mut total, mut passes, mut completes) = (0, 0, 0);
    block_on(async {
        loop {
            passes += 1;
            select! {
                x = a => total += x,
                y = b => total += y * 10,
                complete => { completes += 1; break; }
            }
        }
    });
    assert_eq!((total, passes, completes), (21, 3, 1));
    assert!(a.is_terminated() && b.is_terminated());
}

#[test]
fn default_runs_when_nothing_is_ready_and_yields_to_complete() {
    let log = Log::new();
    let pending = select_biased! { x = probe(&log, "a", 5, 1).fuse() => x, default => 0 };
    assert_eq!(pending, 0);
    assert_eq!(log.take(), ["a"]);

    assert_eq!(select! { x = ready(7) => x, default => 0 }, 7);

    let mut a = finished();
    assert_eq!(select! { x = a => x, default => 0, complete => -1 }, -1);
}

#[test]
fn all_finished_without_complete_panics_with_one_line() {
    let message = "all futures in select! were completed, but no `complete =>` handler was provided";
    let mut a = finished();
    let awaited = catch_unwind(AssertUnwindSafe(|| block_on(async { select! { x = a => x } })));
    assert_eq!(panic_text(awaited.unwrap_err()), message);

    // A `default` arm does not stand in for `complete`.
    let mut b = finished();
    let polled = catch_unwind(AssertUnwindSafe(|| select_biased! { x = b => x, default => 0 }));
    assert_eq!(panic_text(polled.unwrap_err()), message);
}

#[test]
fn operands_and_patterns_of_every_shape() {
    let mut borrowed = ready(30);
    let out = block_on(async {
        select_biased! {
            (x, y) = ready((1, 2)).fuse() => x + y,
            z = &mut borrowed => z,
        }
    });
    assert_eq!(out, 3);
    assert!(!borrowed.is_terminated());

    let out = block_on(async {
        select_biased! {
            | Ok(v) | Err(v) = ready(Err::<u8, u8>(4)) => v,
            w = ready(5) => w,
        }
    });
    assert_eq!(out, 4);

    let out = block_on(async {
        select_biased! {
            v = vexil_e2e::Countdown { left: 1, value: 9 }.fuse() => { v }
            w = ready(5) => w
        }
    });
    assert_eq!(out, 5);
}

// An arm's pattern may bind the outcome mutably, by reference or by value,
// whether the outcome is awaited or polled once for `default`.
macro_rules! mutable_bindings {
    ($select:ident) => {{
        let awaited = block_on(async {
            let by_ref = $select! { ref mut x = ready(1).fuse() => { *x += 1; *x } };
            let by_value = $select! { mut x = ready(10).fuse() => { x += 1; x } };
            let in_tuple = $select! {
                (ref mut a, mut b) = ready((100, 1000)).fuse() => { *a += 1; b += 1; *a + b }
            };
            by_ref + by_value + in_tuple
        });
        let by_ref = $select! { ref mut x = ready(1).fuse() => { *x += 1; *x }, default => 0 };
        let by_value = $select! { mut x = ready(10).fuse() => { x += 1; x }, default => 0 };
        (awaited, by_ref + by_value)
    }};
}

#[test]
fn arm_patterns_may_bind_mutably() {
    assert_eq!(mutable_bindings!(select), (1115, 13));
    assert_eq!(mutable_bindings!(select_biased), (1115, 13));
}

// `pending()` is never ready and never finished: `complete` must not run for it.
#[test]
fn pending_waits_for_ever_rather_than_counting_as_finished() {
    assert_eq!(select! { x = pending::<u32>() => x, complete => 99, default => 1 }, 1);
    let mut never = pending::<u32>().fuse();
    assert!(!never.is_terminated());
    assert_eq!(select_biased! { x = never => x, complete => 99, default => 1 }, 1);
    let out = block_on(async { select! { x = pending::<u32>() => x, y = ready(2) => y, complete => 99 } });
    assert_eq!(out, 2);
}
