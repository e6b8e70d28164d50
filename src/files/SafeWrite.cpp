#include "SafeWrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <random>
#include <streambuf>
#include <vector>

#include "data/FileBytes.h"
#include "data/Messages.h"

namespace corvella {

namespace {

WriteStep failAt = WriteStep::None;
bool unnamedAllowed = true;

// True, with errno set as the system would set it, when a test asked this
// step to fail.
bool Fails(WriteStep step) {
    if (failAt != step) return false;
    failAt = WriteStep::None;
    errno = step == WriteStep::Write || step == WriteStep::Sync ? ENOSPC
            : step == WriteStep::Create                          ? EACCES
                                                                 : EIO;
    return true;
}

std::string FolderOf(const std::string& path) {
    const size_t sep = path.find_last_of('/');
    if (sep == std::string::npos) return ".";
    return sep == 0 ? "/" : path.substr(0, sep);
}

mode_t NewFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// A name beside the target that nothing else uses yet.
std::string TemporaryName(const std::string& path) {
    static std::mt19937 rng{std::random_device{}()};
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string name = path + ".tmp";
    for (int i = 0; i < 6; ++i) name += letters[rng() % (sizeof letters - 1)];
    return name;
}

// One replacement from the check of the target to the flushed folder.
// Whatever happens before the rename, the destructor takes away what was
// made.
class Replacement {
  public:
    Replacement(const std::string& path, WriteFailure& failure) : path_(path), failure_(failure) {
        failure_ = {};
    }
    ~Replacement() {
        if (fd_ >= 0) ::close(fd_);
        if (!tempName_.empty() && !done_) ::unlink(tempName_.c_str());
    }
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;

    bool Begin() { return CheckTarget() && Create(); }

    bool Write(const char* data, size_t size) {
        size_t done = 0;
        while (done < size) {
            const ssize_t n = Fails(WriteStep::Write) ? -1 : ::write(fd_, data + done, size - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return Fail(WriteStep::Write, n == 0 ? ENOSPC : errno);
            done += static_cast<size_t>(n);
        }
        return true;
    }

    bool Fail(WriteStep step, int error, std::string reason = {}) {
        if (failure_.step == WriteStep::None) failure_ = {step, error, std::move(reason)};
        return false;
    }

    bool Commit() {
        if (Fails(WriteStep::Sync) || ::fsync(fd_) != 0) return Fail(WriteStep::Sync, errno);
        if (tempName_.empty() && !Link()) return false;
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0 || Fails(WriteStep::Close)) return Fail(WriteStep::Close, errno);
        if (Fails(WriteStep::Rename) || std::rename(tempName_.c_str(), path_.c_str()) != 0)
            return Fail(WriteStep::Rename, errno);
        done_ = true;
        // The new name must reach the disk too. The new content is in place
        // whatever happens here, so a failure cannot undo the save.
        const int dir = Fails(WriteStep::SyncFolder) ? -1 : ::open(FolderOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
        return true;
    }

  private:
    // Only a regular file its owner may write is replaced; a missing file
    // is made.
    bool CheckTarget() {
        struct stat st {};
        if (::stat(path_.c_str(), &st) != 0) {
            mode_ = NewFileMode();
            return true;
        }
        if (!S_ISREG(st.st_mode)) return Fail(WriteStep::Create, 0, NotRegularFileReason(st.st_mode));
        if (!(st.st_mode & S_IWUSR)) return Fail(WriteStep::Create, 0, "The file is read-only");
        mode_ = st.st_mode & 07777;
        return true;
    }

    // An unnamed file in the target's folder where the file system has
    // them; else a named one as before.
    bool Create() {
        if (Fails(WriteStep::Create)) return Fail(WriteStep::Create, errno);
        if (unnamedAllowed) {
            fd_ = ::open(FolderOf(path_).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
            if (fd_ < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
                return Fail(WriteStep::Create, errno);
        }
        if (fd_ < 0) {
            std::string pattern = path_ + ".tmpXXXXXX";
            std::vector<char> name(pattern.begin(), pattern.end());
            name.push_back('\0');
            fd_ = ::mkostemp(name.data(), O_CLOEXEC);
            if (fd_ < 0) return Fail(WriteStep::Create, errno);
            tempName_ = name.data();
        }
        if (::fchmod(fd_, mode_) != 0) return Fail(WriteStep::Create, errno);
        return true;
    }

    // Gives the unnamed file a unique name beside the target.
    bool Link() {
        if (Fails(WriteStep::Link)) return Fail(WriteStep::Link, errno);
        const std::string self = "/proc/self/fd/" + std::to_string(fd_);
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string name = TemporaryName(path_);
            int r = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
            // Without /proc the descriptor itself can be linked by those allowed to.
            if (r != 0 && errno == ENOENT && ::access("/proc/self/fd", F_OK) != 0)
                r = ::linkat(fd_, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH);
            if (r == 0) {
                tempName_ = name;
                return true;
            }
            if (errno != EEXIST) break;
        }
        return Fail(WriteStep::Link, errno);
    }

    std::string path_;
    WriteFailure& failure_;
    int fd_ = -1;
    std::string tempName_;
    mode_t mode_ = 0644;
    bool done_ = false;
};

// Buffers what a writer streams and hands it on to the temporary file in
// large pieces; the first failed write stops the stream.
class ReplacementBuf : public std::streambuf {
  public:
    explicit ReplacementBuf(Replacement& r) : r_(r), buffer_(1 << 16) {
        setp(buffer_.data(), buffer_.data() + buffer_.size());
    }
    bool Flush() {
        if (failed_) return false;
        const size_t n = static_cast<size_t>(pptr() - pbase());
        if (n > 0 && !r_.Write(pbase(), n)) failed_ = true;
        setp(buffer_.data(), buffer_.data() + buffer_.size());
        return !failed_;
    }

  protected:
    int_type overflow(int_type ch) override {
        if (!Flush()) return traits_type::eof();
        if (!traits_type::eq_int_type(ch, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(ch);
            pbump(1);
        }
        return traits_type::not_eof(ch);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        if (failed_) return 0;
        if (n > epptr() - pptr()) {
            if (!Flush()) return 0;
            // Larger than the buffer: straight to the file.
            if (n > epptr() - pptr()) return r_.Write(s, static_cast<size_t>(n)) ? n : (failed_ = true, 0);
        }
        std::memcpy(pptr(), s, static_cast<size_t>(n));
        pbump(static_cast<int>(n));
        return n;
    }
    int sync() override { return Flush() ? 0 : -1; }

  private:
    Replacement& r_;
    std::vector<char> buffer_;
    bool failed_ = false;
};


} // namespace

void FailNextWriteAt(WriteStep step) { failAt = step; }

void AllowUnnamedTemporaries(bool allow) { unnamedAllowed = allow; }

bool ReplaceFile(const std::string& path, const std::string& bytes) {
    WriteFailure failure;
    return ReplaceFile(path, bytes, failure);
}

bool ReplaceFile(const std::string& path, const std::string& bytes, WriteFailure& failure) {
    Replacement r(path, failure);
    return r.Begin() && r.Write(bytes.data(), bytes.size()) && r.Commit();
}

bool ReplaceFileWith(const std::string& path, const std::function<void(std::ostream&)>& write,
                     WriteFailure& failure) {
    Replacement r(path, failure);
    if (!r.Begin()) return false;
    {
        ReplacementBuf buf(r);
        std::ostream out(&buf);
        try {
            write(out);
        } catch (const std::bad_alloc&) {
            return r.Fail(WriteStep::Write, ENOMEM);
        }
        // A writer's own stream error with no failed write behind it.
        if (!buf.Flush() || !out) return r.Fail(WriteStep::Write, EIO);
    }
    return r.Commit();
}

std::string FailureReason(const WriteFailure& failure) {
    if (!failure.reason.empty()) return failure.reason;
    // The target itself need not exist; a missing name is its folder.
    if (failure.error == ENOENT) return "No such folder";
    if (failure.error == 0) return "Unknown error";
    return std::strerror(failure.error);
}

std::string SaveFailureText(const std::string& path, const WriteFailure& failure) {
    return "Failed to open file\n" + path + "\n" + FailureReason(failure);
}

bool MayReplace(const std::string& path, SaveKind kind, MessageSink* messages) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return true;
    std::string refusal;
    if (!S_ISREG(st.st_mode))
        refusal = NotRegularFileReason(st.st_mode);
    else if (!(st.st_mode & S_IWUSR))
        refusal = "The file is read-only";
    if (!refusal.empty()) {
        ShowMessage(messages, SaveFailureText(path, {WriteStep::Create, 0, refusal}), "Save Error",
                    MessageIcon::Warning);
        return false;
    }
    // An empty file holds nothing to lose.
    if (st.st_size == 0) return true;
    const bool method = FileStartsWith(path, "Corvella");
    if (kind == SaveKind::Method && method) return true;
    std::string text = "The file\n" + path + "\n";
    if (kind == SaveKind::Method)
        text += "is not a method file.\nDo you want to replace it with the method?";
    else
        text += method ? "already exists and is a method file.\nDo you want to replace it?"
                       : "already exists and is not a method file.\nDo you want to replace it?";
    return messages && messages->Ask(text, kReplaceCaption);
}

} // namespace corvella
