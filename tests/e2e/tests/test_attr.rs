use std::future::Future;
use std::pin::Pin;
use std::process::Command;
use std::sync::atomic::{AtomicBool, AtomicUsize, Ordering};
use std::sync::Arc;
use std::task::{Context, Poll};
use std::thread;
use std::time::Duration;

use vexil::join;
use vexil_e2e::{probe, Log};

#[vexil_test::test]
async fn a_body_runs_to_completion() {
    let log = Log::new();
    let (a, b) = join!(probe(&log, "a", 2, 1), probe(&log, "b", 0, 2));
    assert_eq!((a, b), (1, 2));
    assert_eq!(log.take(), ["a", "b", "a", "a"]);
}

// Pending without waking itself: only a wake from the other thread lets the
// executor poll again, so a lost wake hangs and a busy loop polls too often.
struct WokenFromThread {
    polls: Arc<AtomicUsize>,
    done: Arc<AtomicBool>,
}

impl Future for WokenFromThread {
    type Output = &'static str;

    fn poll(self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<&'static str> {
        if self.polls.fetch_add(1, Ordering::SeqCst) == 0 {
            let (waker, done) = (cx.waker().clone(), self.done.clone());
            thread::spawn(move || {
                thread::sleep(Duration::from_millis(30));
                done.store(true, Ordering::SeqCst);
                waker.wake();
            });
        }
        if self.done.load(Ordering::SeqCst) {
            Poll::Ready("woken")
        } else {
            Poll::Pending
        }
    }
}

#[vexil_test::test]
async fn the_executor_parks_until_another_thread_wakes_it() {
    for _ in 0..2 {
        let polls = Arc::new(AtomicUsize::new(0));
        let f = WokenFromThread { polls: polls.clone(), done: Arc::new(AtomicBool::new(false)) };
        assert_eq!(f.await, "woken");
        assert_eq!(polls.load(Ordering::SeqCst), 2);
    }
}

/// Visibility, doc comments and other attributes stay as written.
#[vexil_test::test]
#[allow(unused_variables)]
pub(crate) async fn returns_ok() -> Result<(), String> {
    let unused = 0;
    let value: Result<u32, String> = async { Ok(3) }.await;
    assert_eq!(value?, 3);
    Ok(())
}

#[vexil_test::test]
#[should_panic(expected = "boom after a poll")]
async fn a_panic_inside_the_body_fails_the_test() {
    let log = Log::new();
    probe(&log, "p", 1, ()).await;
    panic!("boom after a poll");
}

#[vexil_test::test]
async fn inner_attributes_stay_at_the_top_of_the_body() {
    #![allow(unused_mut)]
    #![allow(unused_variables)]
    let mut never_changed = 1;
    let unused = 2;
}

macro_rules! async_case {
    ($name:ident, $value:expr) => {
        #[vexil_test::test]
        async fn $name() {
            let got = async { $value }.await;
            assert_eq!(got, $value);
        }
    };
}

async_case!(from_a_user_macro, 5 * 5);
async_case!(from_a_user_macro_again, "text");

// These must fail, and the test below runs them by name in a child process
// to see that they do. They are ignored so that an ordinary run skips them.
mod must_fail {
    #[vexil_test::test]
    #[ignore]
    async fn returns_err() -> Result<(), String> {
        let reason = async { "the answer was 41".to_string() }.await;
        Err(reason)
    }

    #[vexil_test::test]
    #[ignore]
    async fn panics_without_should_panic() {
        vexil_e2e::probe(&vexil_e2e::Log::new(), "p", 1, ()).await;
        panic!("unexpected panic in the body");
    }
}

fn run_self(args: &[&str]) -> (bool, String) {
    let out = Command::new(std::env::current_exe().expect("own test binary"))
        .args(args)
        .args(["--exact", "--test-threads=1"])
        .output()
        .expect("run own test binary");
    let text = String::from_utf8_lossy(&out.stdout).into_owned() + &String::from_utf8_lossy(&out.stderr);
    (out.status.success(), text)
}

#[test]
fn failing_bodies_fail_their_tests_and_ignore_is_kept() {
    for (name, shows) in [
        ("must_fail::returns_err", "the answer was 41"),
        ("must_fail::panics_without_should_panic", "unexpected panic in the body"),
    ] {
        let (ok, text) = run_self(&["--ignored", name]);
        assert!(!ok, "{} passed:\n{}", name, text);
        assert!(text.contains("1 failed") && text.contains(shows), "{}:\n{}", name, text);

        let (ok, text) = run_self(&[name]);
        assert!(ok && text.contains("1 ignored"), "{} was not ignored:\n{}", name, text);
    }
}
