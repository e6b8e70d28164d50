// Replacing a file so that a crash or a power cut at any moment leaves
// either the old file or the new one, never neither and never half of one:
// the bytes go into a temporary file beside it, which is flushed to the disk
// before it takes the old one's name, and the folder is flushed after.
//
// Where the file system allows it the temporary file has no name while it
// is filled, so a program killed in the middle of a large save leaves
// nothing behind; it gets a name only when it is complete, just before the
// rename.
#pragma once

#include <functional>
#include <ostream>
#include <string>

namespace corvella {

class MessageSink;

// The steps of a replacement, in order.
enum class WriteStep { None, Create, Write, Sync, Close, Link, Rename, SyncFolder };

// Why a replacement failed: the step and the system's error number (0 when
// the program itself refused, `reason` then says why).
struct WriteFailure {
    WriteStep step = WriteStep::None;
    int error = 0;
    std::string reason;
};

// Writes `bytes` as the new content of `path`, keeping the permissions of
// the file it replaces. False when the new content could not be put in
// place; the old file is then untouched and no temporary file is left.
// A file its owner may not write (no write permission in its mode) and
// anything that is not a regular file are never replaced, whoever runs the
// program.
bool ReplaceFile(const std::string& path, const std::string& bytes);
bool ReplaceFile(const std::string& path, const std::string& bytes, WriteFailure& failure);

// The same, with the content written by `write` straight into the
// temporary file, so that a large file never needs a copy in memory. A
// std::bad_alloc thrown by `write` fails the replacement (error ENOMEM).
bool ReplaceFileWith(const std::string& path, const std::function<void(std::ostream&)>& write,
                     WriteFailure& failure);

// The text for the user: the system's reason ("Permission denied", "No
// space left on device", "No such folder", ...) or the program's own.
std::string FailureReason(const WriteFailure& failure);

// "Failed to open file", the file and the reason, as a save reports a
// failure in its "Save Error" box.
std::string SaveFailureText(const std::string& path, const WriteFailure& failure);

// What a save is about to write.
enum class SaveKind { Method, Export, Report };

// The caption of the question asked before a save replaces a file that
// should not lightly be replaced; the command line answers it by --force.
inline constexpr const char* kReplaceCaption = "Replace File";

// Whether a save of this kind may replace `path`, asking the user where
// that is the user's decision: a method may replace a method file (its
// first line starts with "Corvella") or nothing; any other existing file is
// replaced only when the user answers Yes to a question naming it (the
// window shows it with No as default). A file that is read-only or not a
// regular file is refused with "Save Error" and the reason. A missing or
// empty file may always be written.
bool MayReplace(const std::string& path, SaveKind kind, MessageSink* messages);

// For tests: the next ReplaceFile fails at this step, as a full disk or a
// lost device would make it fail.
void FailNextWriteAt(WriteStep step);
// For tests: whether replacements may use unnamed temporary files (the
// other way is then taken, as on a file system without them).
void AllowUnnamedTemporaries(bool allow);

} // namespace corvella
