use core::cell::Cell;
use core::hash::{BuildHasher, Hasher};
use std::collections::hash_map::RandomState;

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

fn seed() -> u64 {
    let mut h = RandomState::new().build_hasher();
    h.write_u64(0x9e37_79b9_7f4a_7c15);
    h.finish() | 1
}

// xorshift64*: small and fast, plenty for fairness between branches.
fn next_u64() -> u64 {
    RNG.with(|cell| {
        let mut x = cell.get();
        if x == 0 {
            x = seed();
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
