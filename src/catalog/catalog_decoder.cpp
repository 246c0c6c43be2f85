/*
 * Turns the JSON tokens of a catalog document, or of a single row, into records by recursive
 * descent. decode and row are the ways in; below them, object walks the members and hands each
 * value's first token to the reader for its field, and a false from any of them ends the decode.
 * Null is accepted everywhere a field is read and keeps the field's present value. Records hold
 * views into the input or into the caller's list of unescaped copies, so both must live as long as
 * the records.
 */
#include "catalog/catalog_decoder.h"

#include <cstring>

#include "base/failure.h"
#include "base/json.h"
#include "catalog/catalog_testing.h"

namespace dv {

namespace {

using Token = JsonReader::Token;

// `name` is a field's key in lower case; the document's own spelling is tried first.
inline bool keyIs(std::string_view key, std::string_view name) {
  if (key.size() != name.size()) return false;
  if (key == name) return true;
  for (std::size_t i = 0; i < key.size(); ++i) {
    char c = key[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != name[i]) return false;
  }
  return true;
}

}  // namespace

// `unescaped` is held by reference and only appended to, so it must outlive the decoder as well as
// the records.
CatalogDecoder::CatalogDecoder(std::string_view bytes, Unescaped& unescaped)
    : reader_(bytes), unescaped_(unescaped) {}

// An object whose members go to `member(key, first token of the value)`; null leaves the
// target as it is.
template <typename F>
bool CatalogDecoder::object(Token t, F&& member) {
  if (t == Token::Null) return true;
  if (t != Token::BeginObject) return false;
  for (;;) {
    t = reader_.next();
    if (t == Token::EndObject) return true;
    if (t != Token::Key) return false;
    const std::string_view key = reader_.text();
    // The value's first token is read here, so a field reader starts from `t` and calls next()
    // only for what lies inside the value.
    if (!member(key, reader_.next())) return false;
  }
}

bool CatalogDecoder::decode(std::string_view bytes, Catalog& c,
                            std::vector<std::size_t>* rowStarts) {
  // Copies go into the catalog's own list, so they live and move together with the records that
  // view them.
  CatalogDecoder d(bytes, c.unescaped_);
  d.rowStarts_ = rowStarts;
  return d.document(c);
}

bool CatalogDecoder::document(Catalog& c) {
  if (!object(reader_.next(), [&](std::string_view key, Token t) {
        if (keyIs(key, "version")) return integer(t, c.Version);
        if (keyIs(key, "site")) return text(t, c.Site);
        if (keyIs(key, "generated")) return text(t, c.Generated);
        if (keyIs(key, "operations")) return operations(t, c.Operations);
        return skip(t);
      })) {
    return false;
  }
  return reader_.next() == Token::End;
}

// Reads one record and does not look for the end of the input after it. A row of null succeeds and
// leaves `op` unchanged.
bool CatalogDecoder::row(Operation& op) {
  return operation(reader_.next(), op);
}

bool CatalogDecoder::operation(Token t, Operation& op) {
  return object(t, [&](std::string_view key, Token v) {
    if (keyIs(key, "service")) return text(v, op.Service);
    if (keyIs(key, "action")) return text(v, op.Action);
    if (keyIs(key, "title")) return text(v, op.Title);
    if (keyIs(key, "description")) return text(v, op.Description);
    if (keyIs(key, "method")) return text(v, op.Method);
    if (keyIs(key, "path")) return text(v, op.Path);
    if (keyIs(key, "original_path")) return text(v, op.OriginalPath);
    if (keyIs(key, "risk")) return text(v, op.Risk);
    if (keyIs(key, "public")) return boolean(v, op.Public);
    if (keyIs(key, "enabled")) return boolean(v, op.Enabled);
    if (keyIs(key, "reason")) return text(v, op.Reason);
    if (keyIs(key, "params")) return parameters(v, op.Params);
    if (keyIs(key, "response")) return parameters(v, op.Response);
    if (keyIs(key, "schema_mode")) return text(v, op.SchemaMode);
    return skip(v);
  });
}

bool CatalogDecoder::parameter(Token t, Parameter& p) {
  return object(t, [&](std::string_view key, Token v) {
    if (keyIs(key, "name")) return text(v, p.Name);
    if (keyIs(key, "type")) return text(v, p.Type);
    if (keyIs(key, "required")) return boolean(v, p.Required);
    if (keyIs(key, "description")) return text(v, p.Description);
    if (keyIs(key, "children")) return parameters(v, p.Children);
    return skip(v);
  });
}

// A list replaces what the field held before.
bool CatalogDecoder::operations(Token t, std::vector<Operation>& out) {
  if (t == Token::Null) return true;
  if (t != Token::BeginArray) return false;
  out.clear();
  // Cleared together with `out`, so that entry i of both describes the same row. If a list of 3
  // rows is followed by a repeated member with 2, 2 starts remain; without this there would be 5,
  // the first ones pointing into the discarded list.
  if (rowStarts_ != nullptr) rowStarts_->clear();
  for (;;) {
    t = reader_.next();
    if (t == Token::EndArray) return true;
    // Must come before operation(), which moves the reader on past the start of this value.
    if (rowStarts_ != nullptr) rowStarts_->push_back(reader_.valueOffset());
    out.emplace_back();
    if (!operation(t, out.back())) return false;
  }
}

// Parameters are gathered in the scratch list of their nesting level, then moved into a list
// of exactly their number: one allocation per list, and no room left unused.
bool CatalogDecoder::parameters(Token t, std::vector<Parameter>& out) {
  if (t == Token::Null) return true;
  if (t != Token::BeginArray) return false;
  // The level's list keeps its capacity between uses, so later parameter lists at the same depth
  // seldom allocate while gathering.
  const std::size_t level = depth_++;
  if (scratch_.size() <= level) scratch_.resize(level + 1);
  scratch_[level].clear();
  for (;;) {
    t = reader_.next();
    if (t == Token::EndArray) break;
    Parameter p;
    if (!parameter(t, p)) return false;
    scratch_[level].push_back(std::move(p));
  }
  --depth_;
  // Looked up again by index after the loop, because a deeper list may have resized scratch_ and
  // moved this one.
  std::vector<Parameter>& gathered = scratch_[level];
  out.assign(std::make_move_iterator(gathered.begin()), std::make_move_iterator(gathered.end()));
  return true;
}

bool CatalogDecoder::text(Token t, std::string_view& out) {
  if (t == Token::Null) return true;
  if (t != Token::String) return false;
  out = reader_.text();
  // Without escapes the view points straight into the input and nothing is copied.
  if (!reader_.textInInput()) {
    // Written with escapes: keep a copy, the reader reuses its buffer.
    auto copy = std::make_unique_for_overwrite<char[]>(out.size());
    std::memcpy(copy.get(), out.data(), out.size());
    out = std::string_view(copy.get(), out.size());
    unescaped_.push_back(std::move(copy));
  }
  return true;
}

bool CatalogDecoder::boolean(Token t, bool& out) {
  if (t == Token::Null) return true;
  if (t != Token::True && t != Token::False) return false;
  // Reached with True or False alone, so a quoted "true" or a number 1 has already been refused.
  out = t == Token::True;
  return true;
}

bool CatalogDecoder::integer(Token t, std::int64_t& out) {
  if (t == Token::Null) return true;
  if (t != Token::Number) return false;
  const std::optional<std::int64_t> n = decimalInteger(reader_.text());
  if (!n) return false;  // a fraction or an exponent
  out = *n;
  return true;
}

bool CatalogDecoder::skip(Token t) {
  // None of these tokens can begin a value, so the member has no value to skip.
  if (t == Token::Error || t == Token::End || t == Token::EndArray || t == Token::EndObject) {
    return false;
  }
  std::size_t depth = (t == Token::BeginArray || t == Token::BeginObject) ? 1 : 0;
  while (depth > 0) {
    t = reader_.next();
    if (t == Token::BeginArray || t == Token::BeginObject) ++depth;
    // Both kinds of bracket share one count, so the loop ends at the bracket that closes the value
    // it began with, whatever is nested inside.
    if (t == Token::EndArray || t == Token::EndObject) --depth;
    if (t == Token::Error || t == Token::End) return false;
  }
  return true;
}

Catalog decodeCatalog(std::string_view bytes) {
  Catalog c;
  c.Operations.reserve(bytes.size() / 1024);
  // No row starts are wanted here, hence the null pointer. On failure the partly filled catalog is
  // dropped and the caller gets a Failure instead.
  if (!CatalogDecoder::decode(bytes, c, nullptr)) fail("invalid embedded catalog");
  return c;
}

}  // namespace dv
