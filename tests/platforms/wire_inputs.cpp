// Writes the wire driver's input (see wire_driver.cpp): every seed text
// lexed and encoded for every macro index and one index past them, the raw
// wire seeds as the wire fuzz target reads them, and a cut and a corrupted
// copy of every encoded buffer, so that refusals are compared too.
//   wire_inputs TEXT_DIR... --raw WIRE_DIR... > records
// A text seed under a `test` folder reads `args NUL item`. Prints the number
// of records on stderr.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lib/entry.h"
#include "text_host.h"
#include "tokens/wire.h"

namespace fs = std::filesystem;

namespace {

std::string encode(std::string_view text, bool* ok) {
  vx::TokenBuf buf;
  vx::text::SpanTable spans;
  vx::text::LexError err;
  *ok = vx::text::lex(text, 0, 0, buf, spans, &err);
  for (vx::Token& t : buf.toks) t.origin = vx::kNoOrigin;
  return vx::wire_encode(buf, static_cast<uint32_t>(spans.spans.size()));
}

void put_u32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

struct Writer {
  std::string out;
  uint32_t count = 0;
  void record(uint32_t index, const std::string& first, const std::string& second) {
    put_u32(out, index);
    put_u32(out, static_cast<uint32_t>(first.size()));
    out += first;
    put_u32(out, static_cast<uint32_t>(second.size()));
    out += second;
    ++count;
  }
  // The buffer as given, cut in half, and with its middle byte flipped;
  // the damage goes to the item when there is one.
  void with_damage(uint32_t index, const std::string& first, const std::string& second) {
    record(index, first, second);
    const bool in_second = !second.empty();
    const std::string& whole = in_second ? second : first;
    if (whole.size() < 2) return;
    std::string cut = whole.substr(0, whole.size() / 2);
    std::string flipped = whole;
    flipped[whole.size() / 2] = static_cast<char>(flipped[whole.size() / 2] ^ 0x5a);
    for (const std::string* d : {&cut, &flipped})
      record(index, in_second ? first : *d, in_second ? *d : second);
  }
};

std::vector<fs::path> files_in(const char* dir) {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

int main(int argc, char** argv) {
  Writer w;
  bool ok = true;
  const std::string empty = encode("", &ok);
  bool raw = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--raw") {
      raw = true;
      continue;
    }
    const bool attribute_seeds = fs::path(argv[i]).filename() == "test";
    for (const fs::path& f : files_in(argv[i])) {
      const std::string bytes = read(f);
      if (raw) {
        // As the wire fuzz target: byte 0 picks the macro and whether the
        // attribute gets the buffer as its arguments too.
        if (bytes.empty()) continue;
        const uint32_t index = static_cast<uint8_t>(bytes[0]) & 7u;
        const bool args_too = (static_cast<uint8_t>(bytes[0]) & 8u) != 0;
        const std::string buf = bytes.substr(1);
        const bool attribute = index < vx::kMacroCount && vx::kMacros[index].attribute;
        w.record(index, attribute && !args_too ? empty : buf, attribute ? buf : std::string());
        continue;
      }
      std::string args_text, item_text = bytes;
      const size_t nul = bytes.find('\0');
      if (attribute_seeds && nul != std::string::npos) {
        args_text = bytes.substr(0, nul);
        item_text = bytes.substr(nul + 1);
      }
      bool args_ok = true, item_ok = true;
      const std::string args = encode(args_text, &args_ok);
      const std::string item = encode(item_text, &item_ok);
      if (!args_ok || !item_ok) continue;
      for (uint32_t index = 0; index <= vx::kMacroCount; ++index) {
        const bool attribute = index < vx::kMacroCount && vx::kMacros[index].attribute;
        if (attribute) w.with_damage(index, args, item);
        else w.with_damage(index, item, std::string());
      }
    }
  }
  std::fwrite(w.out.data(), 1, w.out.size(), stdout);
  std::fprintf(stderr, "%u\n", w.count);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
