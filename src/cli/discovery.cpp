#include "cli/discovery.h"

#include <algorithm>

#include "base/failure.h"
#include "base/json.h"
#include "base/json_writer.h"
#include "base/utf8.h"
#include "output/output.h"

namespace dv {

namespace {

void emitOperations(Output& out, const std::vector<const Operation*>& ops) {
  emitJson(out, [&](JsonWriter& w) {
    w.beginArray();
    for (const Operation* op : ops) writeOperation(w, *op);
    w.endArray();
  });
}

}  // namespace

std::vector<const Operation*> searchOperations(const Catalog& catalog, std::string_view keyword) {
  // A byte that is no character cannot match part of one.
  const std::string needle = toLowerUnicode(validUtf8(std::string(keyword)));
  std::vector<const Operation*> found;
  std::string joined;
  for (const Operation& op : catalog.Operations) {
    joined.clear();
    joined.append(op.Service).append(" ").append(op.Action).append(" ");
    joined.append(op.Title).append(" ").append(op.Path);
    if (toLowerUnicode(joined).find(needle) != std::string::npos) found.push_back(&op);
  }
  return found;
}

void apiCommand(const Catalog& catalog, const std::vector<std::string>& words, Output& out) {
  if (words.empty() || words[0] == "list") {
    std::vector<const Operation*> all;
    all.reserve(catalog.Operations.size());
    for (const Operation& op : catalog.Operations) all.push_back(&op);
    emitOperations(out, all);
  } else if (words[0] == "describe" && words.size() == 3) {
    const Operation& op = findOperation(catalog.Operations, words[1], words[2]);
    emitJson(out, [&](JsonWriter& w) { writeOperation(w, op); });
  } else if (words[0] == "search" && words.size() == 2) {
    emitOperations(out, searchOperations(catalog, words[1]));
  } else {
    fail("使用 dv api list / search 关键词 / describe 服务 操作");
  }
}

std::vector<std::string_view> completionWords(const Catalog& catalog,
                                              std::span<const std::string_view> commands) {
  std::vector<std::string_view> words(commands.begin(), commands.end());
  words.reserve(words.size() + 2 * catalog.Operations.size());
  for (const Operation& op : catalog.Operations) {
    words.push_back(op.Service);
    words.push_back(op.Action);
  }
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end()), words.end());
  return words;
}

void completion(const Catalog& catalog, std::span<const std::string_view> commands,
                std::string_view shell, Output& out) {
  std::string list;
  for (std::string_view w : completionWords(catalog, commands)) {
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
    fail("completion 支持 bash/powershell");
  }
  writeOut(out, line);
}

}  // namespace dv
