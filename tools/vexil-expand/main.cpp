// vexil-expand: expands macro invocations written as Rust source text.
//
//   vexil-expand [--tokens] [--crate NAME] MACRO [FILE]
//   vexil-expand [--tokens] test [--args TEXT] [FILE]
//   vexil-expand [--tokens] [--crate NAME] [--test-attr PATH] --file PATH [--line N]
//
// FILE (or standard input) holds the text between the invocation's
// delimiters; for `test`, the annotated item. With --file, every invocation
// in a source file is expanded in place (see source_file.h), and each compile
// error is also reported on standard error. Printed source stands inside the
// scope line of the task library's wrapper, so that it compiles pasted in
// place. Exit status: 0 for every expansion (compile errors included), 2 for
// a usage error, text that does not lex, a line with no invocation or nesting
// past the limit, 1 for an internal fault.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "lib/entry.h"
#include "source_file.h"
#include "text_host.h"
#include "tool_io.h"

namespace {

// Unreadable input files and unknown macro names also end with this status, since usage() and
// refuse() both return it.
constexpr int kUsage = 2;
// Also the status when the expansion succeeded but could not be written to stdout.
constexpr int kFault = 1;

int usage(const char* why) {
  if (why) std::fprintf(stderr, "vexil-expand: %s\n", why);
  std::fputs(
      "usage: vexil-expand [--tokens] [--crate NAME] MACRO [FILE]\n"
      "       vexil-expand [--tokens] test [--args TEXT] [FILE]\n"
      "       vexil-expand [--tokens] [--crate NAME] [--test-attr PATH] --file PATH [--line N]\n"
      "MACRO: join, try_join, select, select_biased, stream_select, test\n"
      "       (or a registered name such as join_internal)\n"
      "FILE or standard input holds the text between the invocation's delimiters.\n"
      "--file prints the source file PATH with every invocation replaced by its\n"
      "       expansion, the rest unchanged: `join!`, `try_join!`, `select!`,\n"
      "       `select_biased!` and `stream_select!` under any path, and the test\n"
      "       attribute `#[vexil_test::test]`; other test attributes (`#[test]`,\n"
      "       `#[tokio::test]`, ...) are printed as written.\n"
      "       Invocations inside `macro_rules!` bodies stay; those an expansion\n"
      "       carries are expanded in turn, as the compiler does. Each compile\n"
      "       error also goes to standard error as PATH:LINE:COLUMN: error: MESSAGE.\n"
      "--line N  prints only the expansions of the invocations that cover line N.\n"
      "--test-attr PATH  the test attribute --file expands instead of vexil_test::test,\n"
      "       such as my_tasks_test::test.\n"
      "--crate NAME  the task library (default vexil): each printed expansion of a\n"
      "       function-like macro stands in its wrapper's scope line, so that it\n"
      "       compiles pasted in place: { use ::NAME::__private as __vexil_crate; .. }\n"
      "       (stream_select!'s also with the wrapper's allow). Pasted, it is linted\n"
      "       as your own code, and stream_select!'s needs edition 2021 or older.\n"
      "--tokens prints the expansions one token tree a line instead of Rust source,\n"
      "       as the engine returns them (no scope line); spans are byte offsets\n"
      "       into the text as given.\n"
      "Text is lexed as the compiler lexes it (CRLF as LF), except that\n"
      "identifiers keep their bytes: no NFC normalisation.\n"
      "Exit status: 0 for an expansion (a compile error too), 2 for a usage error,\n"
      "text that does not lex, a line with no invocation or nesting past 128\n"
      "levels, 1 for an internal fault.\n",
      stderr);
  return kUsage;
}

// A refusal that is not about how the command was written: no usage text.
int refuse(const std::string& why) {
  std::fprintf(stderr, "vexil-expand: %s\n", why.c_str());
  return kUsage;
}

// Accepts plain decimal digits only: no sign, no spaces. The sum is kept in 64 bits and checked
// after each digit, so it cannot wrap however long the text is: 4294967295 passes, 4294967296 is
// refused at its last digit.
bool parse_line(std::string_view v, uint32_t* line) {
  uint64_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<uint64_t>(c - '0');
    if (n > 0xFFFFFFFFu) return false;
  }
  *line = static_cast<uint32_t>(n);
  return !v.empty() && n > 0;
}

// Appends to `out` without clearing it. On failure, `out` keeps whatever was read before the
// error.
bool read_all(std::FILE* f, std::string& out) {
  char chunk[65536];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) out.append(chunk, got);
  // fread returns 0 both at the end of the input and on an error; only ferror tells them apart.
  return !std::ferror(f);
}

// `text` must be the same text that was lexed, since the line and column are counted from its
// start up to the error's offset.
void report_lex_error(const char* name, std::string_view text, const vx::text::LexError& e) {
  std::fprintf(stderr, "vexil-expand: %s: %s: %s\n", name,
               vx::tool::describe_offset(text, e.offset).c_str(), e.message.c_str());
}

// Runs `body`, turning an engine fault into the tool's fault status.
template <typename F>
int guarded(F body) {
  // `body` returns the exit status itself. Expanding a source file signals an engine fault by
  // throwing std::runtime_error, which ends up here.
  try {
    return body();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vexil-expand: internal fault: %s\n", e.what());
    return kFault;
  } catch (...) {
    std::fputs("vexil-expand: internal fault\n", stderr);
    return kFault;
  }
}

bool write_out(const std::string& shown) {
  std::fwrite(shown.data(), 1, shown.size(), stdout);
  // Flushing here instead of leaving it to program exit lets a failed flush still change the exit
  // status.
  if (std::fflush(stdout) == 0) return true;
  std::fputs("vexil-expand: cannot write the output\n", stderr);
  return false;
}

// path:line:column: error: message, the form editors and CI logs pick up.
void report_compile_errors(const char* path, const std::vector<vx::tool::CompileError>& errors) {
  for (const vx::tool::CompileError& e : errors)
    std::fprintf(stderr, "%s:%u:%u: error: %s\n", path, static_cast<unsigned>(e.line),
                 static_cast<unsigned>(e.column), e.message.c_str());
}

int expand_file(const char* path, uint32_t line, bool tokens, const char* krate,
                std::string_view test_attr) {
  std::FILE* f = vx::tool::open_file(path, "rb");
  if (!f) return refuse("cannot open " + std::string(path) + ": " + std::strerror(errno));
  std::string text;
  const bool read_ok = read_all(f, text);
  std::fclose(f);
  if (!read_ok) return refuse("cannot read " + std::string(path));
  return guarded([&] {
    vx::tool::FileRequest req;
    req.name = path;
    req.text = text;
    req.line = line;
    req.tokens = tokens;
    req.scope_crate = krate;
    req.test_attr = test_attr;
    std::string out, why;
    std::vector<vx::tool::CompileError> errors;
    if (!vx::tool::expand_source_file(req, &out, &errors, &why)) return refuse(why);
    const bool written = write_out(out);
    report_compile_errors(path, errors);
    return written ? 0 : kFault;
  });
}

// The expansion as printed for MACRO: a public macro's source stands in its
// wrapper's scope line; a registered name and a token dump show the engine's
// own trees.
std::string shown_expansion(const vx::MacroInfo& info, std::string_view named, const char* krate,
                            bool tokens, const vx::TokenBuf& out,
                            const vx::text::SpanTable& spans) {
  if (tokens) return vx::text::dump_tokens(out, spans);
  if (info.attribute || named != info.short_name) return vx::text::print_source(out);
  vx::TokenBuf scoped;
  vx::tool::in_scope(info.id, out, krate, scoped);
  return vx::text::print_source(scoped);
}

}  // namespace

int main(int argc, char** argv) {
  vx::tool::start_tool(&argc, &argv);
  bool tokens = false;
  bool have_args = false;
  std::string args_text;
  const char* macro = nullptr;
  const char* file = nullptr;
  const char* source_file = nullptr;
  const char* line_text = nullptr;
  const char* krate = nullptr;
  const char* test_attr = nullptr;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--tokens") {
      tokens = true;
    } else if (a == "--file" || a == "--line" || a == "--crate" || a == "--test-attr") {
      if (i + 1 >= argc) return usage((std::string(a) + " needs a value").c_str());
      const char* value = argv[++i];
      if (a == "--file") source_file = value;
      else if (a == "--line") line_text = value;
      else if (a == "--crate") krate = value;
      else test_attr = value;
    } else if (a.substr(0, 7) == "--file=") {
      source_file = argv[i] + 7;
    } else if (a.substr(0, 7) == "--line=") {
      line_text = argv[i] + 7;
    } else if (a.substr(0, 8) == "--crate=") {
      krate = argv[i] + 8;
    } else if (a.substr(0, 12) == "--test-attr=") {
      test_attr = argv[i] + 12;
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
  if (krate && !vx::tool::is_crate_name(krate))
    return usage("--crate needs a crate name, such as vexil");
  if (krate && tokens) return usage("--crate is for printed source, not --tokens");
  if (!krate) krate = "vexil";
  if (test_attr && !vx::tool::is_test_attr_path(test_attr))
    return usage("--test-attr needs an attribute's path, such as my_tasks_test::test");
  if (source_file) {
    if (macro) return usage("--file takes no MACRO or FILE");
    if (have_args) return usage("--args is only for the test attribute named on the command line");
    uint32_t line = 0;
    if (line_text && !parse_line(line_text, &line))
      return usage("--line needs a line number, 1 or more");
    std::string_view attr = test_attr ? test_attr : vx::tool::kDefaultTestAttr;
    if (attr.substr(0, 2) == "::") attr.remove_prefix(2);
    return expand_file(source_file, line, tokens, krate, attr);
  }
  if (test_attr) return usage("--test-attr is only for --file");
  if (line_text) return usage("--line is only for --file");
  if (!macro) return usage("no macro named");
  const vx::MacroInfo* info = vx::find_macro(macro);
  if (!info) return usage(("unknown macro `" + std::string(macro) + "`").c_str());
  if (have_args && !info->attribute) return usage("--args is only for the test attribute");

  std::string text;
  const bool from_stdin = !file || std::strcmp(file, "-") == 0;
  std::FILE* f = from_stdin ? stdin : vx::tool::open_file(file, "rb");
  if (!f) return refuse("cannot open " + std::string(file) + ": " + std::strerror(errno));
  const bool read_ok = read_all(f, text);
  if (!from_stdin) std::fclose(f);
  if (!read_ok) return refuse("cannot read " + std::string(from_stdin ? "standard input" : file));

  return guarded([&] {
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
    if (info->attribute)
      vx::expand(info->id, args, input, out);
    else
      vx::expand(info->id, input, args, out);
    if (!out.fault.empty()) {
      std::fprintf(stderr, "vexil-expand: internal fault: %s\n", out.fault.c_str());
      return kFault;
    }
    return write_out(shown_expansion(*info, macro, krate, tokens, out, spans)) ? 0 : kFault;
  });
}
