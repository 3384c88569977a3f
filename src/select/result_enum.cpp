#include "select/select.h"

namespace vx {

void declare_result_enum(Builder& b, StringView name, SpanId name_span, uint32_t count,
                         bool with_complete, SpanId span, Vec<IndexedName>* names) {
  names->clear();
  names->reserve(count);
  for (uint32_t i = 0; i < count; ++i) names->emplace_back("_", i);

  tpl(b, "enum $enum", {Arg::ident("enum", name, name_span)});
  // One type parameter per arm, so no output type is ever named; an enum
  // without parameters prints no `< >` at all.
  if (count != 0) {
    tpl(b, "<");
    for (const IndexedName& n : *names) tpl(b, "$v,", {Arg::ident("v", n.view(), span)});
    tpl(b, ">");
  }
  tpl(b, "{");
  for (const IndexedName& n : *names) tpl(b, "$v($v),", {Arg::ident("v", n.view(), span)});
  if (with_complete) tpl(b, "Complete");
  tpl(b, "}");
}

}  // namespace vx
