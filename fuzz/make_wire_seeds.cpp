// Writes the wire target's seeds: byte 0 picks the macro, the rest is the
// encoded token buffer of a snippet that macro reads.
//   fuzz_make_wire_seeds fuzz/corpus/wire
#include <cstdio>
#include <string>
#include <string_view>

#include "text_host.h"
#include "tokens/wire.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT_DIR\n", argv[0]);
    return 2;
  }
  // `selector` becomes byte 0 of the seed file, ahead of the encoded text.
  struct Seed {
    unsigned char selector;
    std::string_view text;
  };
  static constexpr Seed kSeeds[] = {
      {0, "a, b"},
      {0, "f(x).await, async { 1 }, Foo { a: [1; 2] },"},
      {1, "a, |x| x? , b"},
      {2, "a = f => 1, b = g => { 2 } complete => 3, default => 4"},
      {3, "| Some(v) | None = f => v, x = g => if c { 1 } else { 2 },"},
      {4, "async fn t() -> Result<(), E> { let x = f().await?; Ok(x) }"},
      {4 | 8, "x"},
      {5, "s1, s2, { s3 }"},
      {5, "a"},
      {6, "a"},
  };
  int n = 0;
  for (const Seed& s : kSeeds) {
    vx::TokenBuf buf;
    vx::text::SpanTable spans;
    vx::text::LexError err;
    if (!vx::text::lex(s.text, 0, 0, buf, spans, &err)) return 1;
    // The encoder writes a token with an origin as an origin record, which only output may hold,
    // so input must go out with none.
    for (vx::Token& t : buf.toks) t.origin = vx::kNoOrigin;
    std::string bytes(1, static_cast<char>(s.selector));
    bytes += vx::wire_encode(buf, static_cast<uint32_t>(spans.spans.size()));
    // Names follow the table order, seed0 to seed9 for these ten rows. A row inserted in the
    // middle renumbers those after it, and a rerun overwrites files of the same name. The
    // directory must already exist, as fopen does not create it.
    std::string path = std::string(argv[1]) + "/seed" + std::to_string(n++);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) return 1;
    std::fclose(f);
  }
  return 0;
}
