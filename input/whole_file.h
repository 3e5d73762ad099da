// Reading of files that are taken in one piece rather than line by line: the
// list of SID frame sizes, and in the campaign its conditions file, its
// shards' reports and the checker's plot files. Standard library only, as all
// of the checker; the traces have their own block reader (text_file.h).
#pragma once

#include <cstdio>
#include <string>

namespace jbmcheck {

// Replaces `content` with the bytes of the file at `path`. Returns false when
// the file cannot be opened or a read fails (a folder, say); `content` is then
// empty.
bool readWholeFile(const std::string& path, std::string& content);

// Replaces `content` with the bytes of `file` from where it stands to its end
// (standard input, say); the file is left open. Returns false when a read
// fails; `content` is then empty.
bool readRestOfFile(std::FILE* file, std::string& content);

}  // namespace jbmcheck
