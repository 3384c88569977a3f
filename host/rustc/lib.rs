//! The compiler's face of the engine: six entry points that hand their tokens
//! to the C++ engine as one flat buffer and turn its answer back into tokens.
//! No macro logic lives here.

use proc_macro::TokenStream;

mod wire;

// Registration order is definition order; the index is the engine's macro id.
const JOIN: u32 = 0;
const TRY_JOIN: u32 = 1;
const SELECT: u32 = 2;
const SELECT_BIASED: u32 = 3;
const TEST: u32 = 4;
const STREAM_SELECT: u32 = 5;

#[doc = "The `join!` macro."]
#[proc_macro]
pub fn join_internal(input: TokenStream) -> TokenStream {
    wire::expand(JOIN, input, None)
}

#[doc = "The `try_join!` macro."]
#[proc_macro]
pub fn try_join_internal(input: TokenStream) -> TokenStream {
    wire::expand(TRY_JOIN, input, None)
}

#[doc = "The `select!` macro."]
#[proc_macro]
pub fn select_internal(input: TokenStream) -> TokenStream {
    wire::expand(SELECT, input, None)
}

#[doc = "The `select_biased!` macro."]
#[proc_macro]
pub fn select_biased_internal(input: TokenStream) -> TokenStream {
    wire::expand(SELECT_BIASED, input, None)
}

#[proc_macro_attribute]
pub fn test_internal(args: TokenStream, item: TokenStream) -> TokenStream {
    wire::expand(TEST, args, Some(item))
}

#[doc = "The `stream_select!` macro."]
#[proc_macro]
pub fn stream_select_internal(input: TokenStream) -> TokenStream {
    wire::expand(STREAM_SELECT, input, None)
}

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
