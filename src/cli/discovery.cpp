/*
 * Answers the `dv api` queries and prints shell completion scripts, both from the catalog index.
 * Listing and searching copy JSON text that the index supplies, while describing one operation
 * encodes its record through writeOperation. For completion, the catalog's words and the command
 * words are merged into one sorted list, joined with spaces and wrapped in the syntax of the
 * chosen shell.
 */
#include "cli/discovery.h"

#include <algorithm>
#include <iterator>

#include "base/failure.h"
#include "base/json.h"
#include "base/json_writer.h"
#include "base/utf8.h"
#include "output/output.h"

namespace dv {

std::vector<std::size_t> searchRows(const CatalogIndex& catalog, std::string_view keyword) {
  // A byte that is no character cannot match part of one.
  return catalog.search(toLowerUnicode(validUtf8(std::string(keyword))));
}

void apiCommand(const CatalogIndex& catalog, const std::vector<std::string>& words, Output& out) {
  // No word at all means `list`. The other two forms need exact counts, so a keyword containing
  // spaces has to arrive as one quoted word.
  if (words.empty() || words[0] == "list") {
    writeOut(out, catalog.listDocument());
  } else if (words[0] == "describe" && words.size() == 3) {
    // Looked up before emitJson starts, so a failed lookup writes no partial document.
    const Operation& op = findOperation(catalog, words[1], words[2]);
    emitJson(out, [&](JsonWriter& w) { writeOperation(w, op); });
  } else if (words[0] == "search" && words.size() == 2) {
    // The records found, as the list document has them: the writer would write each the same.
    std::string text = "[";
    for (const std::size_t i : searchRows(catalog, words[1])) {
      // A size of 1 means only "[" has been written, so the first record gets no comma. Two
      // records give "[\n  A,\n  B\n]\n", and none gives "[]\n".
      text += text.size() == 1 ? "\n  " : ",\n  ";
      text += catalog.listed(i);
    }
    text += text.size() == 1 ? "]\n" : "\n]\n";
    writeOut(out, text);
  } else {
    fail("使用 dv api list / search 关键词 / describe 服务 操作");
  }
}

std::vector<std::string_view> completionWords(const CatalogIndex& catalog,
                                              std::span<const std::string_view> commands) {
  std::vector<std::string_view> sorted(commands.begin(), commands.end());
  std::sort(sorted.begin(), sorted.end());
  // The catalog's words come sorted and each once; the commands are merged in.
  std::vector<std::string_view> names;
  const std::string_view all = catalog.operationWords();
  for (std::size_t start = 0; start < all.size();) {
    // find returns npos after the last word, and min turns that into the end. For "ab cd": start 0
    // finds 2 and takes "ab"; start 3 is capped to 5 and takes "cd"; start 6 ends the loop.
    const std::size_t space = std::min(all.find(' ', start), all.size());
    names.push_back(all.substr(start, space - start));
    start = space + 1;
  }
  std::vector<std::string_view> words;
  words.reserve(names.size() + sorted.size());
  // merge needs both inputs sorted by the same order, and it leaves equal words side by side,
  // which is what lets unique drop a word that is both a command and a catalog word. The results
  // are views, so the text behind both inputs must outlive them.
  std::merge(names.begin(), names.end(), sorted.begin(), sorted.end(), std::back_inserter(words));
  words.erase(std::unique(words.begin(), words.end()), words.end());
  return words;
}

void completion(const CatalogIndex& catalog, std::span<const std::string_view> commands,
                std::string_view shell, Output& out) {
  std::string list;
  for (std::string_view w : completionWords(catalog, commands)) {
    // The space is the separator in both scripts, so no word may contain one.
    if (!list.empty()) list += ' ';
    list += w;
  }
  std::string line;
  if (shell == "bash") {
    line = "complete -W '" + list + "' dv\n";
  } else if (shell == "powershell") {
    line =
        "Register-ArgumentCompleter -Native -CommandName dv -ScriptBlock { "
        "param($wordToComplete) '" +
        list +
        "'.Split(' ') | Where-Object { $_ -like ($wordToComplete + '*') } | ForEach-Object { "
        "[System.Management.Automation.CompletionResult]::new($_,$_, 'ParameterValue',$_) } }\n";
  } else {
    // Stops before writeOut, so an unsupported shell name prints no script.
    fail("completion 支持 bash/powershell");
  }
  writeOut(out, line);
}

}  // namespace dv
