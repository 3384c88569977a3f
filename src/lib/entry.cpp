#include "lib/entry.h"

#include "executor/executor.h"
#include "join/join.h"
#include "lib/error.h"
#include "select/select.h"
#include "stream_select/stream_select.h"
#include "tokens/answer.h"
#include "tokens/wire.h"

namespace vx {

const MacroInfo kMacros[kMacroCount] = {
    {MacroId::Join, "join_internal", "join", false, "The `join!` macro."},
    {MacroId::TryJoin, "try_join_internal", "try_join", false, "The `try_join!` macro."},
    {MacroId::Select, "select_internal", "select", false, "The `select!` macro."},
    {MacroId::SelectBiased, "select_biased_internal", "select_biased", false,
     "The `select_biased!` macro."},
    {MacroId::Test, "test_internal", "test", true, nullptr},
    {MacroId::StreamSelect, "stream_select_internal", "stream_select", false,
     "The `stream_select!` macro."},
};

const MacroInfo* find_macro(StringView name) {
  for (const MacroInfo& m : kMacros)
    if (name == m.name || name == m.short_name) return &m;
  return nullptr;
}

namespace {

ExpandResult run(MacroId id, const TokenBuf& input, const TokenBuf& args, TokenBuf& out) {
  switch (id) {
    case MacroId::Join: return join(input, out);
    case MacroId::TryJoin: return try_join(input, out);
    case MacroId::Select: return select(input, out);
    case MacroId::SelectBiased: return select_biased(input, out);
    case MacroId::Test: return test(args, input, out);
    case MacroId::StreamSelect: return stream_select(input, out);
  }
  return ExpandResult::done();
}

}  // namespace

void expand(MacroId id, const TokenBuf& input, const TokenBuf& args, TokenBuf& out) {
  out.clear();
  const ExpandResult r = run(id, input, args, out);
  if (!out.fault.empty()) return;  // the caller reports it
  // A failure replaces the whole expansion, whatever was written before it.
  if (!r.ok) {
    out.clear();
    compile_error_tokens(r.error, out);
  }
}

}  // namespace vx

namespace {

int hand_back(const vx::String& bytes, vx::uint8_t** out, vx::size_t* out_len, int status) {
  auto* data = static_cast<vx::uint8_t*>(vx::allocate(bytes.size() ? bytes.size() : 1));
  if (!data) {
    *out = nullptr;
    *out_len = 0;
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
    v.reserve(static_cast<size_t>(-1) / 4);
  }
#endif
  if (m.attribute) {
    if (!wire_decode(second, second_len, a.size(), b, &spans2, why))
      return fault("vexil: malformed token buffer: " + why, out, out_len);
    if (spans2 > spans) spans = spans2;
    expand(m.id, b, a, result);
  } else {
    expand(m.id, a, b, result);
  }
  if (!result.fault.empty()) return fault("vexil: internal fault: " + result.fault, out, out_len);
  // The answer is written straight into the buffer handed back.
  const AnswerPlan plan = answer_measure(result);
  auto* data = static_cast<uint8_t*>(allocate(plan.size.bytes()));
  if (!data) return fault("vexil: out of memory", out, out_len);
  answer_encode_into(result, spans, plan, data);
  *out = data;
  *out_len = plan.size.bytes();
  return 0;
}

extern "C" void vexil_free(vx::uint8_t* data) { vx::release(data); }
