//! Tokens of a 2015-edition crate reach the macros through that crate's
//! `macro_rules!`, and a proc macro has no edition to go by: the macros must
//! read 2015's identifiers where no later keyword can be meant.

use vexil_e2e::compile_fail::{compiles, Crate};

#[test]
fn tokens_from_a_2015_crate_expand() {
    let old = Crate {
        name: "old_2015",
        edition: "2015",
        source: r#"
extern crate vexil;
pub mod dyn {
    pub fn one() -> u8 { 1 }
}
#[macro_export]
macro_rules! join_checked {
    ($a:expr) => {
        vexil::join!($a, ::std::future::ready(try!(Ok::<u8, ()>($crate::dyn::one()))))
    };
}
#[macro_export]
macro_rules! try_join_checked {
    ($a:expr) => {
        vexil::try_join!($a, ::std::future::ready(Ok::<u8, ()>(try!(Ok($crate::dyn::one())))))
    };
}
"#,
    };
    let new = Crate {
        name: "new_2021",
        edition: "2021",
        source: r#"
pub async fn both() -> Result<(u8, u8), ()> {
    Ok(old_2015::join_checked!(async { 2 }))
}
pub async fn both_ok() -> Result<(u8, u8), ()> {
    old_2015::try_join_checked!(async { Ok::<u8, ()>(2) })
}
"#,
    };
    if let Err(e) = compiles(&[old, new]) {
        panic!("{}", e);
    }
}
