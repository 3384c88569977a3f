use std::ops::Add;

use vexil::future::{ready, Ready};
use vexil::{block_on, join};

// Operands whose own commas stand outside every group: the operand count
// must come from the expressions parsed, not from the commas.

struct Seed(u32);

// Lets a closure stand as the last part of an operand, so its parameter
// list puts a comma outside every group.
impl<F: Fn(u32, u32) -> u32> Add<F> for Seed {
    type Output = Ready<u32>;
    fn add(self, f: F) -> Ready<u32> {
        ready(f(self.0, 10))
    }
}

fn pair<A, B>(a: A, b: B) -> Ready<(A, B)> {
    ready((a, b))
}

#[test]
fn closures_and_turbofish_paths_are_one_operand_each() {
    let out = block_on(async {
        join!(
            Seed(3) + |a: u32, b: u32| a * b,
            pair::<u8, &str>(1, "x"),
            ready(vec![1, 2]),
        )
    });
    assert_eq!(out, (30, (1, "x"), vec![1, 2]));
}

#[test]
fn the_same_operands_through_a_users_token_macro() {
    macro_rules! join_tokens {
        ($($t:tt)*) => { join!($($t)*) };
    }
    let out = block_on(async { join_tokens!(pair::<u8, u16>(2, 3), Seed(2) + |a: u32, b: u32| a + b) });
    assert_eq!(out, ((2, 3), 12));
}
