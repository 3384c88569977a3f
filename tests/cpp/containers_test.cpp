// The engine's own containers against the standard ones, operation by
// operation: growth, self-aliasing appends and records copied as bytes are
// where such code goes wrong, and the sanitizer build watches every step.
#include "tokens/containers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace {

// Hosts mix the engine's types with the standard ones in one translation
// unit, and pass them across the C entry: they must be the very same types.
static_assert(std::is_same<vx::size_t, std::size_t>::value, "size_t");
static_assert(std::is_same<vx::uint8_t, std::uint8_t>::value, "uint8_t");
static_assert(std::is_same<vx::uint16_t, std::uint16_t>::value, "uint16_t");
static_assert(std::is_same<vx::uint32_t, std::uint32_t>::value, "uint32_t");
static_assert(std::is_same<vx::uint64_t, std::uint64_t>::value, "uint64_t");
static_assert(std::is_same<vx::int32_t, std::int32_t>::value, "int32_t");
static_assert(std::is_same<vx::int64_t, std::int64_t>::value, "int64_t");

// A small deterministic generator, so a failure replays.
struct Lcg {
  uint64_t s;
  uint32_t next(uint32_t n) {
    s = s * 6364136223846793005u + 1442695040888963407u;
    return static_cast<uint32_t>(s >> 33) % n;
  }
};

TEST(Containers, StringFollowsStdStringThroughRandomEdits) {
  Lcg r{7};
  vx::String s;
  std::string want;
  for (int step = 0; step < 4000; ++step) {
    const size_t n = want.size();
    switch (r.next(6)) {
      case 0:
        s.push_back(static_cast<char>('a' + r.next(26)));
        want.push_back(s.back());
        break;
      case 1: {  // a piece of itself, which may move while it is appended
        const size_t at = n ? r.next(static_cast<uint32_t>(n)) : 0;
        const size_t len = n - at ? r.next(static_cast<uint32_t>(n - at)) + 1 : 0;
        s.append(s.data() + at, len);
        want.append(want, at, len);
        break;
      }
      case 2:
        s += "xyz";
        want += "xyz";
        break;
      case 3: {
        const size_t to = r.next(static_cast<uint32_t>(n + 8));
        s.resize(to, '-');
        want.resize(to, '-');
        break;
      }
      case 4:
        if (r.next(8) == 0) {
          s.clear();
          want.clear();
        }
        break;
      case 5:
        s = vx::String(s);
        want = std::string(want);
        break;
    }
    ASSERT_EQ(std::string_view(s), want) << "step " << step;
    ASSERT_EQ(s.c_str()[s.size()], '\0') << "step " << step;
  }
}

// A record wider than a word, so that a copy that drops bytes shows.
struct Rec {
  uint32_t id;
  char tag[12];
  bool operator==(const Rec& o) const {
    return id == o.id && std::string_view(tag, sizeof tag) == std::string_view(o.tag, sizeof o.tag);
  }
};

Rec rec(uint32_t id) {
  Rec r{id, {}};
  std::snprintf(r.tag, sizeof r.tag, "r%u", id);
  return r;
}

TEST(Containers, VecFollowsStdVectorThroughRandomEdits) {
  Lcg r{11};
  vx::Vec<Rec> v;
  std::vector<Rec> want;
  for (uint32_t step = 0; step < 3000; ++step) {
    const size_t n = want.size();
    switch (r.next(8)) {
      case 0:  // an element of itself, which may move while it is copied in
        if (n) {
          const size_t i = r.next(static_cast<uint32_t>(n));
          v.push_back(v[i]);
          want.push_back(want[i]);
        }
        break;
      case 1:
        v.emplace_back(rec(step));
        want.push_back(rec(step));
        break;
      case 2:
        if (n) {
          v.pop_back();
          want.pop_back();
        }
        break;
      case 3: {  // new elements are zero
        const size_t to = r.next(static_cast<uint32_t>(n + 4));
        v.resize(to);
        want.resize(to, Rec{0, {}});
        break;
      }
      case 4: {
        vx::Vec<Rec> copy = v;
        v = static_cast<vx::Vec<Rec>&&>(copy);
        break;
      }
      case 5: {
        const Rec more[] = {rec(step), rec(step + 1)};
        v.append(more, more + 2);
        want.insert(want.end(), more, more + 2);
        break;
      }
      case 6:
        v.reserve(n + r.next(40));
        break;
      case 7:  // a piece of itself, which may move while it is appended
        if (n) {
          const size_t at = r.next(static_cast<uint32_t>(n));
          const size_t len = r.next(static_cast<uint32_t>(n - at)) + 1;
          v.append(v.begin() + at, v.begin() + at + len);
          const std::vector<Rec> piece(want.begin() + at, want.begin() + at + len);
          want.insert(want.end(), piece.begin(), piece.end());
        }
        break;
    }
    ASSERT_EQ(v.size(), want.size()) << "step " << step;
    ASSERT_GE(v.capacity(), v.size()) << "step " << step;
    for (size_t i = 0; i < want.size(); ++i) ASSERT_TRUE(v[i] == want[i]) << "step " << step;
  }
}

TEST(Containers, TextConvertsAndComparesWithTheStandardTypes) {
  const std::string host = "join_internal";
  const vx::StringView view = host;
  const vx::String owned = view.substr(0, 4);
  EXPECT_EQ(owned, "join");
  EXPECT_EQ(std::string(owned) + "!", "join!");
  EXPECT_EQ("error: " + owned, std::string("error: join"));
  EXPECT_TRUE(view == std::string_view("join_internal"));
  EXPECT_FALSE(owned != std::string("join"));
  // Out-of-range pieces are empty rather than out of bounds.
  EXPECT_TRUE(view.substr(host.size() + 5).empty());
  EXPECT_EQ(view.substr(5, 1000), "internal");
  EXPECT_EQ(view.find('_'), 4u);
  EXPECT_EQ(view.find('#'), vx::StringView::npos);
  EXPECT_EQ(view.find("internal"), 5u);
  EXPECT_EQ(view.find("internals"), vx::StringView::npos);
  EXPECT_EQ(owned.find(""), 0u);
  EXPECT_TRUE(vx::String().empty());
  EXPECT_EQ(vx::String().c_str()[0], '\0');
}

// The engine reports running out of memory through the host's hook; a
// request past the address space takes that path in every build, where a
// real failure of malloc is the sanitizer's to report.
TEST(ContainersDeathTest, AnImpossibleAllocationEndsWithTheHostsMessage) {
  EXPECT_DEATH(
      {
        vx::Vec<uint64_t> v;
        v.reserve(static_cast<size_t>(-1) / 4);
      },
      "vexil: out of memory");
}

}  // namespace
