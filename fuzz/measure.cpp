// One figure for fuzz/README.md: builds a large input, lexes it, and expands
// it through the C entry exactly as the compiler's host does (wire in, wire
// out). Prints one table row: sizes, times and the process's peak memory.
//   measure CASE        (fuzz/measure.sh runs every case, one process each)
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "lib/entry.h"
#include "text_host.h"
#include "tokens/wire.h"

namespace {

// Reserving the full size up front avoids regrowth, which would briefly hold two copies and could
// raise the peak memory reported at the end.
std::string repeat(std::string_view s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out.append(s);
  return out;
}

// `text` is a function so that only the chosen case builds its input; building them all would
// swell the peak memory. `macro` must be a name that find_macro knows.
struct Case {
  const char* name;
  const char* macro;
  std::string (*text)();
};

constexpr size_t kMillion = 1000000;

// Separators set the exact counts: `a + ` a million times and a last `a` make 1,000,001 operands.
const Case kCases[] = {
    {"join_1m_operands", "join", [] { return repeat("a, ", kMillion); }},
    {"select_100k_arms", "select", [] { return repeat("x = f => 1, ", 100000); }},
    {"stream_select_100k_operands", "stream_select", [] { return repeat("s, ", 100000); }},
    {"test_100k_statements", "test",
     [] { return "async fn t() { " + repeat("x = f(x);\n", 100000) + "}"; }},
    {"literal_16mib", "join", [] { return "\"" + repeat("x", 16u << 20) + "\", b"; }},
    {"path_1m_segments", "join", [] { return repeat("a::", kMillion) + "a"; }},
    {"binary_chain_1m", "join", [] { return repeat("a + ", kMillion) + "a"; }},
    {"parens_1m_deep", "join", [] { return repeat("(", kMillion) + "a" + repeat(")", kMillion); }},
    {"braces_1m_deep", "join", [] { return repeat("{", kMillion) + repeat("}", kMillion); }},
    {"closures_1m_deep", "join", [] { return repeat("|x| ", kMillion) + "a"; }},
};

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

// Returns 2 for a wrong command line, 1 when the input does not lex or the engine reports a fault,
// and 0 once the row is printed.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CASE\ncases:", argv[0]);
    for (const Case& c : kCases) std::fprintf(stderr, " %s", c.name);
    std::fprintf(stderr, "\n");
    return 2;
  }
  const Case* which = nullptr;
  for (const Case& c : kCases)
    if (std::strcmp(argv[1], c.name) == 0) which = &c;
  if (!which) {
    std::fprintf(stderr, "unknown case %s\n", argv[1]);
    return 2;
  }
  const vx::MacroInfo* m = vx::find_macro(which->macro);
  const std::string text = which->text();

  // Starts after the text is built, so the first time covers lexing, clearing the origins and
  // encoding, but not making the input.
  auto t0 = std::chrono::steady_clock::now();
  vx::TokenBuf input;
  vx::text::SpanTable spans;
  vx::text::LexError err;
  if (!vx::text::lex(text, 0, 0, input, spans, &err)) {
    std::fprintf(stderr, "does not lex: %s\n", err.message.c_str());
    return 1;
  }
  for (vx::Token& t : input.toks) t.origin = vx::kNoOrigin;
  const std::string in_wire = vx::wire_encode(input, static_cast<uint32_t>(spans.spans.size()));
  const double lex_ms = ms_since(t0);
  // An attribute without arguments still passes an encoded buffer, one that holds no tokens.
  const std::string empty = vx::wire_encode(vx::TokenBuf{}, 1);

  const auto* in = reinterpret_cast<const uint8_t*>(in_wire.data());
  const auto* none = reinterpret_cast<const uint8_t*>(empty.data());
  uint8_t* out = nullptr;
  size_t out_len = 0;
  t0 = std::chrono::steady_clock::now();
  // An attribute takes its arguments first and the item second. Other macros take their input
  // first and nothing second.
  const int rc = m->attribute
                     ? vexil_expand(static_cast<uint32_t>(m->id), none, empty.size(), in,
                                    in_wire.size(), &out, &out_len)
                     : vexil_expand(static_cast<uint32_t>(m->id), in, in_wire.size(), nullptr, 0,
                                    &out, &out_len);
  const double expand_ms = ms_since(t0);
  if (rc != 0) {
    // On a fault the output buffer holds the message, which is printed by its length.
    std::fprintf(stderr, "fault: %.*s\n", static_cast<int>(out_len), reinterpret_cast<char*>(out));
    return 1;
  }
  // The record count is read from byte 8 of the output, and must be read before vexil_free
  // releases the buffer.
  const uint32_t records = vx::wire_read32(out + 8);
  // A compile error is eight trees; anything else is the expansion.
  const char* result = std::string_view(reinterpret_cast<char*>(out), out_len).find("compile_error") !=
                                   std::string_view::npos && records < 16
                           ? "compile error"
                           : "expanded";
  vexil_free(out);

  rusage usage{};
  // The peak covers the whole process so far, input building and lexing included, which is why
  // each case needs a process of its own.
  getrusage(RUSAGE_SELF, &usage);
  // On Linux ru_maxrss is in KiB, so dividing by 1024 gives MiB; the text size is in bytes and is
  // divided by 1 << 20.
  std::printf("| %s | %s | %.1f MiB | %u | %u | %s | %.0f | %.0f | %.0f MiB |\n", which->name,
              which->macro, static_cast<double>(text.size()) / (1 << 20), input.size(), records,
              result, lex_ms, expand_ms, static_cast<double>(usage.ru_maxrss) / 1024);
  return 0;
}
