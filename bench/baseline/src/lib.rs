use proc_macro::TokenStream;
use quote::quote;
use syn::parse::Parser;
use syn::punctuated::Punctuated;
use syn::{Expr, Token};

fn exprs(input: TokenStream) -> TokenStream {
    let parser = Punctuated::<Expr, Token![,]>::parse_terminated;
    match parser.parse(input) {
        Ok(list) => {
            let items = list.iter();
            quote!({ ( #(#items,)* ) }).into()
        }
        Err(err) => err.to_compile_error().into(),
    }
}

// One entry per function-like macro of the real library, so the user crate
// reads the same on both sides.
#[proc_macro]
pub fn join(input: TokenStream) -> TokenStream {
    exprs(input)
}

#[proc_macro]
pub fn try_join(input: TokenStream) -> TokenStream {
    exprs(input)
}
