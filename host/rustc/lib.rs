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

/// The engine allocates with the C library and calls this when that fails:
/// the compiler then reports it as it reports its own ("memory allocation of
/// N bytes failed") and aborts.
#[no_mangle]
extern "C" fn vexil_out_of_memory(size: usize) -> ! {
    // A size past isize::MAX (an overflowed request) is no valid layout.
    let size = if size > isize::MAX as usize { isize::MAX as usize } else { size };
    match std::alloc::Layout::from_size_align(size, 1) {
        Ok(layout) => std::alloc::handle_alloc_error(layout),
        Err(_) => std::process::abort(),
    }
}
