// vexil-corpus: runs the parser over a folder of real Rust code.
//
//   vexil-corpus [--exceptions FILE] [--sample DIR] [--per-kind N] [--quiet] ROOT
//
// Every `.rs` file under ROOT is lexed and parsed as a whole file; then every
// function item, block and `match` block's arms that it read is read again,
// alone, by its own rule. All of that runs twice: once with the edition
// that the Cargo.toml of the crate folder directly under ROOT names, once
// edition-blind, as the proc macro parses. Files listed in the exceptions file
// (a path relative to ROOT, then the reason) may fail; any other failure
// makes the exit status 1. With --sample, a deterministic sample of the
// expressions, patterns, types, statements and items read is written to DIR
// as `macro_rules!` checks for rustc (see tools/vexil-corpus/cross_check.sh).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "syntax/observer.h"
#include "syntax/syntax.h"
#include "text_host.h"
#include "tool_io.h"

namespace fs = std::filesystem;
using namespace vx;

namespace {

struct Options {
  std::string root;
  std::string exceptions;
  std::string sample_dir;
  uint32_t per_kind = 1500;
  bool quiet = false;
};

Edition crate_edition(const fs::path& crate_dir) {
  std::ifstream in(crate_dir / "Cargo.toml");
  std::string line;
  while (std::getline(in, line)) {
    auto pos = line.find("edition");
    if (pos != 0) continue;
    if (line.find("2024") != std::string::npos) return Edition::E2024;
    if (line.find("2021") != std::string::npos) return Edition::E2021;
    if (line.find("2018") != std::string::npos) return Edition::E2018;
  }
  return Edition::E2015;
}

bool read_file(const fs::path& p, std::string& out) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return true;
}

void line_col(std::string_view text, uint32_t offset, uint32_t* line, uint32_t* col) {
  *line = 1;
  *col = 1;
  for (uint32_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++*line;
      *col = 1;
    } else {
      ++*col;
    }
  }
}

// A slice of source text kept for the rustc cross-check.
struct Sample {
  std::string where;
  std::string text;
  Edition edition = Edition::E2021;
  bool item = false;  // a statement that is an item keeps its `;`
};

constexpr size_t kRules = static_cast<size_t>(Rule::File) + 1;

// The `macro_rules!` fragment that must match a sample of the rule; null for
// the rules not sampled.
const char* fragment_of(Rule rule) {
  switch (rule) {
    case Rule::Expr: return "expr";
    case Rule::Pat: return "pat";
    case Rule::Type: return "ty";
    case Rule::Stmt: return "stmt";
    case Rule::Item: return "item";
    default: return nullptr;
  }
}

// The rules whose nodes are read again alone, with the name of the pass.
const char* second_pass_of(Rule rule) {
  switch (rule) {
    case Rule::FnItem: return "fn item";
    case Rule::Block: return "block";
    case Rule::MatchArms: return "match arms";
    default: return nullptr;
  }
}

struct Sampler {
  uint32_t per_kind = 0;
  uint64_t seen[kRules] = {};
  uint64_t rng = 0x9e3779b97f4a7c15ull;
  std::vector<Sample> kept[kRules];

  uint64_t next() {
    rng ^= rng << 13;
    rng ^= rng >> 7;
    rng ^= rng << 17;
    return rng;
  }
  // Reservoir sampling: every node has the same chance, and the same corpus
  // always gives the same sample. Returns the slot to fill, or null.
  Sample* slot(Rule rule) {
    const auto kind = static_cast<size_t>(rule);
    uint64_t n = ++seen[kind];
    auto& v = kept[kind];
    if (v.size() < per_kind) return &v.emplace_back();
    uint64_t j = next() % n;
    return j < per_kind ? &v[j] : nullptr;
  }
};

// Collects what the whole-file parse read, for the second passes.
struct Collector final : SyntaxObserver {
  struct Seen {
    Rule rule;
    Range range;
    Scope scope;
  };
  std::vector<Seen> nodes;
  void node(Rule rule, Range r, const Scope& scope) override {
    nodes.push_back(Seen{rule, r, scope});
  }
};

struct Totals {
  uint64_t files = 0, lines = 0, bytes = 0, failures = 0, excepted = 0;
  uint64_t second_pass_failures = 0;
  uint64_t read_again[kRules] = {};  // by the rule of the second pass
};

// The two ways every file is parsed.
enum Mode { kWithEdition, kBlind, kModes };
const char* const kModeNames[kModes] = {"with its edition", "edition-blind"};

struct Runner {
  Options opt;
  std::map<std::string, std::string> exceptions;
  std::map<std::string, bool> exception_hit;
  Sampler sampler;
  Totals totals[kModes];
  double seconds[kModes] = {};

  void report(const std::string& rel, std::string_view text, uint32_t offset,
              const std::string& message, const char* pass, Mode mode) {
    uint32_t line, col;
    line_col(text, offset, &line, &col);
    bool excepted = exceptions.count(rel) != 0;
    if (excepted) {
      exception_hit[rel] = true;
      ++totals[mode].excepted;
    } else {
      ++totals[mode].failures;
    }
    if (!opt.quiet || !excepted)
      std::printf("%s%s:%u:%u: %s (%s): %s\n", excepted ? "(listed) " : "", rel.c_str(), line,
                  col, pass, kModeNames[mode], message.c_str());
  }

  void report(const std::string& rel, std::string_view text, const text::SpanTable& spans,
              const ParseError& err, const char* pass, Mode mode) {
    uint32_t off = 0;
    if (err.start < spans.spans.size()) off = spans.spans[err.start].start;
    report(rel, text, off, err.text.empty() ? "?" : err.text, pass, mode);
  }

  void sample(Rule rule, const std::string& rel, std::string_view text, const TokenBuf& buf,
              const text::SpanTable& spans, Range r, Edition edition, bool item = false) {
    if (opt.sample_dir.empty() || r.empty()) return;
    uint32_t start = spans.spans[buf[r.begin].span].start;
    uint32_t end = spans.spans[buf[buf.last_tree(r)].span].end;
    if (end <= start || end > text.size()) return;
    Sample* s = sampler.slot(rule);
    if (!s) return;
    uint32_t line, col;
    line_col(text, start, &line, &col);
    s->where = rel + ":" + std::to_string(line) + ":" + std::to_string(col);
    s->text.assign(text.substr(start, end - start));
    s->edition = edition;
    s->item = item;
  }

  void run_file(const fs::path& path, const std::string& rel, Edition edition) {
    std::string text;
    if (!read_file(path, text)) return;
    const auto lines = static_cast<uint64_t>(std::count(text.begin(), text.end(), '\n'));
    for (Totals& t : totals) {
      ++t.files;
      t.bytes += text.size();
      t.lines += lines;
    }

    auto t0 = std::chrono::steady_clock::now();
    TokenBuf buf;
    text::SpanTable spans;
    text::LexError lerr;
    bool lexed = text::lex(text, 0, 0, buf, spans, &lerr);
    double lex_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    for (int m = 0; m < kModes; ++m) {
      Mode mode = static_cast<Mode>(m);
      seconds[mode] += lex_seconds;
      if (!lexed) {
        report(rel, text, lerr.offset, "does not lex: " + lerr.message, "lex", mode);
        continue;
      }
      auto t1 = std::chrono::steady_clock::now();
      parse_file_as(rel, text, buf, spans, mode == kBlind ? Edition::Unknown : edition, mode);
      seconds[mode] += std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
    }
  }

  // The whole file, then the second passes over what it read. Only the parse
  // with the file's own edition is sampled: rustc checks samples with it.
  void parse_file_as(const std::string& rel, std::string_view text, const TokenBuf& buf,
                     const text::SpanTable& spans, Edition edition, Mode mode) {
    Totals& totals = this->totals[mode];
    bool sampling = mode == kWithEdition;
    Collector seen;
    Parser p(buf, edition);
    p.observer = &seen;
    if (!parse_whole(p, top_cursor(p), Rule::File)) {
      report(rel, text, spans, p.error, "file", mode);
      return;
    }
    // Second passes, each on its own parser so that one fault does not hide another.
    bool second_failed = false;
    Range last_item{kNoToken, kNoToken};
    for (const Collector::Seen& n : seen.nodes) {
      if (const char* pass = second_pass_of(n.rule)) {
        ++totals.read_again[static_cast<size_t>(n.rule)];
        Parser q(buf, edition);
        if (!parse_whole(q, cursor_over(q, n.range, n.scope), n.rule) && !second_failed) {
          second_failed = true;
          ++totals.second_pass_failures;
          report(rel, text, spans, q.error, pass, mode);
        }
      }
      if (!sampling || !fragment_of(n.rule)) continue;
      // An item statement reports its item first, over the same range.
      const bool item_stmt = n.rule == Rule::Stmt && last_item.begin == n.range.begin &&
                             last_item.end == n.range.end;
      if (n.rule == Rule::Item) last_item = n.range;
      sample(n.rule, rel, text, buf, spans, n.range, edition, item_stmt);
    }
  }

  void load_exceptions() {
    if (opt.exceptions.empty()) return;
    std::ifstream in(fs::u8path(opt.exceptions));
    std::string line;
    while (std::getline(in, line)) {
      // A checkout with Windows line ends must match the same paths.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty() || line[0] == '#') continue;
      auto sp = line.find_first_of(" \t");
      std::string path = line.substr(0, sp);
      exceptions[path] = sp == std::string::npos ? "" : line.substr(sp + 1);
    }
  }

  // One file per kind and edition, each checked by rustc with that edition.
  void write_samples() {
    const fs::path dir = fs::u8path(opt.sample_dir);
    fs::create_directories(dir);
    const char* const kEditions[] = {"2015", "2018", "2021", "2024"};
    for (size_t k = 0; k < kRules; ++k) {
      const auto rule = static_cast<Rule>(k);
      const char* fragment = fragment_of(rule);
      if (!fragment) continue;
      for (int e = 0; e < 4; ++e) {
        std::string body;
        for (const Sample& s : sampler.kept[k]) {
          if (static_cast<int>(s.edition) != e) continue;
          std::string slice = s.text;
          // A statement fragment takes no trailing `;` unless it is an item's.
          if (rule == Rule::Stmt && !slice.empty() && slice.back() == ';' && !s.item)
            slice.pop_back();
          body += "// " + s.where + "\ncheck!{ " + slice + " }\n";
        }
        if (body.empty()) continue;
        std::ofstream out(dir / (std::string(fragment) + "." + kEditions[e] + ".rs"),
                          std::ios::binary);
        // Before 2021 a `pat` fragment takes no top-level `|`, so alternatives
        // are matched one by one there.
        std::string matcher = rule == Rule::Pat && e < 2 ? "$(|)? $($x:pat)|+"
                                                         : std::string("$x:") + fragment;
        out << "// Each invocation must match exactly `" << matcher << "`.\n"
            << "#![allow(unused_macros)]\nmacro_rules! check { (" << matcher << ") => {}; }\n"
            << body;
      }
    }
  }
};

int usage() {
  std::fputs(
      "usage: vexil-corpus [--exceptions FILE] [--sample DIR] [--per-kind N] [--quiet] ROOT\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  vx::tool::start_tool(&argc, &argv);
  Runner r;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--exceptions" && i + 1 < argc) r.opt.exceptions = argv[++i];
    else if (a == "--sample" && i + 1 < argc) r.opt.sample_dir = argv[++i];
    else if (a == "--per-kind" && i + 1 < argc) r.opt.per_kind = static_cast<uint32_t>(std::stoul(argv[++i]));
    else if (a == "--quiet") r.opt.quiet = true;
    else if (!a.empty() && a[0] != '-' && r.opt.root.empty()) r.opt.root = std::string(a);
    else return usage();
  }
  const fs::path root = fs::u8path(r.opt.root);
  if (r.opt.root.empty() || !fs::is_directory(root)) return usage();
  r.sampler.per_kind = r.opt.per_kind;
  r.load_exceptions();

  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file() && e.path().extension() == ".rs") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  std::map<std::string, Edition> editions;
  for (const fs::path& f : files) {
    // Printed and matched with `/` and in UTF-8 on every platform.
    fs::path rel = fs::relative(f, root);
    std::string crate = rel.begin()->generic_u8string();
    auto it = editions.find(crate);
    if (it == editions.end()) it = editions.emplace(crate, crate_edition(root / *rel.begin())).first;
    r.run_file(f, rel.generic_u8string(), it->second);
  }
  for (const auto& [path, reason] : r.exceptions)
    if (!r.exception_hit.count(path))
      std::printf("listed but parses now (remove it from the list): %s\n", path.c_str());
  if (!r.opt.sample_dir.empty()) r.write_samples();

  uint64_t failures = 0;
  for (int m = 0; m < kModes; ++m) {
    const Totals& t = r.totals[m];
    double mb = static_cast<double>(t.bytes) / 1e6;
    std::printf(
        "%s: files %llu, lines %llu, bytes %llu, failures %llu (listed %llu), fn items %llu,"
        " blocks %llu, matches %llu, %.1f MB/s\n",
        kModeNames[m], static_cast<unsigned long long>(t.files),
        static_cast<unsigned long long>(t.lines), static_cast<unsigned long long>(t.bytes),
        static_cast<unsigned long long>(t.failures), static_cast<unsigned long long>(t.excepted),
        static_cast<unsigned long long>(t.read_again[static_cast<size_t>(Rule::FnItem)]),
        static_cast<unsigned long long>(t.read_again[static_cast<size_t>(Rule::Block)]),
        static_cast<unsigned long long>(t.read_again[static_cast<size_t>(Rule::MatchArms)]),
        r.seconds[m] > 0 ? mb / r.seconds[m] : 0.0);
    failures += t.failures;
  }
  return failures == 0 ? 0 : 1;
}
