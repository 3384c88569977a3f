//! What the host must agree on with the engine, kept apart so that a test
//! (tests/e2e/tests/host_tables.rs) can hold it against the engine's sources.

/// The characters a Punct can hold, as `kPunctChars` in src/tokens/token.h.
pub const PUNCT_CHARS: &[u8] = b"=<>!~+-*/%^&|@.,;:#$?'";

/// Calls `$entry!` for each macro of the engine's registry (`kMacros` in
/// src/lib/entry.cpp), with its index there, which is its id.
macro_rules! for_each_macro {
    ($entry:ident) => {
        $entry!(0, fn join_internal, "The `join!` macro.");
        $entry!(1, fn try_join_internal, "The `try_join!` macro.");
        $entry!(2, fn select_internal, "The `select!` macro.");
        $entry!(3, fn select_biased_internal, "The `select_biased!` macro.");
        $entry!(4, attribute test_internal);
        $entry!(5, fn stream_select_internal, "The `stream_select!` macro.");
    };
}
