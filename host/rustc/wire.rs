//! Token streams to and from the engine's wire format. The format is
//! described once, in src/tokens/wire.h; the constants below bear its names
//! (`kWireGroup` there is `WIRE_GROUP` here).
//!
//! Spans cross as indexes into a table kept here (0 is the call site). Every
//! input tree is kept in pre-order so that an output origin record is
//! answered with the original tree, exact in span, text and delimiter. The
//! answer's text records are lexed here: the compiler lexes such a run far
//! faster than it takes the same trees one at a time.
//! Both directions walk with an explicit stack: nesting depth costs heap, not
//! call stack.
//!
//! Every user compiles this file once per clean build, so it keeps to a few
//! containers (of bytes, spans, trees and streams) and plain loops: each
//! other generic type or iterator adaptor would be compiled anew for it.

use crate::tables::PUNCT_CHARS;
use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};
use std::fmt::Write;
use std::os::raw::c_int;
use std::str::FromStr;

extern "C" {
    fn vexil_expand(
        macro_index: u32,
        first: *const u8,
        first_len: usize,
        second: *const u8,
        second_len: usize,
        out: *mut *mut u8,
        out_len: *mut usize,
    ) -> c_int;
    fn vexil_free(data: *mut u8);
}

const WIRE_MAGIC: u32 = 0x3157_5856; // "VXW1"
const WIRE_HEADER: usize = 16;
const WIRE_RECORD: usize = 24;

const WIRE_GROUP: u8 = 0;
const WIRE_IDENT: u8 = 1;
const WIRE_PUNCT: u8 = 2;
const WIRE_LITERAL: u8 = 3;
const WIRE_ORIGIN: u8 = 4;
const WIRE_TEXT: u8 = 5;

/// Runs one invocation through the engine. `second` is the annotated item of
/// the attribute macro.
pub fn expand(macro_index: u32, first: TokenStream, second: Option<TokenStream>) -> TokenStream {
    let mut enc = Encoder::new();
    let first_buf = enc.encode(first);
    let second_buf = match second {
        Some(s) => enc.encode(s),
        None => Vec::new(),
    };

    let mut out: *mut u8 = std::ptr::null_mut();
    let mut out_len: usize = 0;
    // SAFETY: both buffers outlive the call; the engine writes a malloc'd
    // buffer (or null) to `out`, which `EngineBuffer` frees.
    let status = unsafe {
        vexil_expand(
            macro_index,
            first_buf.as_ptr(),
            first_buf.len(),
            second_buf.as_ptr(),
            second_buf.len(),
            &mut out,
            &mut out_len,
        )
    };
    let answer = EngineBuffer { ptr: out, len: out_len };
    let bytes = answer.bytes();
    if status != 0 {
        let why: &[u8] = if bytes.is_empty() { b"vexil: internal fault" } else { bytes };
        panic!("{}", String::from_utf8_lossy(why));
    }
    decode(bytes, &enc.spans, &enc.trees)
}

/// Frees the engine's answer however the decoding ends.
struct EngineBuffer {
    ptr: *mut u8,
    len: usize,
}

impl EngineBuffer {
    fn bytes(&self) -> &[u8] {
        if self.ptr.is_null() {
            &[]
        } else {
            // SAFETY: the engine handed over `len` initialised bytes at `ptr`.
            unsafe { std::slice::from_raw_parts(self.ptr, self.len) }
        }
    }
}

impl Drop for EngineBuffer {
    fn drop(&mut self) {
        if !self.ptr.is_null() {
            // SAFETY: allocated by the engine, freed once.
            unsafe { vexil_free(self.ptr) }
        }
    }
}

struct Encoder {
    spans: Vec<Span>,
    // Every input tree, all streams in order, in pre-order.
    trees: Vec<TokenTree>,
}

impl Encoder {
    fn new() -> Encoder {
        let mut enc = Encoder { spans: Vec::new(), trees: Vec::new() };
        enc.spans.push(Span::call_site());
        enc
    }

    fn span(&mut self, s: Span) -> u32 {
        let id = to_u32(self.spans.len());
        self.spans.push(s);
        id
    }

    fn encode(&mut self, stream: TokenStream) -> Vec<u8> {
        let mut text = String::new();
        let mut recs: Vec<u8> = Vec::new();
        let mut records: u32 = 0;
        // Trees still to write, the next one last: a group's children go on
        // top of it reversed, so the records come out in pre-order.
        let mut todo: Vec<TokenTree> = Vec::new();
        let mut scratch: Vec<TokenTree> = Vec::new();
        push_reversed(&mut todo, &mut scratch, stream);
        while let Some(tree) = todo.pop() {
            records = records.checked_add(1).expect("vexil: token stream too large");
            let span = self.span(tree.span());
            match &tree {
                TokenTree::Group(g) => {
                    let delim = match g.delimiter() {
                        Delimiter::Parenthesis => 0,
                        Delimiter::Brace => 1,
                        Delimiter::Bracket => 2,
                        Delimiter::None => 3,
                    };
                    let open = self.span(g.span_open());
                    let close = self.span(g.span_close());
                    let children = push_reversed(&mut todo, &mut scratch, g.stream());
                    put_record(&mut recs, [WIRE_GROUP, delim, 0, 0], [children, 0, span, open, close]);
                }
                TokenTree::Punct(p) => {
                    let joint = match p.spacing() {
                        Spacing::Alone => 0,
                        Spacing::Joint => 1,
                    };
                    let ch = p.as_char();
                    let ch = if ch.is_ascii() { ch as u8 } else { b'?' };
                    put_record(&mut recs, [WIRE_PUNCT, joint, ch, 0], [0, 0, span, 0, 0]);
                }
                TokenTree::Ident(_) | TokenTree::Literal(_) => {
                    let kind = if let TokenTree::Ident(_) = tree { WIRE_IDENT } else { WIRE_LITERAL };
                    let start = text.len();
                    // Writing to a String cannot fail.
                    let _ = write!(text, "{}", tree);
                    let (a, b) = (to_u32(start), to_u32(text.len() - start));
                    put_record(&mut recs, [kind, 0, 0, 0], [a, b, span, 0, 0]);
                }
            }
            self.trees.push(tree);
        }
        let mut buf = Vec::with_capacity(WIRE_HEADER + text.len() + recs.len());
        put_words(&mut buf, &[WIRE_MAGIC, to_u32(self.spans.len()), records, to_u32(text.len())]);
        buf.extend_from_slice(text.as_bytes());
        buf.extend_from_slice(&recs);
        buf
    }
}

// Pushes the stream's trees in reverse order (by way of `scratch`, which it
// leaves empty); returns how many.
fn push_reversed(todo: &mut Vec<TokenTree>, scratch: &mut Vec<TokenTree>, stream: TokenStream) -> u32 {
    for tree in stream {
        scratch.push(tree);
    }
    let n = to_u32(scratch.len());
    while let Some(tree) = scratch.pop() {
        todo.push(tree);
    }
    n
}

fn put_record(recs: &mut Vec<u8>, head: [u8; 4], words: [u32; 5]) {
    recs.extend_from_slice(&head);
    put_words(recs, &words);
}

fn put_words(buf: &mut Vec<u8>, words: &[u32]) {
    for word in words {
        buf.extend_from_slice(&word.to_le_bytes());
    }
}

fn to_u32(n: usize) -> u32 {
    if n > u32::MAX as usize {
        // Worded as `u32::try_from(n).expect(..)` words it.
        panic!("vexil: token stream too large: TryFromIntError(())");
    }
    n as u32
}

fn malformed(why: &str) -> ! {
    panic!("vexil: malformed token buffer from the engine: {}", why)
}

fn utf8(bytes: &[u8]) -> &str {
    match std::str::from_utf8(bytes) {
        Ok(s) => s,
        Err(_) => malformed("token text is not UTF-8"),
    }
}

fn rd32(bytes: &[u8], at: usize) -> u32 {
    let mut b = [0u8; 4];
    b.copy_from_slice(&bytes[at..at + 4]);
    u32::from_le_bytes(b)
}

/// A group whose records are still arriving. Its finished pieces lie at the
/// ends of the decoder's shared lists, from the indexes kept here on.
struct OpenGroup {
    delim: Delimiter,
    span: Span,
    remaining: u32,
    trees: usize,
    streams: usize,
}

/// The answer as it is rebuilt: trees not yet joined into a stream, and the
/// streams that text records (and the trees before them) became.
struct Decoder<'a> {
    spans: &'a [Span],
    text: &'a [u8],
    trees: Vec<TokenTree>,
    streams: Vec<TokenStream>,
    open: Vec<OpenGroup>,
}

fn decode(bytes: &[u8], spans: &[Span], inputs: &[TokenTree]) -> TokenStream {
    if bytes.len() < WIRE_HEADER || rd32(bytes, 0) != WIRE_MAGIC {
        malformed("no valid header");
    }
    let records = rd32(bytes, 8) as usize;
    let text_len = rd32(bytes, 12) as usize;
    let body = bytes.len() - WIRE_HEADER;
    if text_len > body
        || (body - text_len) % WIRE_RECORD != 0
        || (body - text_len) / WIRE_RECORD != records
    {
        malformed("size does not match its header");
    }
    let mut d = Decoder {
        spans,
        text: &bytes[WIRE_HEADER..WIRE_HEADER + text_len],
        trees: Vec::new(),
        streams: Vec::new(),
        open: Vec::new(),
    };
    let mut rest = &bytes[WIRE_HEADER + text_len..];
    while !rest.is_empty() {
        let (r, tail) = rest.split_at(WIRE_RECORD);
        rest = tail;
        let (kind, flag, ch) = (r[0], r[1], r[2]);
        let (a, b) = (rd32(r, 4), rd32(r, 8));
        let span = rd32(r, 12);
        let tree = match kind {
            WIRE_GROUP => {
                let delim = match flag {
                    0 => Delimiter::Parenthesis,
                    1 => Delimiter::Brace,
                    2 => Delimiter::Bracket,
                    3 => Delimiter::None,
                    _ => malformed("group record has an unknown delimiter"),
                };
                if a as usize > rest.len() / WIRE_RECORD {
                    malformed("group record claims more trees than the buffer holds");
                }
                let span = d.span_at(span);
                if a > 0 {
                    let (trees, streams) = (d.trees.len(), d.streams.len());
                    d.open.push(OpenGroup { delim, span, remaining: a, trees, streams });
                    continue;
                }
                let mut g = Group::new(delim, TokenStream::new());
                g.set_span(span);
                TokenTree::Group(g)
            }
            WIRE_IDENT => {
                let s = d.text_at(a, b);
                let span = d.span_at(span);
                let ident = match s.as_bytes() {
                    [b'r', b'#', raw @ ..] => Ident::new_raw(utf8(raw), span),
                    _ => Ident::new(s, span),
                };
                TokenTree::Ident(ident)
            }
            WIRE_PUNCT => {
                if !PUNCT_CHARS.contains(&ch) {
                    malformed("punctuation record has an invalid character");
                }
                let spacing = match flag {
                    0 => Spacing::Alone,
                    1 => Spacing::Joint,
                    _ => malformed("punctuation record has an unknown spacing"),
                };
                let mut p = Punct::new(ch as char, spacing);
                p.set_span(d.span_at(span));
                TokenTree::Punct(p)
            }
            WIRE_LITERAL => {
                let mut lit = match Literal::from_str(d.text_at(a, b)) {
                    Ok(l) => l,
                    Err(_) => panic!("invalid token stream"),
                };
                lit.set_span(d.span_at(span));
                TokenTree::Literal(lit)
            }
            WIRE_ORIGIN => match inputs.get(a as usize) {
                Some(t) => t.clone(),
                None => malformed("origin record names an unknown input tree"),
            },
            WIRE_TEXT => {
                let stream = match TokenStream::from_str(d.text_at(a, b)) {
                    Ok(s) => s,
                    Err(_) => malformed("a text record does not lex"),
                };
                d.push_stream(stream);
                d.close_groups();
                continue;
            }
            _ => malformed("record has an unknown kind"),
        };
        d.trees.push(tree);
        d.close_groups();
    }
    if !d.open.is_empty() {
        malformed("group record claims more trees than the buffer holds");
    }
    d.finish(0, 0)
}

impl<'a> Decoder<'a> {
    fn span_at(&self, id: u32) -> Span {
        match self.spans.get(id as usize) {
            Some(s) => *s,
            None => malformed("a record names an unknown span"),
        }
    }

    fn text_at(&self, a: u32, b: u32) -> &'a str {
        let text = self.text;
        let (a, b) = (a as usize, b as usize);
        if b == 0 || a > text.len() || b > text.len() - a {
            malformed("token text lies outside the buffer");
        }
        utf8(&text[a..a + b])
    }

    // The trees since the innermost group opened become a stream of their
    // own, followed by `s`.
    fn push_stream(&mut self, s: TokenStream) {
        let from = match self.open.last() {
            Some(g) => g.trees,
            None => 0,
        };
        self.trees_to_stream(from);
        self.streams.push(s);
    }

    // The trees from `from` on, if any, become one stream.
    fn trees_to_stream(&mut self, from: usize) {
        if self.trees.len() > from {
            let run = join_trees(&mut self.trees, from);
            self.streams.push(run);
        }
    }

    // Counts the piece just added against the innermost open group, closing
    // every group that it completes.
    fn close_groups(&mut self) {
        while let Some(top) = self.open.last_mut() {
            top.remaining -= 1;
            if top.remaining > 0 {
                return;
            }
            let g = match self.open.pop() {
                Some(g) => g,
                None => return,
            };
            let mut group = Group::new(g.delim, self.finish(g.trees, g.streams));
            group.set_span(g.span);
            self.trees.push(TokenTree::Group(group));
        }
    }

    // The stream of the pieces from the given indexes on.
    fn finish(&mut self, trees: usize, streams: usize) -> TokenStream {
        if self.streams.len() == streams {
            return join_trees(&mut self.trees, trees);
        }
        self.trees_to_stream(trees);
        join_streams(&mut self.streams, streams)
    }
}

// One stream of the trees from `from` on, which leave the list.
fn join_trees(trees: &mut Vec<TokenTree>, from: usize) -> TokenStream {
    trees.split_off(from).into_iter().collect()
}

// One stream of the streams from `from` on, which leave the list.
fn join_streams(streams: &mut Vec<TokenStream>, from: usize) -> TokenStream {
    streams.split_off(from).into_iter().collect()
}
