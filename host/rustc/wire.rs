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

use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};
use std::fmt::Write;
use std::os::raw::c_int;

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
    let second_buf = second.map(|s| enc.encode(s)).unwrap_or_default();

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
        let msg = if bytes.is_empty() {
            "vexil: internal fault".to_string()
        } else {
            String::from_utf8_lossy(bytes).into_owned()
        };
        drop(answer);
        panic!("{}", msg);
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

struct EncodeFrame {
    iter: proc_macro::token_stream::IntoIter,
    // Offset of the group's record, whose child count is patched on close.
    record: Option<usize>,
    children: u32,
}

impl Encoder {
    fn new() -> Encoder {
        Encoder { spans: vec![Span::call_site()], trees: Vec::new() }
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
        let mut stack = vec![EncodeFrame { iter: stream.into_iter(), record: None, children: 0 }];
        while let Some(top) = stack.last_mut() {
            let tree = match top.iter.next() {
                Some(t) => {
                    top.children = top.children.checked_add(1).expect("vexil: token stream too large");
                    t
                }
                None => {
                    let done = stack.pop().expect("frame");
                    if let Some(at) = done.record {
                        recs[at + 4..at + 8].copy_from_slice(&done.children.to_le_bytes());
                    }
                    continue;
                }
            };
            records = records.checked_add(1).expect("vexil: token stream too large");
            let at = recs.len();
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
                    put_record(&mut recs, WIRE_GROUP, delim, 0, 0, 0, span, open, close);
                    let inner = g.stream();
                    self.trees.push(tree.clone());
                    stack.push(EncodeFrame { iter: inner.into_iter(), record: Some(at), children: 0 });
                    continue;
                }
                TokenTree::Ident(i) => {
                    let start = text.len();
                    write!(text, "{}", i).expect("write to String");
                    let (a, b) = (to_u32(start), to_u32(text.len() - start));
                    put_record(&mut recs, WIRE_IDENT, 0, 0, a, b, span, 0, 0);
                }
                TokenTree::Punct(p) => {
                    let joint = u8::from(p.spacing() == Spacing::Joint);
                    let ch = p.as_char();
                    let ch = if ch.is_ascii() { ch as u8 } else { b'?' };
                    put_record(&mut recs, WIRE_PUNCT, joint, ch, 0, 0, span, 0, 0);
                }
                TokenTree::Literal(l) => {
                    let start = text.len();
                    write!(text, "{}", l).expect("write to String");
                    let (a, b) = (to_u32(start), to_u32(text.len() - start));
                    put_record(&mut recs, WIRE_LITERAL, 0, 0, a, b, span, 0, 0);
                }
            }
            self.trees.push(tree);
        }
        let mut buf = Vec::with_capacity(WIRE_HEADER + text.len() + recs.len());
        buf.extend_from_slice(&WIRE_MAGIC.to_le_bytes());
        buf.extend_from_slice(&to_u32(self.spans.len()).to_le_bytes());
        buf.extend_from_slice(&records.to_le_bytes());
        buf.extend_from_slice(&to_u32(text.len()).to_le_bytes());
        buf.extend_from_slice(text.as_bytes());
        buf.extend_from_slice(&recs);
        buf
    }
}

#[allow(clippy::too_many_arguments)]
fn put_record(recs: &mut Vec<u8>, kind: u8, flag: u8, ch: u8, a: u32, b: u32, span: u32, open: u32, close: u32) {
    recs.extend_from_slice(&[kind, flag, ch, 0]);
    for v in [a, b, span, open, close] {
        recs.extend_from_slice(&v.to_le_bytes());
    }
}

fn to_u32(n: usize) -> u32 {
    u32::try_from(n).expect("vexil: token stream too large")
}

struct DecodeFrame {
    // None for the top level, which has no record and no child count.
    group: Option<(Delimiter, Span, u32)>,
    trees: Vec<TokenTree>,
    // Set once a text record arrives: the finished part, as streams.
    streams: Vec<TokenStream>,
}

impl DecodeFrame {
    fn new(group: Option<(Delimiter, Span, u32)>) -> DecodeFrame {
        DecodeFrame { group, trees: Vec::new(), streams: Vec::new() }
    }

    fn push_stream(&mut self, s: TokenStream) {
        if !self.trees.is_empty() {
            self.streams.push(self.trees.drain(..).collect());
        }
        self.streams.push(s);
    }

    fn finish(mut self) -> TokenStream {
        if self.streams.is_empty() {
            return self.trees.into_iter().collect();
        }
        if !self.trees.is_empty() {
            self.streams.push(self.trees.into_iter().collect());
        }
        self.streams.into_iter().collect()
    }
}

fn malformed(why: &str) -> ! {
    panic!("vexil: malformed token buffer from the engine: {}", why)
}

fn rd32(bytes: &[u8], at: usize) -> u32 {
    let mut b = [0u8; 4];
    b.copy_from_slice(&bytes[at..at + 4]);
    u32::from_le_bytes(b)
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
    let text = &bytes[WIRE_HEADER..WIRE_HEADER + text_len];
    let recs = &bytes[WIRE_HEADER + text_len..];
    let span_at = |id: u32| -> Span {
        match spans.get(id as usize) {
            Some(s) => *s,
            None => malformed("a record names an unknown span"),
        }
    };
    let text_at = |a: u32, b: u32| -> &str {
        let (a, b) = (a as usize, b as usize);
        if b == 0 || a > text.len() || b > text.len() - a {
            malformed("token text lies outside the buffer");
        }
        match std::str::from_utf8(&text[a..a + b]) {
            Ok(s) => s,
            Err(_) => malformed("token text is not UTF-8"),
        }
    };

    let mut stack = vec![DecodeFrame::new(None)];
    for i in 0..records {
        let r = &recs[i * WIRE_RECORD..(i + 1) * WIRE_RECORD];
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
                if a as usize > records - i - 1 {
                    malformed("group record claims more trees than the buffer holds");
                }
                let span = span_at(span);
                if a > 0 {
                    stack.push(DecodeFrame::new(Some((delim, span, a))));
                    continue;
                }
                let mut g = Group::new(delim, TokenStream::new());
                g.set_span(span);
                TokenTree::Group(g)
            }
            WIRE_IDENT => {
                let s = text_at(a, b);
                let span = span_at(span);
                let ident = match s.strip_prefix("r#") {
                    Some(raw) => Ident::new_raw(raw, span),
                    None => Ident::new(s, span),
                };
                TokenTree::Ident(ident)
            }
            WIRE_PUNCT => {
                let c = ch as char;
                if !"=<>!~+-*/%^&|@.,;:#$?'".contains(c) {
                    malformed("punctuation record has an invalid character");
                }
                let spacing = match flag {
                    0 => Spacing::Alone,
                    1 => Spacing::Joint,
                    _ => malformed("punctuation record has an unknown spacing"),
                };
                let mut p = Punct::new(c, spacing);
                p.set_span(span_at(span));
                TokenTree::Punct(p)
            }
            WIRE_LITERAL => {
                let mut lit = match text_at(a, b).parse::<Literal>() {
                    Ok(l) => l,
                    Err(_) => panic!("invalid token stream"),
                };
                lit.set_span(span_at(span));
                TokenTree::Literal(lit)
            }
            WIRE_ORIGIN => match inputs.get(a as usize) {
                Some(t) => t.clone(),
                None => malformed("origin record names an unknown input tree"),
            },
            WIRE_TEXT => {
                let stream = match text_at(a, b).parse::<TokenStream>() {
                    Ok(s) => s,
                    Err(_) => malformed("a text record does not lex"),
                };
                push_piece(&mut stack, Piece::Stream(stream));
                continue;
            }
            _ => malformed("record has an unknown kind"),
        };
        push_piece(&mut stack, Piece::Tree(tree));
    }
    if stack.len() != 1 {
        malformed("group record claims more trees than the buffer holds");
    }
    stack.pop().expect("top level").finish()
}

enum Piece {
    Tree(TokenTree),
    Stream(TokenStream),
}

// Appends a finished piece to the innermost open group, closing every group
// that it completes.
fn push_piece(stack: &mut Vec<DecodeFrame>, piece: Piece) {
    let mut piece = piece;
    loop {
        let top = stack.last_mut().expect("top level");
        match piece {
            Piece::Tree(t) => top.trees.push(t),
            Piece::Stream(s) => top.push_stream(s),
        }
        let (delim, span) = match top.group.as_mut() {
            None => return,
            Some((delim, span, remaining)) => {
                *remaining -= 1;
                if *remaining > 0 {
                    return;
                }
                (*delim, *span)
            }
        };
        let done = stack.pop().expect("open group");
        let mut g = Group::new(delim, done.finish());
        g.set_span(span);
        piece = Piece::Tree(TokenTree::Group(g));
    }
}
