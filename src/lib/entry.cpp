/*
 * Picks a macro from a fixed table and runs it, for C++ callers through expand and for other hosts
 * through the byte buffers of vexil_expand. The C entry decodes the streams, calls expand,
 * measures the result and encodes it into a buffer the caller owns. A macro's rejection of its
 * input still returns 0 there, because expand has turned it into compile-error tokens; 1 is kept
 * for failures such as an unknown index, an undecodable buffer or an internal fault.
 */
#include "lib/entry.h"

#include "executor/executor.h"
#include "join/join.h"
#include "lib/compile_error.h"
#include "select/select.h"
#include "stream_select/stream_select.h"
#include "tokens/answer.h"
#include "tokens/wire.h"

namespace vx {

using In = const TokenBuf&;

constexpr MacroInfo kMacros[kMacroCount] = {
    {MacroId::Join, "join_internal", "join", false,
     [](In input, In, TokenBuf& out) { return join(input, out); }},
    {MacroId::TryJoin, "try_join_internal", "try_join", false,
     [](In input, In, TokenBuf& out) { return try_join(input, out); }},
    {MacroId::Select, "select_internal", "select", false,
     [](In input, In, TokenBuf& out) { return select(input, out); }},
    {MacroId::SelectBiased, "select_biased_internal", "select_biased", false,
     [](In input, In, TokenBuf& out) { return select_biased(input, out); }},
    {MacroId::Test, "test_internal", "test", true,
     [](In args, In item, TokenBuf& out) { return executor::test(args, item, out); }},
    {MacroId::StreamSelect, "stream_select_internal", "stream_select", false,
     [](In input, In, TokenBuf& out) { return stream_select(input, out); }},
};

// expand uses the id as an index into the table, so a row out of place would run another macro;
// this stops the build instead.
constexpr bool rows_follow_ids() {
  for (size_t i = 0; i < kMacroCount; ++i)
    if (static_cast<size_t>(kMacros[i].id) != i) return false;
  return true;
}
static_assert(rows_follow_ids(), "kMacros needs a row for each MacroId, in its order");

const MacroInfo* find_macro(StringView name) {
  for (const MacroInfo& m : kMacros)
    if (name == m.name || name == m.short_name) return &m;
  return nullptr;
}

ExpandResult expand(MacroId id, const TokenBuf& first, const TokenBuf& second, TokenBuf& out) {
  out.clear();
  ExpandResult r = kMacros[static_cast<size_t>(id)].run(first, second, out);
  // Tested before `r.ok`, so that a fault is passed on and not replaced by compile-error tokens.
  if (!out.fault.empty()) return r;  // the caller reports it
  // A failure replaces the whole expansion, whatever was written before it.
  if (!r.ok) {
    out.clear();
    compile_error_tokens(r.error, out);
  }
  return r;
}

}  // namespace vx

namespace {

int hand_back(const vx::String& bytes, vx::uint8_t** out, vx::size_t* out_len, int status) {
  // Empty text still asks for one byte, which leaves null to mean that the allocation failed.
  auto* data = static_cast<vx::uint8_t*>(vx::allocate(bytes.size() ? bytes.size() : 1));
  if (!data) {
    *out = nullptr;
    *out_len = 0;
    // Overrides the caller's status, so a host can meet 1 with a null buffer and no message.
    return 1;
  }
  vx::copy_bytes(data, bytes.data(), bytes.size());
  *out = data;
  *out_len = bytes.size();
  return status;
}

int fault(vx::StringView what, vx::uint8_t** out, vx::size_t* out_len) {
  return hand_back(vx::String(what), out, out_len, 1);
}

}  // namespace

extern "C" int vexil_expand(vx::uint32_t macro_index, const vx::uint8_t* first,
                            vx::size_t first_len, const vx::uint8_t* second,
                            vx::size_t second_len, vx::uint8_t** out, vx::size_t* out_len) {
  using namespace vx;
  if (macro_index >= kMacroCount) return fault("vexil: unknown macro index", out, out_len);
  const MacroInfo& m = kMacros[macro_index];
  TokenBuf a, b, result;
  uint32_t spans = 0, spans2 = 0;
  String why;
  if (!wire_decode(first, first_len, 0, a, &spans, why))
    return fault("vexil: malformed token buffer: " + why, out, out_len);
#ifdef VEXIL_FAULT_INJECTION
  // Only in builds for the boundary tests, which must see the host survive
  // an engine fault and an answer it cannot read, and report running out of
  // memory.
  if (a.size() > 0 && a.is_ident(0, "__vexil_fault"))
    return fault("vexil: internal fault: injected fault", out, out_len);
  if (a.size() > 0 && a.is_ident(0, "__vexil_bad_output"))
    return hand_back(String("VXW1"), out, out_len, 0);
  if (a.size() > 0 && a.is_ident(0, "__vexil_out_of_memory")) {
    Vec<uint64_t> v;
    // A quarter of the largest size_t, in 8-byte elements, is about twice the bytes a size_t can
    // count, so no allocation can satisfy it.
    v.reserve(static_cast<size_t>(-1) / 4);
  }
#endif
  if (m.attribute) {
    // Origins continue where the first stream stopped: with 5 trees in `a`, those of `b` start at
    // 5, so one number identifies a tree across both.
    if (!wire_decode(second, second_len, a.size(), b, &spans2, why))
      return fault("vexil: malformed token buffer: " + why, out, out_len);
    // The encoder takes one figure for both streams, so the larger is kept: 7 and 9 give 9.
    if (spans2 > spans) spans = spans2;
  }
  expand(m.id, a, b, result);
  if (!result.fault.empty()) return fault("vexil: internal fault: " + result.fault, out, out_len);
  // The answer is written straight into the buffer handed back.
  const AnswerPlan plan = answer_measure(result);
  // The buffer is exactly as large as the plan measured, so `result` must not change between
  // measuring and encoding.
  auto* data = static_cast<uint8_t*>(allocate(plan.size.bytes()));
  if (!data) return fault("vexil: out of memory", out, out_len);
  answer_encode_into(result, spans, plan, data);
  *out = data;
  *out_len = plan.size.bytes();
  return 0;
}

// Takes fault messages as well as answers, since both come from vx::allocate.
extern "C" void vexil_free(vx::uint8_t* data) { vx::release(data); }
