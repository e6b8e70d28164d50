// Replacing a file so that a crash or a power cut at any moment leaves
// either the old file or the new one, never neither and never half of one:
// the bytes go into a temporary file beside it, which is flushed to the disk
// before it takes the old one's name, and the folder is flushed after.
#pragma once

#include <string>

namespace corvella {

// The steps of a replacement, in order.
enum class WriteStep { None, Create, Write, Sync, Close, Rename, SyncFolder };

// Writes `bytes` as the new content of `path`, keeping the permissions of
// the file it replaces. False when the new content could not be put in
// place; the old file is then untouched and no temporary file is left.
bool ReplaceFile(const std::string& path, const std::string& bytes);

// For tests: the next ReplaceFile fails at this step, as a full disk or a
// lost device would make it fail.
void FailNextWriteAt(WriteStep step);

} // namespace corvella
