//! The compilers the tests start, across every test thread of a binary: no
//! more at once than the job limit the test command sets (`VEXIL_JOBS`),
//! else the cores. The harness runs one test binary at a time, so this
//! bounds the whole `cargo test`.

use std::env;
use std::sync::{Condvar, Mutex};

static RUNNING: Mutex<usize> = Mutex::new(0);
static FREED: Condvar = Condvar::new();

/// How many compilers may run at once.
pub fn limit() -> usize {
    env::var("VEXIL_JOBS")
        .ok()
        .and_then(|j| j.parse::<usize>().ok())
        .filter(|&j| j > 0)
        .unwrap_or_else(|| std::thread::available_parallelism().map_or(2, |n| n.get()))
}

/// Held while compilers run: one for a rustc or a C++ compiler, the whole
/// limit for a cargo build, which runs that many jobs of its own.
pub struct Slot(usize);

impl Slot {
    pub fn take() -> Slot {
        Slot::take_n(1)
    }

    /// Every slot, for a tool given `-j limit()`.
    pub fn take_all() -> Slot {
        Slot::take_n(limit())
    }

    fn take_n(n: usize) -> Slot {
        let limit = limit();
        let mut running = RUNNING.lock().unwrap_or_else(|e| e.into_inner());
        while *running + n > limit {
            running = FREED.wait(running).unwrap_or_else(|e| e.into_inner());
        }
        *running += n;
        Slot(n)
    }
}

impl Drop for Slot {
    fn drop(&mut self) {
        *RUNNING.lock().unwrap_or_else(|e| e.into_inner()) -= self.0;
        FREED.notify_all();
    }
}
