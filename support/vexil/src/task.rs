//! Task context types and a waker that does nothing.

pub use core::task::{Context, Poll, RawWaker, RawWakerVTable, Waker};

unsafe fn noop_clone(_: *const ()) -> RawWaker {
    noop_raw_waker()
}
unsafe fn noop(_: *const ()) {}

const NOOP_VTABLE: RawWakerVTable = RawWakerVTable::new(noop_clone, noop, noop, noop);

const fn noop_raw_waker() -> RawWaker {
    RawWaker::new(core::ptr::null(), &NOOP_VTABLE)
}

/// A waker whose wake does nothing.
pub fn noop_waker() -> Waker {
    // SAFETY: every vtable function ignores the null data pointer.
    unsafe { Waker::from_raw(noop_raw_waker()) }
}

struct SyncRawWaker(RawWaker);
// SAFETY: the no-op waker has no data, so sharing it is harmless.
unsafe impl Sync for SyncRawWaker {}

static NOOP_WAKER: SyncRawWaker = SyncRawWaker(noop_raw_waker());

/// A reference to a waker whose wake does nothing, without allocating.
pub fn noop_waker_ref() -> &'static Waker {
    // SAFETY: `Waker` is a transparent wrapper around `RawWaker`, and this
    // one's vtable functions ignore its null data pointer.
    unsafe { &*(&NOOP_WAKER.0 as *const RawWaker as *const Waker) }
}
