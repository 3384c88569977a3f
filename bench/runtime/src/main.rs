//! What the macros' expansions cost each time they run, against tokio's
//! declarative macros doing the same work on the same executor
//! (`vexil::block_on`), and against the shuffles the task library could use.
//!
//! Every row runs its variants alternately, the order flipping each round,
//! and prints one JSON line per row and variant with every round's
//! nanoseconds per iteration; `bench/run.py` takes the medians.
//!
//!   vexil-runtime-bench [--rounds N] [--ms M] [--filter TEXT] [--variant NAME,...]
//!                       [--iters N]  (a fixed count: for cachegrind)
//!                       [--out FILE] (the JSON lines there, not on stdout)

use std::hint::black_box;
use std::io::Write;
use std::pin::Pin;
use std::task::{Context, Poll};
use std::time::Instant;

use vexil::future::{pending, ready, FusedFuture, Future};
use vexil::stream::{iter, Stream, StreamExt};


// ---------------------------------------------------------------------------
// Operands

/// Pending `left` times, waking itself each time, then ready with `value`.
struct Countdown {
    left: u32,
    value: u64,
}

fn countdown(left: u32, value: u64) -> Countdown {
    Countdown { left, value }
}

impl Future for Countdown {
    type Output = u64;
    fn poll(mut self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<u64> {
        if self.left == 0 {
            return Poll::Ready(self.value);
        }
        self.left -= 1;
        cx.waker().wake_by_ref();
        Poll::Pending
    }
}

// Only ever a fresh operand of one select!, which finishes with it.
impl FusedFuture for Countdown {
    fn is_terminated(&self) -> bool {
        false
    }
}

/// The merge people write by hand: the streams in an array, each poll
/// starting one further along, ended streams dropped.
struct RoundRobin<S, const N: usize> {
    streams: [Option<S>; N],
    next: usize,
}

impl<S: Stream + Unpin, const N: usize> Stream for RoundRobin<S, N> {
    type Item = S::Item;
    fn poll_next(mut self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<Option<S::Item>> {
        let this = &mut *self;
        let mut any_pending = false;
        for k in 0..N {
            let i = (this.next + k) % N;
            if let Some(s) = &mut this.streams[i] {
                match Pin::new(s).poll_next(cx) {
                    Poll::Ready(Some(item)) => {
                        this.next = (i + 1) % N;
                        return Poll::Ready(Some(item));
                    }
                    Poll::Ready(None) => this.streams[i] = None,
                    Poll::Pending => any_pending = true,
                }
            }
        }
        if any_pending {
            Poll::Pending
        } else {
            Poll::Ready(None)
        }
    }
}

// ---------------------------------------------------------------------------
// The macros under other task libraries: the same expansion, with the
// generated code's `__vexil_crate` pointed at a module whose shuffle differs.

macro_rules! select_via {
    ($lib:ident; $($tokens:tt)*) => {{
        use vexil_bench_shuffles::with::$lib as __vexil_crate;
        vexil::__private::select_internal! { $($tokens)* }
    }};
}

macro_rules! stream_select_via {
    ($lib:ident; $($tokens:tt)*) => {{
        use vexil_bench_shuffles::with::$lib as __vexil_crate;
        #[allow(clippy::needless_continue)]
        let __stream = vexil::__private::stream_select_internal! { $($tokens)* };
        __stream
    }};
}

// One `select!` of each variant, by name, for the row macros below.
macro_rules! ours { ($($t:tt)*) => { vexil::select! { $($t)* } }; }
macro_rules! tokio_select { ($($t:tt)*) => { tokio::select! { $($t)* } }; }
macro_rules! floor { ($($t:tt)*) => { select_via! { floor; $($t)* } }; }
macro_rules! previous { ($($t:tt)*) => { select_via! { previous; $($t)* } }; }
macro_rules! rotation { ($($t:tt)*) => { select_via! { rotation; $($t)* } }; }
macro_rules! fy_per_draw { ($($t:tt)*) => { select_via! { fy_per_draw; $($t)* } }; }
macro_rules! branch_free { ($($t:tt)*) => { select_via! { branch_free; $($t)* } }; }
macro_rules! fy_branching { ($($t:tt)*) => { select_via! { fy_branching; $($t)* } }; }
macro_rules! wyrand { ($($t:tt)*) => { select_via! { wyrand; $($t)* } }; }
macro_rules! chain { ($($t:tt)*) => { select_via! { chain; $($t)* } }; }
macro_rules! jump { ($($t:tt)*) => { select_via! { jump; $($t)* } }; }
macro_rules! ahead { ($($t:tt)*) => { select_via! { ahead; $($t)* } }; }
macro_rules! front8 { ($($t:tt)*) => { select_via! { front8; $($t)* } }; }
macro_rules! first_branch { ($($t:tt)*) => { select_via! { first_branch; $($t)* } }; }
macro_rules! four_first { ($($t:tt)*) => { select_via! { four_first; $($t)* } }; }

macro_rules! vexil_biased { ($($t:tt)*) => { vexil::select_biased! { $($t)* } }; }
macro_rules! tokio_biased { ($($t:tt)*) => { tokio::select! { biased; $($t)* } }; }
macro_rules! vexil_join { ($($t:tt)*) => { vexil::join!($($t)*) }; }
macro_rules! tokio_join { ($($t:tt)*) => { tokio::join!($($t)*) }; }
macro_rules! vexil_try_join { ($($t:tt)*) => { vexil::try_join!($($t)*) }; }
macro_rules! tokio_try_join { ($($t:tt)*) => { tokio::try_join!($($t)*) }; }

macro_rules! ss_ours { ($($t:tt)*) => { vexil::stream_select!($($t)*) }; }
macro_rules! ss_floor { ($($t:tt)*) => { stream_select_via!(floor; $($t)*) }; }
macro_rules! ss_previous { ($($t:tt)*) => { stream_select_via!(previous; $($t)*) }; }
macro_rules! ss_rotation { ($($t:tt)*) => { stream_select_via!(rotation; $($t)*) }; }
macro_rules! ss_fy_per_draw { ($($t:tt)*) => { stream_select_via!(fy_per_draw; $($t)*) }; }
macro_rules! ss_branch_free { ($($t:tt)*) => { stream_select_via!(branch_free; $($t)*) }; }
macro_rules! ss_fy_branching { ($($t:tt)*) => { stream_select_via!(fy_branching; $($t)*) }; }
macro_rules! ss_wyrand { ($($t:tt)*) => { stream_select_via!(wyrand; $($t)*) }; }
macro_rules! ss_chain { ($($t:tt)*) => { stream_select_via!(chain; $($t)*) }; }
macro_rules! ss_jump { ($($t:tt)*) => { stream_select_via!(jump; $($t)*) }; }
macro_rules! ss_ahead { ($($t:tt)*) => { stream_select_via!(ahead; $($t)*) }; }
macro_rules! ss_front8 { ($($t:tt)*) => { stream_select_via!(front8; $($t)*) }; }
macro_rules! ss_first_branch { ($($t:tt)*) => { stream_select_via!(first_branch; $($t)*) }; }
macro_rules! ss_four_first { ($($t:tt)*) => { stream_select_via!(four_first; $($t)*) }; }

// ---------------------------------------------------------------------------
// Workloads: each runs `n` iterations inside one `block_on` and returns a
// checksum, so that nothing is optimised away.

type Work = fn(u64) -> u64;

macro_rules! select_two_ready {
    ($sel:ident) => {
        |n| {
            vexil::block_on(async {
                let mut sum = 0u64;
                for i in 0..n {
                    sum += $sel! { a = ready(i) => a, b = ready(i ^ 1) => b };
                }
                sum
            })
        }
    };
}

macro_rules! join_eight {
    ($join:ident) => {
        |n| {
            vexil::block_on(async {
                let mut sum = 0u64;
                for i in 0..n {
                    let (a, b, c, d, e, f, g, h) = $join!(
                        countdown(0, i), countdown(1, 1), countdown(2, 2), countdown(3, 3),
                        countdown(4, 4), countdown(5, 5), countdown(6, 6), countdown(7, 7)
                    );
                    sum += a + b + c + d + e + f + g + h;
                }
                sum
            })
        }
    };
}

macro_rules! try_join_four {
    ($try_join:ident) => {
        |n| {
            vexil::block_on(async {
                let mut sum = 0u64;
                for i in 0..n {
                    let r: Result<_, ()> =
                        $try_join!(ready(Ok(i)), ready(Ok(1)), ready(Ok(2)), ready(Ok(3)));
                    let (a, b, c, d) = r.unwrap();
                    sum += a + b + c + d;
                }
                sum
            })
        }
    };
}

macro_rules! select_eight_one_after_three_wakes {
    ($sel:ident) => {
        |n| {
            vexil::block_on(async {
                let mut sum = 0u64;
                for i in 0..n {
                    sum += $sel! {
                        a = pending::<u64>() => a,
                        b = pending::<u64>() => b,
                        c = pending::<u64>() => c,
                        d = countdown(3, i) => d,
                        e = pending::<u64>() => e,
                        f = pending::<u64>() => f,
                        g = pending::<u64>() => g,
                        h = pending::<u64>() => h,
                    };
                }
                sum
            })
        }
    };
}

// `count - 1` pending arms and a ready one, written last.
macro_rules! select_arms {
    ($sel:ident; $($arm:ident)*) => {
        |n| {
            vexil::block_on(async {
                let mut sum = 0u64;
                for i in 0..n {
                    sum += $sel! { $($arm = pending::<u64>() => $arm,)* last = ready(i) => last };
                }
                sum
            })
        }
    };
}

macro_rules! arms_rows {
    ($($sel:ident)*) => {
        vec![
            ("select! with 2 arms, one pending and the last ready",
             vec![$((stringify!($sel), select_arms!($sel; a1) as Work)),*]),
            ("select! with 4 arms, the last one ready",
             vec![$((stringify!($sel), select_arms!($sel; a1 a2 a3) as Work)),*]),
            ("select! with 8 arms, the last one ready",
             vec![$((stringify!($sel), select_arms!($sel; a1 a2 a3 a4 a5 a6 a7) as Work)),*]),
            ("select! with 32 arms, the last one ready",
             vec![$((stringify!($sel), select_arms!($sel;
                a1 a2 a3 a4 a5 a6 a7 a8 a9 a10 a11 a12 a13 a14 a15 a16
                a17 a18 a19 a20 a21 a22 a23 a24 a25 a26 a27 a28 a29 a30 a31) as Work)),*]),
        ]
    };
}

// One pass of the loop per item, and a last one that sees both ended.
macro_rules! select_loop_ours {
    ($sel:ident) => {
        |n| {
            vexil::block_on(async {
                let mut a = iter(0..n / 2);
                let mut b = iter(0..n - n / 2);
                let mut sum = 0u64;
                loop {
                    $sel! {
                        x = a.fused_next() => sum += x,
                        y = b.fused_next() => sum += y,
                        complete => break,
                    }
                }
                sum
            })
        }
    };
}

fn select_loop_tokio(n: u64) -> u64 {
    vexil::block_on(async {
        let mut a = iter(0..n / 2);
        let mut b = iter(0..n - n / 2);
        let mut sum = 0u64;
        loop {
            tokio::select! {
                Some(x) = a.next() => sum += x,
                Some(y) = b.next() => sum += y,
                else => break,
            }
        }
        sum
    })
}

// Per item taken from the merged stream.
macro_rules! stream_select_two {
    ($ss:ident) => {
        |n| {
            vexil::block_on(async {
                let mut s = $ss!(iter(0..n / 2), iter(0..n - n / 2));
                let mut sum = 0u64;
                while let Some(x) = s.next().await {
                    sum += x;
                }
                sum
            })
        }
    };
}

macro_rules! stream_select_eight {
    ($ss:ident) => {
        |n| {
            vexil::block_on(async {
                let k = n / 8;
                let mut s = $ss!(
                    iter(0..k), iter(0..k), iter(0..k), iter(0..k),
                    iter(0..k), iter(0..k), iter(0..k), iter(0..n - 7 * k)
                );
                let mut sum = 0u64;
                while let Some(x) = s.next().await {
                    sum += x;
                }
                sum
            })
        }
    };
}

fn merge<const N: usize>(n: u64) -> u64 {
    let k = n / N as u64;
    let last = n - (N as u64 - 1) * k;
    let streams = core::array::from_fn(|i| Some(iter(0..if i == N - 1 { last } else { k })));
    vexil::block_on(async {
        let mut s = RoundRobin::<_, N> { streams, next: 0 };
        let mut sum = 0u64;
        while let Some(x) = s.next().await {
            sum += x;
        }
        sum
    })
}

fn rows() -> Vec<(&'static str, Vec<(&'static str, Work)>)> {
    macro_rules! variants {
        ($row:ident) => {
            variants!($row, $row!(tokio_select))
        };
        ($row:ident, $tokio:expr) => {
            vec![
                ("ours", $row!(ours) as Work),
                ("tokio", $tokio as Work),
                ("floor", $row!(floor) as Work),
                ("previous", $row!(previous) as Work),
                ("rotation", $row!(rotation) as Work),
                ("fy_per_draw", $row!(fy_per_draw) as Work),
                ("branch_free", $row!(branch_free) as Work),
                ("fy_branching", $row!(fy_branching) as Work),
                ("wyrand", $row!(wyrand) as Work),
                ("ahead", $row!(ahead) as Work),
                ("chain", $row!(chain) as Work),
                ("jump", $row!(jump) as Work),
                ("front8", $row!(front8) as Work),
                ("first_branch", $row!(first_branch) as Work),
                ("four_first", $row!(four_first) as Work),
            ]
        };
    }
    macro_rules! stream_variants {
        ($row:ident, $n:literal) => {
            vec![
                ("ours", $row!(ss_ours) as Work),
                ("merge", merge::<$n> as Work),
                ("floor", $row!(ss_floor) as Work),
                ("previous", $row!(ss_previous) as Work),
                ("rotation", $row!(ss_rotation) as Work),
                ("fy_per_draw", $row!(ss_fy_per_draw) as Work),
                ("branch_free", $row!(ss_branch_free) as Work),
                ("fy_branching", $row!(ss_fy_branching) as Work),
                ("wyrand", $row!(ss_wyrand) as Work),
                ("ahead", $row!(ss_ahead) as Work),
                ("chain", $row!(ss_chain) as Work),
                ("jump", $row!(ss_jump) as Work),
                ("front8", $row!(ss_front8) as Work),
                ("first_branch", $row!(ss_first_branch) as Work),
                ("four_first", $row!(ss_four_first) as Work),
            ]
        };
    }
    let mut rows = vec![
        ("select! over 2 ready futures", variants!(select_two_ready)),
        (
            "select_biased! over 2 ready futures",
            vec![
                ("ours", select_two_ready!(vexil_biased) as Work),
                ("tokio", select_two_ready!(tokio_biased) as Work),
            ],
        ),
        ("select! over 8 futures, one ready after 3 wakes", variants!(select_eight_one_after_three_wakes)),
        (
            "join! of 8 futures ready after 0 to 7 wakes",
            vec![
                ("ours", join_eight!(vexil_join) as Work),
                ("tokio", join_eight!(tokio_join) as Work),
            ],
        ),
        (
            "try_join! of 4 ready futures",
            vec![
                ("ours", try_join_four!(vexil_try_join) as Work),
                ("tokio", try_join_four!(tokio_try_join) as Work),
            ],
        ),
    ];
    for (name, mut vs) in arms_rows!(ours tokio_select floor previous rotation fy_per_draw branch_free fy_branching wyrand ahead chain jump
                                    front8 first_branch four_first) {
        // The tokio variant is named by its macro; the table calls it tokio.
        for v in &mut vs {
            if v.0 == "tokio_select" {
                v.0 = "tokio";
            }
        }
        rows.push((name, vs));
    }
    rows.push(("select! loop over two streams, per item",
               variants!(select_loop_ours, select_loop_tokio)));
    rows.push(("stream_select! of 2 streams, per item", stream_variants!(stream_select_two, 2)));
    rows.push(("stream_select! of 8 streams, per item", stream_variants!(stream_select_eight, 8)));
    rows
}

// ---------------------------------------------------------------------------

fn sample(work: Work, n: u64) -> f64 {
    let start = Instant::now();
    black_box(work(black_box(n)));
    start.elapsed().as_nanos() as f64 / n as f64
}

fn main() {
    let mut rounds = 5;
    let mut ms = 20.0;
    let mut filter = String::new();
    let mut only = String::new();
    let mut iters = 0u64;
    let mut out: Box<dyn std::io::Write> = Box::new(std::io::stdout());
    let mut args = std::env::args().skip(1);
    while let Some(arg) = args.next() {
        let mut value = || args.next().expect("a value after the option");
        match arg.as_str() {
            "--rounds" => rounds = value().parse().expect("--rounds N"),
            "--ms" => ms = value().parse().expect("--ms M"),
            "--filter" => filter = value(),
            "--variant" => only = value(),
            "--iters" => iters = value().parse().expect("--iters N"),
            "--out" => out = Box::new(std::fs::File::create(value()).expect("--out FILE")),
            _ => panic!("unknown argument {arg}"),
        }
    }
    for (row, mut variants) in rows() {
        if !row.contains(filter.as_str()) {
            continue;
        }
        if !only.is_empty() {
            variants.retain(|v| only.split(',').any(|name| name == v.0));
        }
        // Each variant's iteration count is sized once to about `ms` a sample.
        let sizes: Vec<u64> = variants
            .iter()
            .map(|&(_, work)| {
                if iters > 0 {
                    return iters;
                }
                let mut n = 1000u64;
                loop {
                    let per = sample(work, n);
                    if per * n as f64 > ms * 1e5 || n > 1 << 30 {
                        return ((ms * 1e6 / per) as u64).max(16);
                    }
                    n *= 10;
                }
            })
            .collect();
        let mut samples = vec![Vec::new(); variants.len()];
        for r in 0..rounds {
            let mut order: Vec<usize> = (0..variants.len()).collect();
            if r % 2 == 1 {
                order.reverse();
            }
            for i in order {
                samples[i].push(sample(variants[i].1, sizes[i]));
            }
        }
        for ((name, _), ns) in variants.iter().zip(&samples) {
            let list: Vec<String> = ns.iter().map(|x| format!("{x:.3}")).collect();
            writeln!(
                out,
                "{{\"row\": \"{}\", \"variant\": \"{}\", \"ns\": [{}]}}",
                row,
                name,
                list.join(", ")
            )
            .expect("the results written");
        }
    }
}
