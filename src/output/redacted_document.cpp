#include "output/redacted_document.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>

#include "base/byte_scan.h"
#include "base/utf8.h"
#include "output/mask_text.h"

namespace dv {

namespace {

// What one pass over a string where it stands in a checked JSON document tells of how it is
// shown, given where its characters begin. Clean strings hold no escape, nothing that the writer
// escapes and no extra secret; `end` is then set to the quotation mark that ends them.
//   Quiet: clean, and nothing that `mayChange` would send to masking: shown as it stands.
//   MaskedClean: clean, and masking may change it: what masking makes of it is clean too (the
//     masks are, and what they keep is cut at characters), so the writer need not look again.
//   Masked: masking may change it (what `mayChange` finds in the characters before the first
//     escape is in the decoded text too).
//   Unsure: anything else (an escape, or something that the writer escapes).
// The pass goes sixteen bytes at a time, with the places that need a closer look (the bytes judged
// with their neighbours: digits, the ends of token starts and the separators) marked within each
// block; it reads from the document beyond the string, and a string that ends within sixteen
// bytes of the end of the document is Unsure.
enum class StringLook : std::uint8_t { Quiet, MaskedClean, Masked, Unsure };

// The pass stops at what the writer escapes and at the ASCII that changes the text at once (the
// control characters, which it cannot leave clean, and "@"); it marks the ASCII judged by its
// neighbours and the lead bytes of the separators beyond ASCII (one byte value at most).
constexpr ByteTable kStops = [] {
  ByteTable t = kWriterEscapedAscii;
  for (std::size_t c = 0; c < 0x80; ++c) {
    t[c] = t[c] || kTriggers[c] == Trigger::Control || kTriggers[c] == Trigger::Changes;
  }
  return t;
}();
constexpr ByteTable kMarkedAscii = triggerTable(
    [](Trigger t) {
      return t == Trigger::Digit || t == Trigger::TokenEnd || t == Trigger::Separator;
    },
    0, 0x7F);
constexpr ByteTable kMarkedLeads =
    triggerTable([](Trigger t) { return t != Trigger::None; }, 0x80, 0xFF);
static_assert(byteRangeCount(kMarkedLeads) == 1 && kByteSetOf<kMarkedLeads>.Ranges[0].First ==
                                                       kByteSetOf<kMarkedLeads>.Ranges[0].Last,
              "the block scan marks one lead byte");
constexpr unsigned char kMarkedLead = kByteSetOf<kMarkedLeads>.Ranges[0].First;
static_assert(kTriggers[kMarkedLead] == Trigger::Separator);

// What the one pass has seen of the marked bytes of a string (see `skipCharacterBlocks`).
struct StringMarks {
  const char* begin;
  const char* digitsEnd = nullptr;  // just after the last digit seen
  std::size_t digits = 0;
  bool separator = false;
  bool changes = false;
  const char* textEnd;
  static constexpr BytesIn<kByteSetOf<kMarkedAscii>> ascii = {};
  static constexpr unsigned char lead = kMarkedLead;
  // Once a change is found, the rest of the string is only checked for the writer. What the
  // marks find does not depend on the order they are judged in: the digits of a block go first,
  // a run of them at a time, then the other marks one by one.
  void seen(const char* block, unsigned marked) {
    if (changes) return;
    const unsigned digitsMarked = digitBits(block) & marked;
    for (unsigned run = digitsMarked; run != 0 && !changes;) {
      const int from = std::countr_zero(run);
      const int length = std::countr_zero(~(run >> from));
      const char* const q = block + from;
      digits = q == digitsEnd ? digits + static_cast<std::size_t>(length)
                              : static_cast<std::size_t>(length);
      digitsEnd = q + length;
      changes = digits >= kMobileDigits;
      run &= ~(((1U << length) - 1) << from);
    }
    for (marked &= ~digitsMarked; marked != 0 && !changes; marked &= marked - 1) {
      const char* q = block + std::countr_zero(marked);
      if (static_cast<unsigned char>(*q) < 0x80 || separatorAt(q, textEnd)) {
        changes = changesAtMark(begin, q, separator);
      }
    }
  }
};

StringLook lookAtString(const char* begin, const char* textEnd,
                        const std::vector<std::string>& secrets, const char*& end) {
  StringMarks marks{.begin = begin, .textEnd = textEnd};
  const char* p = begin;
  for (;;) {
    p = skipCharacterBlocks(p, textEnd, BytesIn<kByteSetOf<kStops>>{}, marks);
    if (textEnd - p < 16) return marks.changes ? StringLook::Masked : StringLook::Unsure;
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"') break;
    if (triggerOf(*p) == Trigger::Changes) {
      marks.changes = true;
      ++p;
      continue;
    }
    if (removedControl(c)) return StringLook::Masked;
    if (c < 0x80) {  // an escape, or ASCII that the writer escapes
      return marks.changes ? StringLook::Masked : StringLook::Unsure;
    }
    // A rarer character, which breaks a run of digits, or a common one after a block that held
    // a broken sequence; the marks are not looked for here, so a lead byte of a separator goes the
    // long way.
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    const std::size_t len =
        utf8SequenceLength(std::string_view(p, static_cast<std::size_t>(textEnd - p)));
    if (triggerOf(*p) != Trigger::None || len == 0 || writesEscaped(u, len)) {
      return marks.changes ? StringLook::Masked : StringLook::Unsure;
    }
    p += len;
  }
  const std::string_view text(begin, static_cast<std::size_t>(p - begin));
  // A secret is masked byte for byte, and may be cut from within a character.
  if (holdsSecret(text, secrets)) return StringLook::Masked;
  end = p;
  if (marks.changes) return StringLook::MaskedClean;
  if (marks.separator && holdsFoldedLetter(text)) return StringLook::MaskedClean;
  return StringLook::Quiet;
}

// Whether the `n` bytes at `s` are those at `p` but that digits may stand where digits stand;
// sixteen bytes at least are readable after both.
bool sameButDigits(const char* s, const char* p, std::size_t n) {
  if (n < 16) return (differentButDigitsBits(s, p) & ((1U << n) - 1)) == 0;
  // The last block reaches back over the one before it.
  for (std::size_t i = 0; i + 16 < n; i += 16) {
    if (differentButDigitsBits(s + i, p + i) != 0) return false;
  }
  return differentButDigitsBits(s + n - 16, p + n - 16) == 0;
}

}  // namespace

RedactedDocument::RedactedDocument(const JsonDocument& doc, const std::vector<std::string>& secrets)
    : doc_(doc), secrets_(secrets), anySecret_(anyMaskedSecret(secrets)) {}

bool RedactedDocument::hidesValue(std::string_view key) {
  // Replies repeat a few keys many times; a reply of ever new keys is judged key by key once
  // the judgements kept reach a bound, so that they take no more room than the reply.
  constexpr std::size_t kKeysKept = 4096;
  if (const auto it = hiding_.find(key); it != hiding_.end()) return it->second;
  const bool hidden = keyHidesValue(key);
  if (hiding_.size() < kKeysKept) hiding_.emplace(key, hidden);
  return hidden;
}

bool RedactedDocument::secretInKey(std::span<const JsonDocument::Member> members) const {
  return anySecret_ && std::any_of(members.begin(), members.end(), [this](const auto& m) {
           return holdsSecret(doc_.key(m), secrets_);
         });
}

RedactedDocument::KnownKey* RedactedDocument::keysAt(std::span<const JsonDocument::Member> members,
                                                     std::size_t depth, const JsonWriter* writer) {
  // Rows share their keys; an object of very many members is shown without keeping them.
  constexpr std::size_t kRowKeys = 256;
  if (members.empty() || members.size() > kRowKeys || secretInKey(members)) return nullptr;
  if (depth >= lastKeys_.size()) lastKeys_.resize(depth + 1);
  KnownLevel& level = lastKeys_[depth];
  if (level.Keys.size() < members.size()) level.Keys.resize(members.size());  // none in use
  if (writer != nullptr) {
    const bool compact = writer->style() == JsonWriter::Style::Compact;
    if (level.WrittenDepth != writer->depth() || level.WrittenCompact != compact) {
      for (KnownKey& known : level.Keys) known.TextMade = false;
      level.WrittenCompact = compact;
      level.WrittenDepth = writer->depth();
    }
  }
  return level.Keys.data();
}

void RedactedDocument::know(KnownKey& known, std::string_view key, const JsonWriter* writer) {
  if (!known.KeyKnown || !sameBytes(known.Key, key)) {
    known.Key = key;
    known.Hidden = hidesValue(key);
    known.KeyKnown = true;
    known.TextMade = false;
  }
  if (writer != nullptr && !known.TextMade) {
    writer->makeMemberText(known.Written, key);
    known.TextMade = true;
  }
}

const RedactedDocument::KnownKey* RedactedDocument::knownKeys(
    std::span<const JsonDocument::Member> members, std::size_t depth, const JsonWriter* writer) {
  KnownKey* const known = keysAt(members, depth, writer);
  if (known == nullptr) return nullptr;
  for (std::size_t i = 0; i < members.size(); ++i) {
    const std::string_view key = doc_.key(members[i]);
    if (!knows(known[i], key, writer)) know(known[i], key, writer);
  }
  return known;
}

void RedactedDocument::shownMembers(JsonDocument::Ref object, std::vector<Shown>& into,
                                    std::size_t depth) {
  const std::span<const JsonDocument::Member> members = doc_.members(object);
  if (const KnownKey* known = knownKeys(members, depth, nullptr)) {
    into.reserve(into.size() + members.size());
    for (std::size_t i = 0; i < members.size(); ++i) {
      into.push_back(Shown{known[i].Key, members[i].Value, known[i].Hidden});
    }
    return;
  }
  shownOther(members, into);
}

void RedactedDocument::shownOther(std::span<const JsonDocument::Member> members,
                                  std::vector<Shown>& into) {
  into.reserve(into.size() + members.size());
  if (!secretInKey(members)) {
    for (const JsonDocument::Member& m : members) {
      const std::string_view key = doc_.key(m);
      into.push_back(Shown{key, m.Value, hidesValue(key)});
    }
    return;
  }
  // The secrets are masked in the keys one after the other; the members then take the order of
  // their shown keys, and of keys that became equal the last is kept.
  renamed_.clear();
  for (const JsonDocument::Member& m : members) {
    std::string key(doc_.key(m));
    maskSecrets(key, secrets_);
    renamed_.emplace_back(std::move(key), m.Value);
  }
  std::stable_sort(renamed_.begin(), renamed_.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < renamed_.size(); ++i) {
    if (i + 1 < renamed_.size() && renamed_[i].first == renamed_[i + 1].first) continue;
    const std::string& key = maskedKeys_.emplace_back(std::move(renamed_[i].first));
    into.push_back(Shown{key, renamed_[i].second, hidesValue(key)});
  }
}

void RedactedDocument::write(JsonWriter& w, const Shown& m) {
  if (m.Hidden) {
    w.string(kHidden);
  } else {
    write(w, m.Value);
  }
}

void RedactedDocument::writeText(JsonWriter& w, std::string_view text) {
  // Most texts hold nothing to mask: those are written as they are, uncopied.
  if (mayChange(text, secrets_)) {
    w.string(maskedText(std::string(text), secrets_));
  } else {
    w.string(text);
  }
}

void RedactedDocument::lookAndWrite(JsonWriter& w, JsonDocument::Ref v, SeenPair* seen,
                                    std::string_view* looked) {
  const char* const begin = doc_.text().data() + v + 1;
  const char* const textEnd = doc_.text().data() + doc_.text().size();
  if (seen != nullptr && seen->Second.at(begin, textEnd)) {
    seen->Second.write(w);
    std::swap(seen->First, seen->Second);
    seen->First.Again = true;
    return;
  }
  // As the one pass needs it, the string ends sixteen bytes before the end of the text or more;
  // so did `looked`. A string the same but for its digits is not kept among those met again.
  if (looked != nullptr && !looked->empty()) {
    const std::size_t n = looked->size();
    if (textEnd - begin >= static_cast<std::ptrdiff_t>(n + 16) && begin[n] == '"' &&
        sameButDigits(begin, looked->data(), n) &&
        !holdsSecret(std::string_view(begin, n), secrets_)) {
      *looked = std::string_view(begin, n);
      w.verbatimString(*looked);
      return;
    }
  }
  // A string looked at is kept in place of the second, and first unless the first has come again.
  SeenString* keep = nullptr;
  const SeenString* other = nullptr;
  if (seen != nullptr && seen->First.Again) {
    keep = &seen->Second;
    other = &seen->First;
  } else if (seen != nullptr) {
    std::swap(seen->First, seen->Second);
    keep = &seen->First;
    other = &seen->Second;
  }
  const char* end = nullptr;
  const StringLook look = lookAtString(begin, textEnd, secrets_, end);
  if (look == StringLook::Quiet) {
    const std::string_view text(begin, static_cast<std::size_t>(end - begin));
    w.verbatimString(text);
    if (keep != nullptr) *keep = SeenString{text, nullptr};
    if (looked != nullptr) *looked = text;
    return;
  }
  if (look == StringLook::MaskedClean) {
    std::string shown = maskedText(std::string(begin, end), secrets_, true, true);
    w.verbatimString(shown);
    // What is kept of the masked strings stays small beside the reply.
    constexpr std::size_t kLongestKept = 4096;
    if (keep != nullptr && shown.size() <= kLongestKept) {
      // In the text of the pair that the other one does not show.
      if (maskedShown_.empty()) maskedShown_.resize(2 * seen_.size());
      std::string* const texts = &maskedShown_[2 * static_cast<std::size_t>(seen - seen_.data())];
      std::string& into = texts[other->Shown == &texts[0] ? 1 : 0];
      into = std::move(shown);
      *keep = SeenString{std::string_view(begin, static_cast<std::size_t>(end - begin)), &into};
    } else if (keep != nullptr) {
      *keep = SeenString{};
    }
    return;
  }
  if (keep != nullptr) *keep = SeenString{};
  const std::string_view text = doc_.scalar(v, scratch_);
  if (look == StringLook::Masked) {
    w.string(maskedText(std::string(text), secrets_));
  } else {
    writeText(w, text);
  }
}

void RedactedDocument::write(JsonWriter& w, JsonDocument::Ref root) {
  JsonWriter::Fill fill(w);
  // A failed write may have left containers open.
  open_.clear();
  arrays_.clear();
  shownOpen_.clear();
  const char* const text = doc_.text().data();
  const char* const textEnd = text + doc_.text().size();
  JsonDocument::Ref v = root;
  for (;;) {
    // Writes `v`, or opens it.
    switch (text[v]) {
      case '"':
        writeString(w, v);
        break;
      case '[':
        w.beginArray();
        arrays_.push_back(doc_.items(v));
        open_.push_back(Open{true, 0, 0, 0});
        break;
      case '{': {
        w.beginObject();
        const std::span<const JsonDocument::Member> members = doc_.members(v);
        // Each key is brought up to date as its member is written.
        if (KnownKey* known = keysAt(members, open_.size() + 1, &w)) {
          open_.push_back(Open{false, 0, 0, members.size(), members.data(), known});
          break;
        }
        const std::size_t first = shownOpen_.size();
        shownOther(members, shownOpen_);
        open_.push_back(Open{false, first, first, shownOpen_.size()});
        break;
      }
      case 't':
      case 'f':
        w.boolean(text[v] == 't');
        break;
      case 'n':
        w.null();
        break;
      default:
        w.numberAt(text + v, textEnd);
    }
    // Finds the value to write next, closing the containers that end before it.
    for (;;) {
      if (open_.empty()) return;
      Open& at = open_.back();
      if (at.array) {
        JsonDocument::Items& items = arrays_.back();
        // Numbers are shown as they stand: a run of them is copied from the text at once.
        if (items.next() &&
            (doc_.kind(items.at()) != Value::Kind::Number || w.numbers(doc_, items))) {
          v = items.at();
          break;
        }
        w.endArray();
        arrays_.pop_back();
        open_.pop_back();
        continue;
      }
      if (at.next == at.end) {
        w.endObject();
        if (at.known == nullptr) shownOpen_.resize(at.first);
        open_.pop_back();
        continue;
      }
      bool hidden;
      if (at.known != nullptr) {
        const JsonDocument::Member& m = at.members[at.next];
        KnownKey& known = at.known[at.next++];
        const std::string_view key = doc_.key(m);
        if (!knows(known, key, &w)) know(known, key, &w);
        v = m.Value;
        // Strings and numbers are written with the text that begins their member.
        if (const char c = text[v]; !known.Hidden && c == '"') {
          writeString(w, v, &known.Written, &known.Looked);
          continue;
        } else if (!known.Hidden && (c == '-' || (c >= '0' && c <= '9'))) {
          w.numberMemberAt(known.Written, text + v, textEnd);
          continue;
        }
        w.memberText(known.Written);
        hidden = known.Hidden;
      } else {
        const Shown& m = shownOpen_[at.next++];
        w.key(m.Key);
        hidden = m.Hidden;
        v = m.Value;
      }
      if (!hidden) break;
      w.string(kHidden);
    }
  }
}

}  // namespace dv
