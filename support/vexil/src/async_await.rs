use core::cell::Cell;
use std::time::{SystemTime, UNIX_EPOCH};

use crate::future::FusedFuture;

/// Compiles only for a fused future.
#[inline(always)]
pub fn assert_fused_future<T: FusedFuture + ?Sized>(_: &T) {}

/// Compiles only for an `Unpin` value.
#[inline(always)]
pub fn assert_unpin<T: core::marker::Unpin + ?Sized>(_: &T) {}

std::thread_local! {
    // All zero means "not seeded yet": the generator never reaches that state.
    static RNG: Cell<(u64, u64)> = const { Cell::new((0, 0)) };
}

// A different start per thread and per run from the clock and the address
// of this thread's state: no hasher to compile into every build.
#[cold]
fn seed(state: &Cell<(u64, u64)>) -> (u64, u64) {
    let clock = match SystemTime::now().duration_since(UNIX_EPOCH) {
        Ok(d) => d.as_secs() ^ ((d.subsec_nanos() as u64) << 32),
        Err(_) => 0,
    };
    let mut z = clock ^ (state as *const Cell<(u64, u64)> as usize as u64);
    // splitmix64 spreads the few bits that differ over both words.
    let mut next = || {
        z = z.wrapping_add(0x9e37_79b9_7f4a_7c15);
        let mut x = z;
        x = (x ^ (x >> 30)).wrapping_mul(0xbf58_476d_1ce4_e5b9);
        x = (x ^ (x >> 27)).wrapping_mul(0x94d0_49bb_1331_11eb);
        x ^ (x >> 31)
    };
    (next(), next() | 1)
}

// xoroshiro128++: a few instructions a draw, and 128 bits of state: with 64,
// the draws of one pass could give at most 2^64 orders, fewer than 21 arms
// have.
#[inline]
fn next_u64() -> u64 {
    RNG.with(|cell| {
        let (mut s0, mut s1) = cell.get();
        if s0 | s1 == 0 {
            (s0, s1) = seed(cell);
        }
        let out = s0.wrapping_add(s1).rotate_left(17).wrapping_add(s0);
        s1 ^= s0;
        cell.set((s0.rotate_left(49) ^ s1 ^ (s1 << 21), s1.rotate_left(28)));
        out
    })
}

// The indices of one pass, from as few draws as cover them: each is the high
// half of `r * range`, and the low half is the rest of `r` for the next one,
// which is exact while the product of the ranges used stays far below 2^64;
// past 2^32 it draws again. Not generic, so each `select!` compiles only the
// swaps.
struct Draws {
    r: u64,
    used: u64,
}

impl Draws {
    #[inline]
    fn new() -> Draws {
        Draws { r: next_u64(), used: 1 }
    }

    // Uniform in [0, range).
    #[inline]
    fn below(&mut self, range: usize) -> usize {
        let range = range as u64;
        self.used = self.used.saturating_mul(range);
        if self.used > 1 << 32 {
            self.r = next_u64();
            self.used = range;
        }
        let product = self.r as u128 * range as u128;
        self.r = product as u64;
        (product >> 64) as usize
    }
}

/// Reorders `slice` in place in a uniformly random order (Fisher-Yates),
/// with one draw for a pass of up to a dozen elements: it runs before every
/// pass of a `select!` and every poll of a `stream_select!`.
#[inline]
pub fn shuffle<T>(slice: &mut [T]) {
    let len = slice.len();
    if len < 2 {
        return;
    }
    // The arms are polled through indirect calls in the order left here.
    // From the front, element i is settled by the i-th swap, so the first
    // call can be resolved before the rest of the order is known. The first
    // swap is picked by a branch, which puts the arm polled first in the
    // branch history before its call is predicted; the others are
    // branch-free, as a branch each only adds mispredictions (at four arms
    // and beyond this ran faster than a branch for every swap).
    let base = slice.as_mut_ptr();
    let mut draws = Draws::new();
    let first = draws.below(len);
    let mut k = 1;
    while k < len {
        if k == first {
            // SAFETY: 0 < k < len, so the two never overlap, and the swap
            // needs no copy through a temporary of the whole.
            unsafe { core::ptr::swap_nonoverlapping(base, base.add(k), 1) };
            break;
        }
        k += 1;
    }
    let mut i = 1;
    while i + 1 < len {
        let j = i + draws.below(len - i);
        // SAFETY: i <= j < len, as below(n) < n; ptr::swap allows j == i.
        unsafe { core::ptr::swap(base.add(i), base.add(j)) };
        i += 1;
    }
}

#[cfg(test)]
mod tests {
    use super::{shuffle, Draws};

    #[test]
    fn shuffle_is_a_permutation_that_reaches_every_order() {
        let mut seen = std::collections::HashSet::new();
        for _ in 0..600 {
            let mut a = [0u8, 1, 2];
            shuffle(&mut a);
            let mut sorted = a;
            sorted.sort();
            assert_eq!(sorted, [0, 1, 2]);
            seen.insert(a);
        }
        // Six orders of three; missing one in 600 draws means a biased shuffle.
        assert_eq!(seen.len(), 6);
        let mut empty: [u8; 0] = [];
        shuffle(&mut empty);
        let mut one = [9];
        shuffle(&mut one);
        assert_eq!(one, [9]);
    }

    // The swaps are made without bounds checks: every element must stay,
    // and every one must come first now and then.
    #[test]
    fn long_shuffles_keep_every_element() {
        for len in [5usize, 8, 13, 32, 100] {
            let mut came_first = vec![false; len];
            for _ in 0..4000 {
                let mut a: Vec<usize> = (0..len).collect();
                shuffle(&mut a);
                came_first[a[0]] = true;
                a.sort_unstable();
                assert!(a.iter().copied().eq(0..len), "len {}", len);
            }
            // A fair shuffle misses one of 100 in 4000 passes with a chance
            // of 100 * 0.99^4000, below 1e-15.
            assert!(came_first.iter().all(|&c| c), "len {}: {:?}", len, came_first);
        }
    }

    // The indices of a long pass come from several draws: the last ones,
    // taken after the first draw's digits are spent, must be as even as the
    // first (within eight standard deviations of a fair count).
    #[test]
    fn the_last_indices_of_a_long_pass_are_as_even_as_the_first() {
        let passes = 6000;
        let (mut first, mut last) = ([0usize; 100], [0usize; 2]);
        for _ in 0..passes {
            let mut draws = Draws::new();
            first[draws.below(100)] += 1;
            for range in (3..100).rev() {
                assert!(draws.below(range) < range);
            }
            last[draws.below(2)] += 1;
        }
        let fair = |count: usize, chance: f64| {
            let mean = passes as f64 * chance;
            (count as f64 - mean).abs() <= 8.0 * (mean * (1.0 - chance)).sqrt()
        };
        assert!(first.iter().all(|&n| fair(n, 0.01)), "{:?}", first);
        assert!(last.iter().all(|&n| fair(n, 0.5)), "{:?}", last);
    }

    // Each thread has its own generator, seeded apart: two threads started
    // together must not walk through the same orders.
    #[test]
    fn two_threads_draw_different_orders() {
        let start = std::sync::Arc::new(std::sync::Barrier::new(2));
        let orders = |start: std::sync::Arc<std::sync::Barrier>| {
            move || {
                start.wait();
                (0..32)
                    .map(|_| {
                        let mut a = [0u8, 1, 2, 3, 4, 5, 6, 7];
                        shuffle(&mut a);
                        a
                    })
                    .collect::<Vec<_>>()
            }
        };
        let one = std::thread::spawn(orders(start.clone()));
        let two = std::thread::spawn(orders(start));
        assert_ne!(one.join().unwrap(), two.join().unwrap());
    }
}
