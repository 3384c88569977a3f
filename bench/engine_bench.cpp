// Expansion cost of every built macro over the text host, at growing input
// sizes. Each case reports its input and output token counts so the runner
// can turn times into nanoseconds per token and check that cost grows
// linearly. The `c_entry` cases run the same inputs through the C entry point
// (wire decode, expansion, wire encode) to show what crossing costs on the
// engine's side of the boundary.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "lib/entry.h"
#include "text_host.h"
#include "tokens/wire.h"

namespace {

using vx::MacroId;

// How an input of size n is spelt.
enum class Shape : uint8_t {
  Operands,    // `op(0), op(1), ...`
  Arms,        // `r0 = op(0) => r0, ...` with `complete` and `default` arms
  BinaryExpr,  // one operand: `x0 + x1 * x2 - ...` of n terms
  MethodChain, // one operand: `s.m0(0).m1(1)...` of n calls
  Statements,  // `async fn t() { let v0 = 0; ... }` with n statements
};

struct Case {
  const char* name;
  MacroId id;
  Shape shape;
};

const Case kCases[] = {
    {"join/operands", MacroId::Join, Shape::Operands},
    {"join/binary_expr", MacroId::Join, Shape::BinaryExpr},
    {"join/method_chain", MacroId::Join, Shape::MethodChain},
    {"try_join/operands", MacroId::TryJoin, Shape::Operands},
    {"select/arms", MacroId::Select, Shape::Arms},
    {"select_biased/arms", MacroId::SelectBiased, Shape::Arms},
    {"stream_select/operands", MacroId::StreamSelect, Shape::Operands},
    {"test/statements", MacroId::Test, Shape::Statements},
};

const int kSizes[] = {1, 10, 100, 1000, 10000};

std::string make_input(Shape shape, int n) {
  std::string s;
  auto num = [&](int i) { s += std::to_string(i); };
  switch (shape) {
    case Shape::Operands:
      for (int i = 0; i < n; ++i) {
        s += "op(";
        num(i);
        s += "), ";
      }
      break;
    case Shape::Arms:
      for (int i = 0; i < n; ++i) {
        s += "r";
        num(i);
        s += " = op(";
        num(i);
        s += ") => r";
        num(i);
        s += ",\n";
      }
      s += "complete => 0,\ndefault => 1,\n";
      break;
    case Shape::BinaryExpr: {
      static const char* const kOps[] = {" + ", " * ", " - ", " / "};
      s += "async move { x0";
      for (int i = 1; i < n; ++i) {
        s += kOps[i % 4];
        s += "x";
        num(i);
      }
      s += " }, other";
      break;
    }
    case Shape::MethodChain:
      s += "s";
      for (int i = 0; i < n; ++i) {
        s += ".m";
        num(i);
        s += "(";
        num(i);
        s += ")";
      }
      s += ", other";
      break;
    case Shape::Statements:
      s += "async fn t() {\n";
      for (int i = 0; i < n; ++i) {
        s += "  let v";
        num(i);
        s += " = ";
        num(i);
        s += ";\n";
      }
      s += "}\n";
      break;
  }
  return s;
}

struct Lexed {
  vx::TokenBuf input;
  vx::TokenBuf args;
  vx::text::SpanTable spans;
  // The streams in the compiler's order: the attribute's (empty) arguments
  // come before its item.
  const vx::TokenBuf& first(MacroId id) const { return id == MacroId::Test ? args : input; }
  const vx::TokenBuf& second(MacroId id) const { return id == MacroId::Test ? input : args; }
};

void lex_or_die(const std::string& text, Lexed& out) {
  vx::text::LexError err;
  if (!vx::text::lex(text, 0, 0, out.input, out.spans, &err)) {
    std::fprintf(stderr, "bench input does not lex: %s at %u\n", err.message.c_str(), err.offset);
    std::abort();
  }
}

void set_counters(benchmark::State& state, const Lexed& lx, const vx::TokenBuf& out) {
  state.counters["in_tok"] = lx.input.size();
  state.counters["out_tok"] = out.size();
  // Shown as time per input token.
  state.counters["per_in_tok"] = benchmark::Counter(
      lx.input.size(), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void bench_expand(benchmark::State& state, MacroId id, Shape shape, int n) {
  Lexed lx;
  lex_or_die(make_input(shape, n), lx);
  const vx::TokenBuf& first = lx.first(id);
  const vx::TokenBuf& second = lx.second(id);
  for (auto _ : state) {
    // A fresh output each time, as every real invocation has.
    vx::TokenBuf out;
    vx::expand(id, first, second, out);
    benchmark::DoNotOptimize(out.toks.data());
  }
  vx::TokenBuf out;
  vx::expand(id, first, second, out);
  set_counters(state, lx, out);
}

// What a host sends: the encoder writes trees that carry an origin as origin
// records, which only output may hold.
std::string encode_as_input(const vx::TokenBuf& buf, uint32_t span_count) {
  vx::TokenBuf plain = buf;
  for (vx::Token& t : plain.toks) t.origin = vx::kNoOrigin;
  return vx::wire_encode(plain, span_count);
}

void bench_c_entry(benchmark::State& state, MacroId id, Shape shape, int n) {
  Lexed lx;
  lex_or_die(make_input(shape, n), lx);
  const uint32_t span_count = static_cast<uint32_t>(lx.spans.spans.size());
  const std::string first = encode_as_input(lx.first(id), span_count);
  const std::string second = encode_as_input(lx.second(id), span_count);
  const bool attr = id == MacroId::Test;
  const auto* f = reinterpret_cast<const uint8_t*>(first.data());
  const auto* g = reinterpret_cast<const uint8_t*>(second.data());
  for (auto _ : state) {
    uint8_t* out = nullptr;
    size_t out_len = 0;
    int rc = vexil_expand(static_cast<uint32_t>(id), f, first.size(), g, attr ? second.size() : 0,
                          &out, &out_len);
    if (rc != 0) {
      state.SkipWithError("vexil_expand failed");
      vexil_free(out);
      break;
    }
    benchmark::DoNotOptimize(out);
    vexil_free(out);
  }
  vx::TokenBuf out;
  vx::expand(id, lx.first(id), lx.second(id), out);
  set_counters(state, lx, out);
}

// What first writing fresh memory costs on this machine: a buffer the size of
// a large expansion's, written once and freed, as every large expansion does.
void bench_fresh_pages(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(state.range(0)) << 20;
  for (auto _ : state) {
    char* buf = new char[bytes];
    for (size_t i = 0; i < bytes; i += 64) buf[i] = static_cast<char>(i);
    benchmark::DoNotOptimize(buf);
    delete[] buf;
  }
  // The runner reads bytes written as the "output".
  state.counters["in_tok"] = 1;
  state.counters["out_tok"] = static_cast<double>(bytes);
}

void register_all() {
  benchmark::RegisterBenchmark("memory/write_once", bench_fresh_pages)
      ->Arg(64)
      ->Unit(benchmark::kMicrosecond);
  for (const Case& c : kCases) {
    for (int n : kSizes) {
      std::string name = std::string("expand/") + c.name + "/" + std::to_string(n);
      benchmark::RegisterBenchmark(name.c_str(), bench_expand, c.id, c.shape, n)
          ->Unit(benchmark::kMicrosecond);
    }
  }
  // The boundary's share: same large inputs, through the C entry point.
  for (const Case& c : kCases) {
    if (c.shape == Shape::BinaryExpr || c.shape == Shape::MethodChain) continue;
    for (int n : {10, 100, 1000, 10000}) {
      std::string name = std::string("c_entry/") + c.name + "/" + std::to_string(n);
      benchmark::RegisterBenchmark(name.c_str(), bench_c_entry, c.id, c.shape, n)
          ->Unit(benchmark::kMicrosecond);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  register_all();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
