// Random token trees built directly, as no lexer would produce them: any
// spacing, empty and invisible groups anywhere, keywords and contextual words
// in any order. Every built macro expands each tree.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "check.h"

namespace {

using namespace vx;

constexpr std::string_view kIdents[] = {
    "a", "b", "x", "_", "f", "T", "Some", "None", "Ok", "complete", "default", "async", "await",
    "fn", "move", "let", "mut", "ref", "if", "else", "match", "loop", "while", "for", "in",
    "return", "break", "continue", "yield", "unsafe", "const", "static", "struct", "enum",
    "impl", "trait", "type", "where", "pub", "crate", "self", "Self", "super", "as", "dyn", "box",
    "try", "macro_rules", "union", "extern", "use", "mod", "r#match", "r#a", "gen", "raw", "safe"};
constexpr std::string_view kLiterals[] = {
    "0", "1", "42u8", "1.5", "1e3", "0x1f", "b'a'", "'c'", "\"s\"", "r\"raw\"", "r#\"h\"#",
    "b\"bytes\"", "c\"c\"", "\"\\\"quoted\\\\\"", "1_000", "2.", "0b1"};

constexpr uint32_t kMaxTrees = 4096;

struct Gen {
  FuzzedDataProvider& in;
  Builder b;
  SpanId next_span = 1;
  uint32_t trees = 0;

  SpanId fresh() { return next_span++; }

  // One sibling run; groups are opened and closed without recursion.
  void run() {
    uint32_t open = 0;
    while (in.remaining_bytes() > 0 && trees < kMaxTrees) {
      ++trees;
      const uint8_t op = in.ConsumeIntegral<uint8_t>();
      switch (op % 8) {
        case 0:
        case 1: ident(in.ConsumeIntegral<uint8_t>()); break;
        case 2:
        case 3:
          b.punct(kPunctChars[in.ConsumeIntegralInRange<size_t>(0, sizeof kPunctChars - 2)],
                  in.ConsumeBool() ? Spacing::Joint : Spacing::Alone, fresh());
          break;
        case 4:
          b.literal(kLiterals[in.ConsumeIntegralInRange<size_t>(0, std::size(kLiterals) - 1)],
                    fresh());
          break;
        case 5:
        case 6: {
          const auto d = static_cast<Delim>(in.ConsumeIntegralInRange<int>(0, 3));
          const SpanId whole = fresh(), o = fresh(), c = fresh();
          b.open(d, whole, o, c);
          ++open;
          break;
        }
        case 7:
          if (open > 0) {
            b.close();
            --open;
          } else {
            ident(op);
          }
          break;
      }
    }
    while (open-- > 0) b.close();
  }

  void ident(uint8_t pick) {
    if (pick >= 250) {  // a lifetime such as `'a`
      b.punct('\'', Spacing::Joint, fresh());
      b.ident("a", fresh());
      return;
    }
    b.ident(kIdents[pick % std::size(kIdents)], fresh());
  }
};

void number_origins(TokenBuf& buf, uint32_t base) {
  for (uint32_t i = 0; i < buf.size(); ++i) buf.toks[i].origin = base + i;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  // A short prefix may become the attribute's arguments.
  TokenBuf args, input;
  const size_t args_bytes = in.ConsumeIntegralInRange<size_t>(0, 3);
  SpanId next_span = 1;
  {
    std::vector<uint8_t> prefix = in.ConsumeBytes<uint8_t>(args_bytes * 2);
    FuzzedDataProvider pin(prefix.data(), prefix.size());
    Gen g{pin, Builder(args)};
    g.run();
    next_span = g.next_span;
  }
  Gen g{in, Builder(input), next_span};
  g.run();
  fuzz::check_tree(input, "generated input");
  number_origins(args, 0);

  // Origins run across the arguments and then the item, as the C entry numbers them.
  const TokenBuf no_args;
  for (const MacroInfo& m : kMacros) {
    number_origins(input, m.attribute ? args.size() : 0);
    fuzz::expand_and_check(fuzz::Invocation{m.id, m.attribute ? &args : &no_args, &input});
  }
  return 0;
}
