// The C entry's answer: the wire format of tokens/wire.h with text records.
// Handing the compiler a tree at a time costs it far more than lexing source
// text, so every run of sibling trees that is wholly the engine's own (call
// site span, no input copies) goes as one text record for the host to lex.
// The text lexes back to exactly the trees it stands for: Joint punctuation is
// written unspaced and only where the lexer joins it the same way; tokens the
// text could not carry faithfully (a None delimiter, `$crate`, a lone `'`, a
// Joint `/` before `/` or `*`) go as records.
#pragma once

#include "tokens/wire.h"

namespace vx {

struct AnswerPlan {
  WireSize size;
  // Per token: bit 0 set when the whole tree may go as text, bit 1 when it is
  // the last tree among its siblings.
  Vec<uint8_t> flags;
};

AnswerPlan answer_measure(const TokenBuf& buf);
// Writes exactly `plan.size.bytes()` bytes; `plan` is `answer_measure(buf)`.
void answer_encode_into(const TokenBuf& buf, uint32_t span_count, const AnswerPlan& plan,
                        uint8_t* dst);
String answer_encode(const TokenBuf& buf, uint32_t span_count);

}  // namespace vx
