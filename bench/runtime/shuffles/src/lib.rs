//! Task libraries that differ from `vexil` only in the shuffle that
//! `select!` and `stream_select!` run before each pass: each module stands in
//! for `vexil::__private` in the generated code.

// Everything of the task library but the shuffle.
macro_rules! library_with {
    ($name:ident, $shuffle:path) => {
        pub mod $name {
            pub mod future {
                pub use vexil::__private::future::*;
            }
            pub mod task {
                pub use vexil::__private::task::*;
            }
            pub mod stream {
                pub use vexil::__private::stream::*;
            }
            pub mod async_await {
                pub use vexil::__private::async_await::{assert_fused_future, assert_unpin};
                pub use $shuffle as shuffle;
            }
            pub use vexil::__private::{Err, None, Ok, Option, Pin, Some};
        }
    };
}

/// The libraries, one for each shuffle below.
pub mod with {
    library_with!(floor, crate::no_op::shuffle);
    library_with!(previous, crate::previous::shuffle);
    library_with!(rotation, crate::rotation::shuffle);
    library_with!(fy_per_draw, crate::fy_per_draw::shuffle);
    library_with!(branch_free, crate::branch_free::shuffle);
    library_with!(fy_branching, crate::fy_branching::shuffle);
    library_with!(wyrand, crate::wyrand::shuffle);
    library_with!(ahead, crate::ahead::shuffle);
    library_with!(chain, crate::chain::shuffle);
    library_with!(jump, crate::jump::shuffle);
    library_with!(front8, crate::front::up_to_8);
    library_with!(first_branch, crate::front::first_branch);
    library_with!(four_first, crate::front::four_then_first);
}

/// The floor: no reordering, but the array stays opaque to the optimiser,
/// which would otherwise see the order fixed and fold the loop.
pub mod no_op {
    pub fn shuffle<T>(slice: &mut [T]) {
        core::hint::black_box(slice);
    }
}

/// The task library's shuffle before: Fisher-Yates with one draw of a
/// thread-local xorshift64* per element, the generator out of line.
pub mod previous {
    use core::cell::Cell;
    use std::time::{SystemTime, UNIX_EPOCH};

    std::thread_local! {
        static RNG: Cell<u64> = const { Cell::new(0) };
    }

    fn seed(state: &Cell<u64>) -> u64 {
        let clock = match SystemTime::now().duration_since(UNIX_EPOCH) {
            Ok(d) => d.as_secs() ^ ((d.subsec_nanos() as u64) << 32),
            Err(_) => 0,
        };
        let mut z = clock ^ (state as *const Cell<u64> as usize as u64);
        z = (z ^ (z >> 30)).wrapping_mul(0xbf58_476d_1ce4_e5b9);
        z = (z ^ (z >> 27)).wrapping_mul(0x94d0_49bb_1331_11eb);
        (z ^ (z >> 31)) | 1
    }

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

    fn below(n: usize) -> usize {
        ((next_u64() as u128 * n as u128) >> 64) as usize
    }

    pub fn shuffle<T>(slice: &mut [T]) {
        let mut i = slice.len();
        while i > 1 {
            let j = below(i);
            i -= 1;
            slice.swap(i, j);
        }
    }
}

/// A random rotation: one draw and a fair first arm, but only n of the n!
/// orders.
pub mod rotation {
    pub fn shuffle<T>(slice: &mut [T]) {
        let k = ((crate::xoroshiro::next_u64() as u128 * slice.len() as u128) >> 64) as usize;
        slice.rotate_left(k);
    }
}

/// Fisher-Yates with a fresh draw for every element, inlined.
pub mod fy_per_draw {
    pub fn shuffle<T>(slice: &mut [T]) {
        let mut i = slice.len();
        while i > 1 {
            let j = ((crate::xoroshiro::next_u64() as u128 * i as u128) >> 64) as usize;
            i -= 1;
            slice.swap(i, j);
        }
    }
}

/// The branch-free shuffle, but swapping only when the two differ.
pub mod fy_branching {
    pub fn shuffle<T>(slice: &mut [T]) {
        let mut r = crate::xoroshiro::next_u64();
        let mut used = 1u64;
        let mut i = slice.len();
        while i > 1 {
            used = used.saturating_mul(i as u64);
            if used > 1 << 32 {
                r = crate::xoroshiro::next_u64();
                used = i as u64;
            }
            let p = r as u128 * i as u128;
            let j = (p >> 64) as usize;
            r = p as u64;
            i -= 1;
            if j != i {
                slice.swap(i, j);
            }
        }
    }
}

/// The task library's generator, for the candidates that use it otherwise.
pub(crate) mod xoroshiro {
    use core::cell::Cell;

    std::thread_local! {
        static RNG: Cell<(u64, u64)> = const { Cell::new((0, 0)) };
    }

    #[cold]
    fn seed(state: &Cell<(u64, u64)>) -> (u64, u64) {
        let z = state as *const Cell<(u64, u64)> as usize as u64;
        (z.wrapping_mul(0x9e37_79b9_7f4a_7c15), z.wrapping_mul(0xbf58_476d_1ce4_e5b9) | 1)
    }

    #[inline]
    pub fn next_u64() -> u64 {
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
}

/// The branch-free shuffle on a smaller generator: wyrand, one word of
/// state that only counts, and a multiply to mix.
pub mod wyrand {
    use core::cell::Cell;

    std::thread_local! {
        static RNG: Cell<u64> = const { Cell::new(0) };
    }

    #[cold]
    fn seed(cell: &Cell<u64>) -> u64 {
        cell as *const Cell<u64> as usize as u64 | 1
    }

    #[inline]
    fn next_u64() -> u64 {
        RNG.with(|cell| {
            let mut s = cell.get();
            if s == 0 {
                s = seed(cell);
            }
            let s = s.wrapping_add(0xa076_1d64_78bd_642f);
            cell.set(s);
            let t = s as u128 * (s ^ 0xe703_7ed1_a0b4_28db) as u128;
            (t >> 64) as u64 ^ t as u64
        })
    }

    pub fn shuffle<T>(slice: &mut [T]) {
        crate::branch_free::run(slice, next_u64)
    }
}

/// The branch-free shuffle with the draw made a pass ahead: the state
/// keeps the next output ready, so the order depends on one load and not on
/// the generator's arithmetic, and a mispredicted call resolves sooner.
pub mod ahead {
    use core::cell::Cell;

    std::thread_local! {
        static RNG: Cell<(u64, u64, u64)> = const { Cell::new((0, 0, 0)) };
    }

    #[cold]
    fn seed(state: &Cell<(u64, u64, u64)>) -> (u64, u64, u64) {
        let z = state as *const Cell<(u64, u64, u64)> as usize as u64;
        (z.wrapping_mul(0x9e37_79b9_7f4a_7c15), z.wrapping_mul(0xbf58_476d_1ce4_e5b9) | 1, z)
    }

    #[inline]
    fn next_u64() -> u64 {
        RNG.with(|cell| {
            let (mut s0, mut s1, ready) = cell.get();
            if s0 | s1 == 0 {
                (s0, s1, _) = seed(cell);
            }
            let out = s0.wrapping_add(s1).rotate_left(17).wrapping_add(s0);
            s1 ^= s0;
            cell.set((s0.rotate_left(49) ^ s1 ^ (s1 << 21), s1.rotate_left(28), out));
            ready
        })
    }

    pub fn shuffle<T>(slice: &mut [T]) {
        crate::branch_free::run(slice, next_u64)
    }
}

/// As `branch_free`, from the back, but with every swap picked by a branch,
/// at every size.
pub mod chain {
    pub fn shuffle<T>(slice: &mut [T]) {
        let mut i = slice.len();
        if i < 2 {
            return;
        }
        let mut r = crate::xoroshiro::next_u64();
        let mut used = 1u64;
        let base = slice.as_mut_ptr();
        while i > 1 {
            let range = i as u64;
            used = used.saturating_mul(range);
            if used > 1 << 32 {
                r = crate::xoroshiro::next_u64();
                used = range;
            }
            let product = r as u128 * range as u128;
            let j = (product >> 64) as usize;
            r = product as u64;
            i -= 1;
            let mut c = 0;
            while c < i {
                if c == j {
                    // SAFETY: c < i < len.
                    unsafe { core::ptr::swap_nonoverlapping(base.add(i), base.add(c), 1) };
                    break;
                }
                c += 1;
            }
        }
    }
}

/// One jump over every order of three or four elements: a single
/// mispredicted branch carries the whole order into the history.
pub mod jump {
    #[inline]
    pub fn shuffle<T>(slice: &mut [T]) {
        let n = slice.len();
        let base = slice.as_mut_ptr();
        // SAFETY: every index below is < n, which the match checks.
        let s = |a: usize, b: usize| unsafe { core::ptr::swap_nonoverlapping(base.add(a), base.add(b), 1) };
        if n == 3 {
            let k = ((crate::xoroshiro::next_u64() as u128 * 6) >> 64) as usize;
            match k {
                0 => { s(2, 0); s(1, 0); }
                1 => { s(2, 0); }
                2 => { s(2, 1); s(1, 0); }
                3 => { s(2, 1); }
                4 => { s(1, 0); }
                5 => {  }
                _ => {}
            }
        } else if n == 4 {
            let k = ((crate::xoroshiro::next_u64() as u128 * 24) >> 64) as usize;
            match k {
                0 => { s(3, 0); s(2, 0); s(1, 0); }
                1 => { s(3, 0); s(2, 0); }
                2 => { s(3, 0); s(2, 1); s(1, 0); }
                3 => { s(3, 0); s(2, 1); }
                4 => { s(3, 0); s(1, 0); }
                5 => { s(3, 0); }
                6 => { s(3, 1); s(2, 0); s(1, 0); }
                7 => { s(3, 1); s(2, 0); }
                8 => { s(3, 1); s(2, 1); s(1, 0); }
                9 => { s(3, 1); s(2, 1); }
                10 => { s(3, 1); s(1, 0); }
                11 => { s(3, 1); }
                12 => { s(3, 2); s(2, 0); s(1, 0); }
                13 => { s(3, 2); s(2, 0); }
                14 => { s(3, 2); s(2, 1); s(1, 0); }
                15 => { s(3, 2); s(2, 1); }
                16 => { s(3, 2); s(1, 0); }
                17 => { s(3, 2); }
                18 => { s(2, 0); s(1, 0); }
                19 => { s(2, 0); }
                20 => { s(2, 1); s(1, 0); }
                21 => { s(2, 1); }
                22 => { s(1, 0); }
                23 => {  }
                _ => {}
            }
        } else {
            vexil::__private::async_await::shuffle(slice)
        }
    }
}

/// One draw a pass as the task library's shuffle, but from the back (the
/// first element is settled last) and with every swap branch-free.
pub mod branch_free {
    #[inline]
    pub(crate) fn run<T>(slice: &mut [T], next_u64: fn() -> u64) {
        let mut i = slice.len();
        if i < 2 {
            return;
        }
        let mut r = next_u64();
        let mut used = 1u64;
        let base = slice.as_mut_ptr();
        while i > 1 {
            let range = i as u64;
            used = used.saturating_mul(range);
            if used > 1 << 32 {
                r = next_u64();
                used = range;
            }
            let product = r as u128 * range as u128;
            let j = (product >> 64) as usize;
            r = product as u64;
            i -= 1;
            // SAFETY: j <= i < len.
            unsafe { core::ptr::swap(base.add(i), base.add(j)) };
        }
    }

    pub fn shuffle<T>(slice: &mut [T]) {
        run(slice, crate::xoroshiro::next_u64)
    }
}

/// Fisher-Yates from the front, one draw a pass, with the swaps picked by a
/// branch up to `by_branch` elements and branch-free beyond; `first` picks
/// the first swap by a branch at every size, as the task library does.
pub mod front {
    #[inline]
    fn run<T>(slice: &mut [T], by_branch: usize, first: bool) {
        let len = slice.len();
        if len < 2 {
            return;
        }
        let mut r = crate::xoroshiro::next_u64();
        let mut used = 1u64;
        let base = slice.as_mut_ptr();
        let mut i = 0;
        while i + 1 < len {
            let range = (len - i) as u64;
            used = used.saturating_mul(range);
            if used > 1 << 32 {
                r = crate::xoroshiro::next_u64();
                used = range;
            }
            let product = r as u128 * range as u128;
            let j = i + (product >> 64) as usize;
            r = product as u64;
            if len <= by_branch || (first && i == 0) {
                let mut k = i + 1;
                while k < len {
                    if k == j {
                        // SAFETY: i < k < len.
                        unsafe { core::ptr::swap_nonoverlapping(base.add(i), base.add(k), 1) };
                        break;
                    }
                    k += 1;
                }
            } else {
                // SAFETY: i <= j < len.
                unsafe { core::ptr::swap(base.add(i), base.add(j)) };
            }
            i += 1;
        }
    }

    /// A branch per swap up to eight elements.
    #[inline]
    pub fn up_to_8<T>(slice: &mut [T]) {
        run(slice, 8, false)
    }

    /// A branch for the first swap only, at every size: the arm polled
    /// first is in the branch history before its call.
    #[inline]
    pub fn first_branch<T>(slice: &mut [T]) {
        run(slice, 0, true)
    }

    /// Up to four by branches, beyond that the first swap by a branch too.
    #[inline]
    pub fn four_then_first<T>(slice: &mut [T]) {
        run(slice, 4, true)
    }
}
