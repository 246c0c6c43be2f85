// The top-level commands in one table: the words that select each, its lines in help's "usage",
// and the function that runs it. Routing, the help document and the completion words all come
// from this table, so a command added here is routed, described and completed at once.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/streams.h"
#include "catalog/catalog.h"

namespace dv {

// One run of a top-level command: the command-line words (the command's own word first), the
// process's input and output, and the catalog, loaded when a command first asks for it.
class CommandCall {
 public:
  CommandCall(const std::vector<std::string>& words, Input& in, Output& out)
      : words_(words), in_(in), out_(out) {}

  const std::vector<std::string>& words() const { return words_; }
  // The words after the command's own word.
  std::vector<std::string> rest() const;
  Input& in() const { return in_; }
  Output& out() const { return out_; }
  const CatalogIndex& catalog();

 private:
  const std::vector<std::string>& words_;
  Input& in_;
  Output& out_;
  std::optional<CatalogIndex> catalog_;
};

struct Command {
  // The first words that select the command, compared byte for byte; the unused places are
  // empty. None: the service listing and the operation call, selected by a first word that no
  // command names.
  std::array<std::string_view, 2> Words = {};
  // Whether the command's first word is one of the completion words.
  bool Completed = false;
  // The command's lines in help's "usage", which lists every command's lines in table order; the
  // unused places are empty.
  std::array<std::string_view, 3> Usage = {};
  void (*Run)(CommandCall& call) = nullptr;
};

// The command that `word` selects: the one that names it, else the service listing and
// operation call.
const Command& findCommand(std::string_view word);

// The commands' completed words, in table order.
std::vector<std::string_view> commandWords();

}  // namespace dv
