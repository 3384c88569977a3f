// The proc-macro crate's doc page tells a task-library author every name the
// expansions use; these tests hold the page against what the expansions
// actually name, and the README's copy of it against the page.
#include <cstddef>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "test_util.h"

namespace {

std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << "cannot read " << path << " (the tests run from the source root)";
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// The crate docs of host/rustc/lib.rs, without their `//!` markers.
std::vector<std::string> doc_page() {
  std::vector<std::string> page;
  for (const std::string& l : lines_of(read_file("host/rustc/lib.rs"))) {
    if (l.rfind("//!", 0) != 0) break;
    page.push_back(l.size() > 3 ? l.substr(4) : "");
  }
  return page;
}

// Every `code span` outside fenced blocks.
std::vector<std::string> code_spans(const std::vector<std::string>& lines) {
  std::string text;
  bool fenced = false;
  for (const std::string& l : lines) {
    if (l.rfind("```", 0) == 0) {
      fenced = !fenced;
      continue;
    }
    if (!fenced) text += l + "\n";
  }
  std::vector<std::string> spans;
  for (size_t open = text.find('`'); open != std::string::npos;) {
    const size_t close = text.find('`', open + 1);
    if (close == std::string::npos) break;
    std::string span = text.substr(open + 1, close - open - 1);
    for (char& c : span) c = c == '\n' ? ' ' : c;
    spans.push_back(span);
    open = text.find('`', close + 1);
  }
  return spans;
}

bool ident_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// A code span that is `name`, or starts with it and goes on with something
// that cannot continue it (`task::Context<'_>`, `future::maybe_done(f)`).
bool listed(const std::vector<std::string>& spans, const std::string& name) {
  for (const std::string& s : spans) {
    if (s.rfind(name, 0) != 0) continue;
    if (s.size() == name.size()) return true;
    const char next = s[name.size()];
    if (!ident_char(next) && next != ':' && next != '!') return true;
  }
  return false;
}

// The std prelude's names and macros that a template could use unqualified.
const std::set<std::string> kPrelude = {
    "Option", "Some", "None", "Result", "Ok", "Err", "FnMut", "Fn", "FnOnce", "Debug",
    "Clone", "Copy", "Default", "Send", "Sync", "Sized", "Unpin", "Drop", "Box", "Vec",
    "String", "Iterator", "IntoIterator", "Extend", "From", "Into", "AsRef", "AsMut",
    "ToOwned", "ToString", "PartialEq", "Eq", "PartialOrd", "Ord", "Hash", "drop",
    "panic", "compile_error", "unreachable", "assert", "assert_eq", "format", "vec",
    "todo", "matches", "write", "unimplemented",
};

struct Names {
  std::set<std::string> crate_paths;  // after `__vexil_crate::`
  std::set<std::string> absolute;     // `::a::b`, `::a::b!` for a macro
  std::set<std::string> prelude;      // `Option`, `panic!`
  std::set<std::string> methods;      // `.unwrap()`
};

bool is_punct(const vx::TokenBuf& b, uint32_t i, char c) {
  return i < b.size() && b[i].kind == vx::TokKind::Punct && b[i].ch == c;
}

// `::` at sibling i: a Joint `:` followed by a `:`.
bool is_path_sep(const vx::TokenBuf& b, uint32_t i, uint32_t end) {
  return i + 1 < end && is_punct(b, i, ':') && b[i].spacing == vx::Spacing::Joint &&
         is_punct(b, i + 1, ':');
}

// The segments `seg (:: seg)*` from sibling i; `i` ends past them.
std::string path_from(const vx::TokenBuf& b, uint32_t& i, uint32_t end) {
  std::string path(b.str(i));
  ++i;
  while (is_path_sep(b, i, end) && i + 2 < end && b[i + 2].kind == vx::TokKind::Ident) {
    path += "::";
    path += b.str(i + 2);
    i += 3;
  }
  if (i < end && is_punct(b, i, '!')) path += "!";
  return path;
}

void collect(const vx::TokenBuf& b, uint32_t begin, uint32_t end, Names& n) {
  uint32_t prev = end;  // the previous sibling, `end` for none
  for (uint32_t i = begin; i < end;) {
    const vx::Token& t = b[i];
    const uint32_t at = i;
    if (t.kind == vx::TokKind::Group) {
      collect(b, i + 1, i + t.skip, n);
      i += t.skip;
    } else if (is_path_sep(b, i, end) && i + 2 < end && b[i + 2].kind == vx::TokKind::Ident &&
               (prev == end || (b[prev].kind != vx::TokKind::Ident && !is_punct(b, prev, '>')))) {
      i += 2;
      n.absolute.insert("::" + path_from(b, i, end));
    } else if (b.is_ident(i, "__vexil_crate") && is_path_sep(b, i + 1, end)) {
      i += 3;
      n.crate_paths.insert(path_from(b, i, end));
    } else if (t.kind == vx::TokKind::Ident && prev != end && is_punct(b, prev, '.') &&
               i + 1 < end && b[i + 1].kind == vx::TokKind::Group) {
      n.methods.insert("." + std::string(b.str(i)) + "()");
      ++i;
    } else if (t.kind == vx::TokKind::Ident && kPrelude.count(std::string(b.str(i))) &&
               !(prev != end && (is_punct(b, prev, ':') || is_punct(b, prev, '.')))) {
      n.prelude.insert(std::string(b.str(i)) + (is_punct(b, i + 1, '!') ? "!" : ""));
      ++i;
    } else {
      ++i;
    }
    prev = at;
  }
}

// Invocations that take every branch of every template, errors included.
// Their own code uses none of the names collected, so all come from templates.
struct Invocation {
  const char* macro;
  const char* input;
  const char* args;
};
const Invocation kInvocations[] = {
    {"join", "a, b", ""},
    {"join", "", ""},
    {"join", "a b", ""},
    {"try_join", "a, b", ""},
    {"try_join", "", ""},
    {"select", "x = f => x, y = g(1) => y, complete => 0", ""},
    {"select", "x = f => x", ""},
    {"select", "x = &mut f => x, default => 1", ""},
    {"select", "", ""},
    {"select_biased", "x = f => x, y = g => y, complete => 0, default => 1", ""},
    {"select", "x = => x", ""},
    {"stream_select", "a, b, c", ""},
    {"stream_select", "a", ""},
    {"stream_select", "a b", ""},
    {"test", "async fn t() { run(); }", ""},
    {"test", "async fn t() {}", ""},
    {"test", "fn t() {}", ""},
    {"test", "async fn t() {}", "x"},
};

Names expansion_names() {
  Names n;
  for (const Invocation& inv : kInvocations) {
    const vxt::Expansion e = vxt::expand_text(inv.macro, inv.input, inv.args);
    collect(e.out, 0, e.out.size(), n);
  }
  return n;
}

// The first cell of each row of the page's tables that names a path under
// `__vexil_crate` (`future::maybe_done(f)` gives `future::maybe_done`).
std::set<std::string> table_paths() {
  std::set<std::string> paths;
  for (const std::string& l : doc_page()) {
    if (l.rfind("| `", 0) != 0) continue;
    std::string path = l.substr(3, l.find('`', 3) - 3);
    path = path.substr(0, path.find_first_of("(<"));
    if (path.empty() || path[0] == '.' || path.find("_internal") != std::string::npos) continue;
    paths.insert(path);
  }
  return paths;
}

// Each path under `__vexil_crate` has its row, with its signature, and each
// row is a path some expansion still uses: a stale row asks authors for too
// much.
TEST(TaskLibraryNames, EveryPathUnderTheRootHasItsRow) {
  const Names n = expansion_names();
  const std::set<std::string> rows = table_paths();
  ASSERT_FALSE(n.crate_paths.empty());
  for (const std::string& path : n.crate_paths) {
    EXPECT_TRUE(rows.count(path)) << "an expansion names `__vexil_crate::" << path
                                  << "`, which has no row on the doc page (host/rustc/lib.rs)";
  }
  for (const std::string& path : rows) {
    EXPECT_TRUE(n.crate_paths.count(path)) << "the doc page has a row for `" << path
                                           << "`, which no expansion names";
  }
}

// The absolute paths, the prelude's names and the methods are on the page.
TEST(TaskLibraryNames, EveryOtherNameIsOnTheDocPage) {
  const std::vector<std::string> spans = code_spans(doc_page());
  const Names n = expansion_names();
  ASSERT_FALSE(n.absolute.empty());
  const std::set<std::string>* kinds[] = {&n.absolute, &n.prelude, &n.methods};
  for (const std::set<std::string>* names : kinds) {
    for (const std::string& name : *names) {
      EXPECT_TRUE(listed(spans, name)) << "an expansion names `" << name
                                       << "`, which the doc page (host/rustc/lib.rs) does not list";
    }
  }
}

// The README's section for task-library authors is the doc page's text, one
// heading level deeper.
TEST(TaskLibraryNames, ReadmeSectionIsTheDocPage) {
  const std::vector<std::string> readme = lines_of(read_file("README.md"));
  const std::string title = "## For task-library authors";
  std::vector<std::string> section;
  bool in = false;
  for (const std::string& l : readme) {
    if (l == title) in = true;
    else if (in && l.rfind("## ", 0) == 0) break;
    if (in) section.push_back(l);
  }
  while (!section.empty() && section.back().empty()) section.pop_back();
  ASSERT_FALSE(section.empty()) << "README.md has no section `" << title << "`";

  std::vector<std::string> page;
  bool fenced = false;
  for (const std::string& l : doc_page()) {
    if (l.rfind("```", 0) == 0) fenced = !fenced;
    if (page.empty() && l != title.substr(1)) continue;
    page.push_back(!fenced && l.rfind("#", 0) == 0 ? "#" + l : l);
  }
  ASSERT_EQ(section.size(), page.size());
  for (size_t i = 0; i < section.size(); ++i) {
    EXPECT_EQ(section[i], page[i]) << "line " << i + 1 << " of the section";
  }
}

}  // namespace
