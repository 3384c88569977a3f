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
    // Zero means "not seeded yet"; xorshift never returns to zero.
    static RNG: Cell<u64> = const { Cell::new(0) };
}

// A different start per thread and per run from the clock and the address
// of this thread's state: no hasher to compile into every build.
fn seed(state: &Cell<u64>) -> u64 {
    let clock = match SystemTime::now().duration_since(UNIX_EPOCH) {
        Ok(d) => d.as_secs() ^ ((d.subsec_nanos() as u64) << 32),
        Err(_) => 0,
    };
    // splitmix64's finaliser spreads the few bits that differ over all 64.
    let mut z = clock ^ (state as *const Cell<u64> as usize as u64);
    z = (z ^ (z >> 30)).wrapping_mul(0xbf58_476d_1ce4_e5b9);
    z = (z ^ (z >> 27)).wrapping_mul(0x94d0_49bb_1331_11eb);
    (z ^ (z >> 31)) | 1
}

// xorshift64*: small and fast, plenty for fairness between branches.
fn next_u64() -> u64 {
    RNG.with(|cell| {
        let mut x = cell.get();
        if x == 0 {
            x = seed(cell);
        }
        x ^= x >> 12;
        x ^= x << 25;
        x ^= x >> 27;
        cell.set(x);
        x.wrapping_mul(0x2545_f491_4f6c_dd1d)
    })
}

// Uniform enough in [0, n) without a division: the high half of a 64x64 product.
fn below(n: usize) -> usize {
    ((next_u64() as u128 * n as u128) >> 64) as usize
}

/// Reorders `slice` in place in a uniformly random order (Fisher-Yates).
pub fn shuffle<T>(slice: &mut [T]) {
    let mut i = slice.len();
    while i > 1 {
        let j = below(i);
        i -= 1;
        slice.swap(i, j);
    }
}

#[cfg(test)]
mod tests {
    use super::shuffle;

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
}
