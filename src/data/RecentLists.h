// The recent folders and files of the Load command, and the small text file
// ("Corvella.ini") in which they survive between runs.
//
// File layout: the folders one per line (most recent first), a line "-",
// then the files one per line. Every line ends with a line feed.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace corvella {

class RecentLists {
  public:
    static constexpr size_t kMaxEntries = 5;

    std::vector<std::string> folders, files;  // most recent first
    // Where the open dialog starts: the program's folder until a read
    // finds a recent folder.
    std::string startFolder;

    // Records a file being loaded: its folder (up to and including the last
    // '/' or '\\') and its full path go to the top of their lists; an entry
    // equal apart from letter case is removed first; each list keeps five.
    void AddRecent(const std::string& path);

    // Replaces both lists with the file's contents. A missing or unreadable
    // file leaves them empty and returns false; nothing is reported.
    bool Read(const std::string& iniPath);

    // Writes both lists, replacing the file whole: the text goes to a
    // temporary file beside it that is renamed over it only when complete,
    // so a failed write leaves the old file as it was. Returns false (and
    // reports nothing) when the file cannot be written.
    bool Write(const std::string& iniPath) const;

    // The file's place: in the program's folder when that folder can be
    // written, else in the user's configuration folder
    // ($XDG_CONFIG_HOME or ~/.config, subfolder "Corvella", made if missing).
    static std::string IniPath(const std::string& programDir);

    // The Load button's drop-down: one item per folder (true), one "-"
    // item, one item per file (false), captions as stored.
    std::vector<std::pair<std::string, bool>> FillRecentMenu() const;
};

} // namespace corvella
