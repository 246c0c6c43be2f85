// The masked form of a document, read and written without building it: what `redact` makes of
// the document's values, member by member, for replies too large to hold as values.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/byte_scan.h"
#include "base/json_document.h"
#include "base/json_writer.h"

namespace dv {

class RedactedDocument {
 public:
  // Both must outlive this.
  RedactedDocument(const JsonDocument& doc, const std::vector<std::string>& secrets);
  // What it keeps of the strings shown points into itself.
  RedactedDocument(const RedactedDocument&) = delete;
  RedactedDocument& operator=(const RedactedDocument&) = delete;

  // A member as shown: its key with the extra secrets masked, and its value, unless the key
  // hides it (then it shows "[已隐藏]").
  struct Shown {
    std::string_view Key;
    JsonDocument::Ref Value;
    bool Hidden;
  };
  // Appends the members of `object` as shown, in their order, to `into`. Objects at the same
  // `depth` (any number that tells levels apart, 0 for callers outside `write`) mostly share
  // their keys; what the members hold of the keys lasts until the next object of that depth.
  void shownMembers(JsonDocument::Ref object, std::vector<Shown>& into, std::size_t depth = 0);

  // Writes the masked value `v` with `w`, as `w.value(redact(doc.toValue(v), secrets))` would.
  void write(JsonWriter& w, JsonDocument::Ref v);
  // Writes the value of a member as it is shown.
  void write(JsonWriter& w, const Shown& m);
  // Writes a text as it is shown.
  void writeText(JsonWriter& w, std::string_view text);

  const JsonDocument& document() const { return doc_; }

 private:
  bool hidesValue(std::string_view key);
  // Whether a key of `members` holds an extra secret.
  bool secretInKey(std::span<const JsonDocument::Member> members) const;
  // Writes the string `v` of the document as it is shown: most strings as they stand in the
  // document, as they were shown before (see `seen_`) or as one pass over them finds.
  // With `member` given, the string is the value of the member that it begins; with `looked`,
  // the last string of its column that one pass found quiet (see `lookAndWrite`).
  void writeString(JsonWriter& w, JsonDocument::Ref v,
                   const JsonWriter::MemberText* member = nullptr,
                   std::string_view* looked = nullptr) {
    SeenPair* const seen = seenFor(v);
    if (seen != nullptr &&
        seen->First.at(doc_.text().data() + v + 1, doc_.text().data() + doc_.text().size())) {
      seen->First.write(w, member);
      seen->First.Again = true;
      return;
    }
    if (member != nullptr) w.memberText(*member);
    lookAndWrite(w, v, seen, looked);
  }
  // The strings kept for the hash of the string `v`, null for one too near the end of the text.
  struct SeenPair;
  SeenPair* seenFor(JsonDocument::Ref v) {
    const char* const begin = doc_.text().data() + v + 1;
    if (doc_.text().data() + doc_.text().size() - begin < 8) return nullptr;
    std::uint64_t head = 0;
    std::memcpy(&head, begin, sizeof head);
    return &seen_[(head * 0x9E3779B97F4A7C15ULL) >> (64 - std::bit_width(seen_.size() - 1))];
  }
  // Writes the string `v` as the second string of `seen` (when given) or one pass over it finds
  // it is shown, and keeps it there. A string that differs from `looked` (when given, a string
  // that one pass found quiet) only in digits that stand for digits is quiet too, when it holds
  // no extra secret: its bytes of every kind stand where those of `looked` stand, and none of
  // the masks and escapes tells a digit from another. Rows often hold such strings in a column
  // (names, addresses and times with numbers in them); `looked` is then the last quiet one.
  void lookAndWrite(JsonWriter& w, JsonDocument::Ref v, SeenPair* seen, std::string_view* looked);

  const JsonDocument& doc_;
  const std::vector<std::string>& secrets_;
  bool anySecret_;  // whether any of them is long enough to be masked
  std::unordered_map<std::string_view, bool> hiding_;  // each key judged once
  // Per depth, the keys of the object shown last there, with their judgement and the text that
  // begins their member: the rows of a list share their keys.
  struct KnownKey {
    std::string_view Key;
    bool Hidden = false;
    bool KeyKnown = false;  // `Key` and `Hidden` are set
    bool TextMade = false;  // and `Written` is made for the style and depth of the level
    JsonWriter::MemberText Written;
    std::string_view Looked;  // the last string of its column that one pass found quiet
  };
  struct KnownLevel {
    std::vector<KnownKey> Keys;
    // The style and the writer's depth that the texts were made for (0: none yet).
    bool WrittenCompact = false;
    std::size_t WrittenDepth = 0;
  };
  std::vector<KnownLevel> lastKeys_;
  // The keys kept at `depth` for an object of `members`, of which the first `members.size()` are
  // the object's once `know` has brought each up to date: null for an object without members,
  // one of more members than a row, or one with an extra secret in a key. With `writer` given,
  // the texts are for its style and depth.
  KnownKey* keysAt(std::span<const JsonDocument::Member> members, std::size_t depth,
                   const JsonWriter* writer);
  // Whether `known` is up to date for `key` (and its text made, with `writer` given).
  static bool knows(const KnownKey& known, std::string_view key, const JsonWriter* writer) {
    return (writer != nullptr ? known.TextMade : known.KeyKnown) && sameBytes(known.Key, key);
  }
  // Brings `known` up to date for `key`, with the text that begins its member in `writer` when
  // given.
  void know(KnownKey& known, std::string_view key, const JsonWriter* writer);
  // The keys of `members`, an object's at `depth`, as known there, brought up to date (see
  // `keysAt`).
  const KnownKey* knownKeys(std::span<const JsonDocument::Member> members, std::size_t depth,
                            const JsonWriter* writer);
  // Appends `members` as shown to `into`, for an object whose keys are not kept (see
  // `knownKeys`).
  void shownOther(std::span<const JsonDocument::Member> members, std::vector<Shown>& into);
  // The containers that `write` has open, innermost last: an array reads its elements with a
  // cursor of its own (in `arrays_`); an object writes its members from `next` up to `end`,
  // from its `members` and their `known` keys when those are known at its depth (most rows),
  // else as shown in `shownOpen_`.
  struct Open {
    bool array;
    std::size_t first;
    std::size_t next;
    std::size_t end;
    const JsonDocument::Member* members = nullptr;
    KnownKey* known = nullptr;
  };
  std::vector<Open> open_;
  std::vector<JsonDocument::Items> arrays_;
  std::vector<Shown> shownOpen_;
  std::deque<std::string> maskedKeys_;  // keys that held an extra secret, masked
  std::vector<std::pair<std::string, JsonDocument::Ref>> renamed_;
  std::string scratch_;
  // Strings shown before that the one pass found clean, by a hash of their first bytes, with
  // what they were shown as: the rows of a list repeat many of their values, and a string met
  // again is neither looked at nor masked again. Two are kept per hash, the one met last first;
  // a string looked at takes the place of the second, and the first place too unless the first
  // one has come again: a string met once (which shares its first bytes with others more often
  // than not) does not push out a string that comes again in every row.
  struct SeenString {
    std::string_view Text;  // its characters in the document; empty when the slot holds none
    const std::string* Shown = nullptr;  // what it is shown as, when masking changes it
    bool Again = false;                  // met again since it was kept
    // Whether the characters that begin at `begin`, before `textEnd`, are this string's. A clean
    // string holds no quotation mark: the same characters before one are the same string.
    bool at(const char* begin, const char* textEnd) const {
      const std::size_t n = Text.size();
      return n != 0 && static_cast<std::size_t>(textEnd - begin) > n && begin[n] == '"' &&
             std::memcmp(begin, Text.data(), n) == 0;
    }
    void write(JsonWriter& w, const JsonWriter::MemberText* member = nullptr) const {
      const std::string_view s = Shown != nullptr ? std::string_view(*Shown) : Text;
      if (member != nullptr) {
        w.verbatimMember(*member, s);
      } else {
        w.verbatimString(s);
      }
    }
  };
  struct SeenPair {
    SeenString First;
    SeenString Second;
  };
  std::array<SeenPair, 64> seen_;
  // What the strings of each pair show when masked, two per pair, made when the first is kept.
  std::vector<std::string> maskedShown_;
};

}  // namespace dv
