//! The compiler's face of the engine: six entry points that hand their tokens
//! to the C++ engine as one flat buffer and turn its answer back into tokens.
//! No macro logic lives here.

use proc_macro::TokenStream;

#[macro_use]
mod tables;
mod wire;

macro_rules! entry {
    ($index:literal, fn $name:ident, $doc:literal) => {
        #[doc = $doc]
        #[proc_macro]
        pub fn $name(input: TokenStream) -> TokenStream {
            wire::expand($index, input, None)
        }
    };
    ($index:literal, attribute $name:ident) => {
        #[proc_macro_attribute]
        pub fn $name(args: TokenStream, item: TokenStream) -> TokenStream {
            wire::expand($index, args, Some(item))
        }
    };
}

for_each_macro!(entry);
