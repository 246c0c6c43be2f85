// The catalog's decoder, shared by the whole-document decoder and the index: reads the document,
// or one row of it, into the records. Each read function receives the first token of its value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "base/json_reader.h"
#include "catalog/records.h"

namespace dv {

class CatalogDecoder {
 public:
  using Unescaped = std::vector<std::unique_ptr<char[]>>;

  // Texts written with escapes are copied into `unescaped`; the records refer to `bytes` and
  // to those copies.
  CatalogDecoder(std::string_view bytes, Unescaped& unescaped);

  // The whole document into `c`, with its own storage; `rowStarts`, when given, receives where
  // each row of the operations list in force begins.
  static bool decode(std::string_view bytes, Catalog& c, std::vector<std::size_t>* rowStarts);
  // The bytes as one row.
  bool row(Operation& op);

 private:
  using Token = JsonReader::Token;

  bool document(Catalog& c);
  bool operation(Token t, Operation& op);
  bool parameter(Token t, Parameter& p);
  template <typename F>
  bool object(Token t, F&& member);
  bool operations(Token t, std::vector<Operation>& out);
  bool parameters(Token t, std::vector<Parameter>& out);
  bool text(Token t, std::string_view& out);
  bool boolean(Token t, bool& out);
  bool integer(Token t, std::int64_t& out);
  bool skip(Token t);

  JsonReader reader_;
  Unescaped& unescaped_;
  std::vector<std::size_t>* rowStarts_ = nullptr;
  std::vector<std::vector<Parameter>> scratch_;  // per nesting level of parameter lists
  std::size_t depth_ = 0;
};

}  // namespace dv
