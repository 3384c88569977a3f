// vexil-expand: expands one macro invocation written as Rust source text.
//
//   vexil-expand [--tokens] MACRO [FILE]
//   vexil-expand [--tokens] test [--args TEXT] [FILE]
//
// FILE (or standard input) holds the text between the invocation's
// delimiters; for `test`, the annotated item. Exit status: 0 for every
// expansion (compile errors included), 2 for a usage error or text that does
// not lex, 1 for an internal fault.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>

#include "lib/entry.h"
#include "text_host.h"

namespace {

constexpr int kUsage = 2;
constexpr int kFault = 1;

int usage(const char* why) {
  if (why) std::fprintf(stderr, "vexil-expand: %s\n", why);
  std::fputs(
      "usage: vexil-expand [--tokens] MACRO [FILE]\n"
      "       vexil-expand [--tokens] test [--args TEXT] [FILE]\n"
      "MACRO: join, try_join, select, select_biased, stream_select, test\n"
      "       (or a registered name such as join_internal)\n"
      "FILE or standard input holds the text between the invocation's delimiters.\n"
      "--tokens prints one token tree a line instead of Rust source.\n",
      stderr);
  return kUsage;
}

// A refusal that is not about how the command was written: no usage text.
int refuse(const std::string& why) {
  std::fprintf(stderr, "vexil-expand: %s\n", why.c_str());
  return kUsage;
}

bool read_all(std::FILE* f, std::string& out) {
  char chunk[65536];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) out.append(chunk, got);
  return !std::ferror(f);
}

void report_lex_error(const char* name, std::string_view text, const vx::text::LexError& e) {
  uint32_t line = 1, col = 1;
  for (uint32_t i = 0; i < e.offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      col = 1;
    } else {
      ++col;
    }
  }
  std::fprintf(stderr, "vexil-expand: %s: byte %u (line %u, column %u): %s\n", name, e.offset,
               line, col, e.message.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  bool tokens = false;
  bool have_args = false;
  std::string args_text;
  const char* macro = nullptr;
  const char* file = nullptr;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--tokens") {
      tokens = true;
    } else if (a == "--args") {
      if (i + 1 >= argc) return usage("--args needs a value");
      have_args = true;
      args_text = argv[++i];
    } else if (a.substr(0, 7) == "--args=") {
      have_args = true;
      args_text = std::string(a.substr(7));
    } else if (a == "-h" || a == "--help") {
      usage(nullptr);
      return 0;
    } else if (a.size() > 1 && a[0] == '-') {
      return usage(("unknown option " + std::string(a)).c_str());
    } else if (!macro) {
      macro = argv[i];
    } else if (!file) {
      file = argv[i];
    } else {
      return usage("too many arguments");
    }
  }
  if (!macro) return usage("no macro named");
  const vx::MacroInfo* info = vx::find_macro(macro);
  if (!info) return usage(("unknown macro `" + std::string(macro) + "`").c_str());
  if (have_args && !info->attribute) return usage("--args is only for the test attribute");

  std::string text;
  const bool from_stdin = !file || std::strcmp(file, "-") == 0;
  std::FILE* f = from_stdin ? stdin : std::fopen(file, "rb");
  if (!f) return refuse("cannot open " + std::string(file) + ": " + std::strerror(errno));
  const bool read_ok = read_all(f, text);
  if (!from_stdin) std::fclose(f);
  if (!read_ok) return refuse("cannot read " + std::string(from_stdin ? "standard input" : file));

  try {
    vx::text::SpanTable spans;
    vx::text::LexError err;
    vx::TokenBuf args, input, out;
    // Origins run across the streams in the order the compiler passes them:
    // the attribute's arguments first, then the item.
    if (!vx::text::lex(args_text, 1, 0, args, spans, &err)) {
      report_lex_error("--args", args_text, err);
      return kUsage;
    }
    if (!vx::text::lex(text, 0, info->attribute ? args.size() : 0, input, spans, &err)) {
      report_lex_error(from_stdin ? "<stdin>" : file, text, err);
      return kUsage;
    }
    vx::expand(info->id, input, args, out);
    const std::string shown = tokens ? vx::text::dump_tokens(out, spans) : vx::text::print_source(out);
    std::fwrite(shown.data(), 1, shown.size(), stdout);
    if (std::fflush(stdout) != 0) {
      std::fputs("vexil-expand: cannot write the output\n", stderr);
      return kFault;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vexil-expand: internal fault: %s\n", e.what());
    return kFault;
  } catch (...) {
    std::fputs("vexil-expand: internal fault\n", stderr);
    return kFault;
  }
  return 0;
}
