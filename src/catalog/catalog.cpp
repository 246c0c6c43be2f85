/*
 * Decodes the catalog document, a JSON text built into the program, into records, and writes such
 * records back out as JSON. loadCatalog passes the bytes from embeddedCatalog through
 * decodeCatalog to CatalogDecoder, which pulls tokens from a JsonReader and returns false up the
 * call chain at the first value that does not fit. The decoded texts are views into those bytes or
 * into copies the Catalog owns, so the bytes must outlive the records. A test document, once set,
 * replaces the built-in one for both loading and hashing.
 */
#include "catalog/catalog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/encoding.h"
#include "base/failure.h"
#include "base/json.h"
#include "base/json_reader.h"
#include "base/json_writer.h"
#include "catalog/catalog_testing.h"
#include "sys/crypto.h"

namespace dv {

// Defined in the source that the build generates from catalog/catalog.json.
extern const char kEmbeddedCatalogBytes[];
extern const std::size_t kEmbeddedCatalogSize;
// catalogHash turns this into a std::string without a length, so the array must end with a NUL.
extern const char kEmbeddedCatalogSha256[];

namespace {

// Empty means that the built-in document is used. Only the view is kept, so whoever sets it must
// keep the bytes alive.
std::string_view gTestCatalog;

using Token = JsonReader::Token;

// `name` is a field's key in lower case; the document's own spelling is tried first.
inline bool keyIs(std::string_view key, std::string_view name) {
  if (key.size() != name.size()) return false;
  if (key == name) return true;
  for (std::size_t i = 0; i < key.size(); ++i) {
    char c = key[i];
    // Only ASCII letters of the document's key are folded: "Original_Path" matches
    // "original_path", but a capital in `name` would match nothing except an identical key.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != name[i]) return false;
  }
  return true;
}

}  // namespace

// Reads the document into the records. Each read function receives the first token of its value.
class CatalogDecoder {
 public:
  CatalogDecoder(std::string_view bytes, Catalog& c) : reader_(bytes), catalog_(c) {}

  // A root of null passes and leaves the catalog as it was; an array, a scalar or empty input
  // fails.
  bool document() {
    Catalog& c = catalog_;
    if (!object(reader_.next(), [&](std::string_view key, Token t) {
          if (keyIs(key, "version")) return integer(t, c.Version);
          if (keyIs(key, "site")) return text(t, c.Site);
          if (keyIs(key, "generated")) return text(t, c.Generated);
          if (keyIs(key, "operations")) return operations(t, c.Operations);
          return skip(t);
        })) {
      return false;
    }
    // One value must fill the input: a second value after the closing brace makes the decode fail.
    return reader_.next() == Token::End;
  }

 private:
  // Fields are matched by name, so their order is free, and a missing one keeps the record's
  // default.
  bool operation(Token t, Operation& op) {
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

  bool parameter(Token t, Parameter& p) {
    return object(t, [&](std::string_view key, Token v) {
      if (keyIs(key, "name")) return text(v, p.Name);
      if (keyIs(key, "type")) return text(v, p.Type);
      if (keyIs(key, "required")) return boolean(v, p.Required);
      if (keyIs(key, "description")) return text(v, p.Description);
      if (keyIs(key, "children")) return parameters(v, p.Children);
      return skip(v);
    });
  }

  // An object whose members go to `member(key, first token of the value)`; null leaves the
  // target as it is.
  template <typename F>
  bool object(Token t, F&& member) {
    if (t == Token::Null) return true;
    if (t != Token::BeginObject) return false;
    for (;;) {
      t = reader_.next();
      if (t == Token::EndObject) return true;
      if (t != Token::Key) return false;
      const std::string_view key = reader_.text();
      // `member` must consume the value to its last token, since the loop expects a key or the
      // closing brace next. That is why unknown keys go to skip.
      if (!member(key, reader_.next())) return false;
    }
  }

  // A list replaces what the field held before.
  bool operations(Token t, std::vector<Operation>& out) {
    if (t == Token::Null) return true;
    if (t != Token::BeginArray) return false;
    out.clear();
    for (;;) {
      t = reader_.next();
      if (t == Token::EndArray) return true;
      // Added before the element's token is checked, so a null element still gives a row, with
      // default fields, and row numbers match array positions.
      out.emplace_back();
      if (!operation(t, out.back())) return false;
    }
  }

  // Parameters are gathered in the scratch list of their nesting level, then moved into a list
  // of exactly their number: one allocation per list, and no room left unused.
  bool parameters(Token t, std::vector<Parameter>& out) {
    if (t == Token::Null) return true;
    if (t != Token::BeginArray) return false;
    // An operation's own list uses level 0, its parameters' children level 1, and so on. A false
    // return leaves depth_ raised, but it also ends the whole decode.
    const std::size_t level = depth_++;
    if (scratch_.size() <= level) scratch_.resize(level + 1);
    scratch_[level].clear();
    for (;;) {
      t = reader_.next();
      if (t == Token::EndArray) break;
      // Parsed into a local, since children read inside parameter() may resize scratch_ and move
      // its lists; for the same reason `gathered` is bound only after the loop.
      Parameter p;
      if (!parameter(t, p)) return false;
      scratch_[level].push_back(std::move(p));
    }
    --depth_;
    std::vector<Parameter>& gathered = scratch_[level];
    out.assign(std::make_move_iterator(gathered.begin()), std::make_move_iterator(gathered.end()));
    return true;
  }

  bool text(Token t, std::string_view& out) {
    if (t == Token::Null) return true;
    if (t != Token::String) return false;
    out = reader_.text();
    if (!reader_.textInInput()) {
      // Written with escapes: keep a copy, the reader reuses its buffer.
      auto copy = std::make_unique_for_overwrite<char[]>(out.size());
      std::memcpy(copy.get(), out.data(), out.size());
      out = std::string_view(copy.get(), out.size());
      // Growing this vector moves the pointers, not the characters, so views handed out earlier
      // stay valid.
      catalog_.unescaped_.push_back(std::move(copy));
    }
    return true;
  }

  bool boolean(Token t, bool& out) {
    if (t == Token::Null) return true;
    if (t != Token::True && t != Token::False) return false;
    out = t == Token::True;
    return true;
  }

  bool integer(Token t, std::int64_t& out) {
    if (t == Token::Null) return true;
    if (t != Token::Number) return false;
    const std::optional<std::int64_t> n = decimalInteger(reader_.text());
    if (!n) return false;  // a fraction or an exponent
    out = *n;
    return true;
  }

  bool skip(Token t) {
    if (t == Token::Error || t == Token::End || t == Token::EndArray || t == Token::EndObject) {
      return false;
    }
    // A scalar is already consumed and needs no loop. For {"a":[1]} the depth goes 1, 2, 1, 0, and
    // the loop stops on the outer closing brace.
    std::size_t depth = (t == Token::BeginArray || t == Token::BeginObject) ? 1 : 0;
    while (depth > 0) {
      t = reader_.next();
      if (t == Token::BeginArray || t == Token::BeginObject) ++depth;
      if (t == Token::EndArray || t == Token::EndObject) --depth;
      if (t == Token::Error || t == Token::End) return false;
    }
    return true;
  }

  JsonReader reader_;
  Catalog& catalog_;
  std::vector<std::vector<Parameter>> scratch_;  // per nesting level of parameter lists
  std::size_t depth_ = 0;
};

namespace {

void writeParameters(JsonWriter& w, std::string_view key, const std::vector<Parameter>& list) {
  w.key(key);
  w.beginArray();
  for (const Parameter& p : list) writeParameter(w, p);
  w.endArray();
}

}  // namespace

std::string_view embeddedCatalog() {
  if (!gTestCatalog.empty()) return gTestCatalog;
  return std::string_view(kEmbeddedCatalogBytes, kEmbeddedCatalogSize);
}

void setEmbeddedCatalogForTesting(std::string_view bytes) {
  gTestCatalog = bytes;
}

Catalog decodeCatalog(std::string_view bytes) {
  Catalog c;
  // A guess of one row per 1024 bytes: a document of 300,000 bytes reserves 292 records. A wrong
  // guess costs only memory or regrowth.
  c.Operations.reserve(bytes.size() / 1024);
  if (!CatalogDecoder(bytes, c).document()) fail("invalid embedded catalog");
  return c;
}

// Either returns a decoded catalog or ends the process with status 2, so callers have no Failure
// from decoding to handle.
Catalog loadCatalog() {
  try {
    return decodeCatalog(embeddedCatalog());
  } catch (const Failure& f) {
    std::fputs("invalid embedded catalog\n", stderr);
    std::exit(2);
  }
}

std::string catalogHash() {
  // The build hashes the same bytes it embeds, so the built-in document's digest is known.
  if (!gTestCatalog.empty()) return hexLower(sha256(gTestCatalog));
  return kEmbeddedCatalogSha256;
}

// Of several rows with the same pair the first wins, and case must match. The result points into
// `operations`, so it lasts only while that vector is left unchanged.
const Operation& findOperation(const std::vector<Operation>& operations, std::string_view service,
                               std::string_view action) {
  for (const Operation& op : operations) {
    if (op.Service == service && op.Action == action) return op;
  }
  fail("未知命令；使用 dv api list / dv api search 发现接口");
}

// Recurses through writeParameters, so the output nests as deep as the record; a parameter without
// children gets an empty array.
void writeParameter(JsonWriter& w, const Parameter& p) {
  w.beginObject();
  w.member("name", p.Name);
  w.member("type", p.Type);
  w.key("required");
  w.boolean(p.Required);
  w.member("description", p.Description);
  writeParameters(w, "children", p.Children);
  w.endObject();
}

void writeOperation(JsonWriter& w, const Operation& op) {
  w.beginObject();
  w.member("service", op.Service);
  w.member("action", op.Action);
  w.member("title", op.Title);
  w.member("description", op.Description);
  w.member("method", op.Method);
  w.member("path", op.Path);
  w.member("original_path", op.OriginalPath);
  w.member("risk", op.Risk);
  w.key("public");
  w.boolean(op.Public);
  w.key("enabled");
  w.boolean(op.Enabled);
  w.member("reason", op.Reason);
  writeParameters(w, "params", op.Params);
  writeParameters(w, "response", op.Response);
  // Left out when empty, unlike the other texts; reading the output back gives the same record, as
  // an absent field stays empty.
  if (!op.SchemaMode.empty()) w.member("schema_mode", op.SchemaMode);
  w.endObject();
}

}  // namespace dv
