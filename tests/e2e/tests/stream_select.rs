use std::task::Poll;

use vexil::stream::{Stream, StreamExt};
use vexil::stream_select;
use vexil_e2e::test_streams::{from_iter, poll_next_once, scripted, Scripted, Step};

fn drain<S: Stream + Unpin>(mut s: S) -> Vec<S::Item> {
    vexil::block_on(async move {
        let mut items = Vec::new();
        while let Some(item) = s.next().await {
            items.push(item);
        }
        items
    })
}

fn ones(n: usize) -> Scripted<u32> {
    from_iter(vec![1; n])
}

#[test]
fn every_item_of_every_operand_arrives_in_its_own_order() {
    let a = scripted(vec![Step::Item(1), Step::Pending, Step::Item(2), Step::Item(3)]);
    let merged = stream_select!(a, { from_iter(vec![10, 20]) }, from_iter(vec![100]),);
    assert!(format!("{:?}", merged).starts_with("StreamSelect(Some(Scripted"));
    let items = drain(merged);
    let of =
        |lo: u32, hi: u32| items.iter().copied().filter(|&i| lo <= i && i < hi).collect::<Vec<_>>();
    assert_eq!(of(0, 10), [1, 2, 3]);
    assert_eq!(of(10, 100), [10, 20]);
    assert_eq!(of(100, 1000), [100]);
    assert_eq!(items.len(), 6);
}

// Operands that arrive as `$e:expr` fragments come wrapped in invisible groups.
#[test]
fn operands_from_a_macro_fragment_merge_as_well() {
    macro_rules! merge {
        ($a:expr, $b:expr) => {
            stream_select!($a, $b)
        };
    }
    let mut items = drain(merge!(from_iter(vec![1, 2]), ones(1)));
    items.sort_unstable();
    assert_eq!(items, [1, 1, 2]);
}

// The shuffle on every call is the only fairness: an order fixed once, or one
// that favours the first operand, shows up as a lopsided count.
#[test]
fn no_operand_is_favoured_by_its_place() {
    let (a, b, c) =
        (from_iter(vec![0usize; 3000]), from_iter(vec![1; 3000]), from_iter(vec![2; 3000]));
    let probes = [a.probe(), b.probe(), c.probe()];
    let mut merged = stream_select!(a, b, c);
    let mut wins = [0u32; 3];
    for call in 1..=3000 {
        match poll_next_once(&mut merged) {
            Poll::Ready(Some(k)) => wins[k] += 1,
            other => panic!("expected an item, got {:?}", other),
        }
        // The first operand visited had an item, so no other was polled.
        assert_eq!(probes.iter().map(|p| p.polls()).sum::<usize>(), call);
    }
    for (k, &n) in wins.iter().enumerate() {
        assert!((800..=1200).contains(&n), "operand {} yielded {} of 3000: {:?}", k, n, wins);
    }

    // A fresh merged stream starts with any operand, too.
    let mut firsts = [0u32; 2];
    for _ in 0..1000 {
        let mut merged = stream_select!(from_iter(vec![0usize]), from_iter(vec![1]));
        if let Poll::Ready(Some(k)) = poll_next_once(&mut merged) {
            firsts[k] += 1;
        }
    }
    assert!(firsts.iter().all(|&n| (400..=600).contains(&n)), "{:?}", firsts);
}

#[test]
fn an_operand_that_ends_while_another_is_pending_is_dropped_and_never_polled_again() {
    let a = scripted(vec![Step::Pending, Step::Item(1)]);
    let b = from_iter(Vec::<i32>::new());
    let (pa, pb) = (a.probe(), b.probe());
    let mut merged = stream_select!(a, b);

    assert_eq!(poll_next_once(&mut merged), Poll::Pending);
    assert!(pb.ended() && pb.dropped());
    assert!(!pa.dropped());
    assert_eq!(poll_next_once(&mut merged), Poll::Ready(Some(1)));
    assert_eq!(poll_next_once(&mut merged), Poll::Ready(None));
    assert!(pa.dropped());
    assert_eq!(pb.polls(), 1);
}

// An operand that ended earlier in a call whose item came from another must
// not stay behind to be polled after its end.
#[test]
fn an_operand_that_ends_in_a_call_that_yields_is_dropped_before_the_call_returns() {
    let mut ended_first = 0;
    for _ in 0..200 {
        let a = from_iter(Vec::<i32>::new());
        let pa = a.probe();
        let mut merged = stream_select!(a, from_iter(vec![1, 2]));

        assert_eq!(poll_next_once(&mut merged), Poll::Ready(Some(1)));
        if pa.ended() {
            ended_first += 1;
            assert!(pa.dropped());
        }
        assert_eq!(poll_next_once(&mut merged), Poll::Ready(Some(2)));
        assert_eq!(poll_next_once(&mut merged), Poll::Ready(None));
        assert_eq!(pa.polls(), 1);
    }
    // About half of the runs visit the empty operand first.
    assert!(ended_first > 0);
}

#[test]
fn a_finished_stream_answers_ready_without_an_item_and_polls_nothing() {
    let (a, b) = (ones(1), ones(1));
    let (pa, pb) = (a.probe(), b.probe());
    let mut merged = stream_select!(a, b);
    assert_eq!(drain(&mut merged), [1, 1]);
    assert!(pa.dropped() && pb.dropped());
    for _ in 0..3 {
        assert_eq!(poll_next_once(&mut merged), Poll::Ready(None));
    }
    assert_eq!(pa.polls() + pb.polls(), 4);
    assert_eq!(merged.size_hint(), (0, Some(0)));
}

#[test]
fn size_hint_sums_the_live_operands_without_overflow() {
    const MAX: usize = usize::MAX;
    type Hint = (usize, Option<usize>);
    let cases: &[(Hint, Hint, Hint)] = &[
        ((1, Some(2)), (3, Some(4)), (4, Some(6))),
        ((1, Some(2)), (3, None), (4, None)),
        ((3, None), (1, Some(2)), (4, None)),
        ((MAX - 1, Some(MAX - 1)), (1, Some(1)), (MAX, Some(MAX))),
        ((MAX, Some(MAX)), (1, Some(1)), (MAX, None)),
        ((MAX, None), (MAX, None), (MAX, None)),
    ];
    for &(x, y, sum) in cases {
        let merged = stream_select!(ones(0).with_hint(x.0, x.1), ones(0).with_hint(y.0, y.1));
        assert_eq!(merged.size_hint(), sum, "{:?} + {:?}", x, y);
    }

    // An ended operand no longer counts.
    let a = ones(0).with_hint(7, Some(7));
    let b = scripted(vec![Step::Pending, Step::Item(1)]).with_hint(2, Some(3));
    let mut merged = stream_select!(a, b);
    assert_eq!(merged.size_hint(), (9, Some(10)));
    assert_eq!(poll_next_once(&mut merged), Poll::Pending);
    assert_eq!(merged.size_hint(), (2, Some(3)));
}
