// Private files and parameter input: the only ways the program reads and creates files that
// hold something private (the sealed login, the sealed approval key, plans, approval records,
// parameter documents).
//
// - `readPrivate` reads a whole file only after it passed the private-file check, and only when
//   the file it opened is that same checked file, still private, regular and within the limit.
// - `writePrivate` creates a new file restricted to the current user before any byte of content
//   is written, flushes the data to the storage device before it succeeds, and never replaces,
//   truncates or appends to an existing file. The file appears at its path only complete: it is
//   written as a temporary file beside the path (".dv-" and 16 hexadecimal digits, ".tmp"),
//   which then takes the path's name in one step unless something exists there. When it fails,
//   the temporary file is deleted: no private file outlives a reported failure, and a process
//   killed at any moment leaves nothing or the whole file at the path.
// - `readInput` reads a parameter document from standard input ("-") or from a private file.
//
// Failures are thrown as `Failure` with the messages given at each check.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/streams.h"

namespace dv {

// The bytes of the private file at `path`, at most `limit` of them (a file of exactly `limit`
// bytes is accepted). Fails with the private-file check's message, or "无法打开私有输入文件",
// "私有文件类型或大小无效" (not a regular file, or larger than `limit`), "私有输入读取失败".
std::string readPrivate(const std::string& path, std::int64_t limit);

// Creates `path` (and its missing parent directories, mode 0700) as a private file holding
// `data`. Fails with "无法创建私有目录", or "文件已存在或无法安全创建；不覆盖现有文件" when
// anything exists at the path (left exactly as it was) or the temporary file cannot be created,
// or the message of the step that failed.
void writePrivate(const std::string& path, std::string_view data);

// The parameter document named by `source`: standard input for "-" (at most 262,144 bytes,
// otherwise "标准输入超过 256 KiB"), else the private file at that path with the same limit.
std::string readInput(const std::string& source, Input& in);

}  // namespace dv
