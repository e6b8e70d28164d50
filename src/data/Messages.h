// How the core talks to the user: message boxes, questions and progress.
// The window shows them, the command line prints and collects them, tests
// record them.
#pragma once

#include <string>
#include <vector>

namespace corvella {

enum class MessageIcon { None, Warning, Exclamation, Information, Error, Question };

class MessageSink {
  public:
    virtual ~MessageSink() = default;
    // An OK message box.
    virtual void Show(const std::string& text, const std::string& caption, MessageIcon icon) = 0;
    // A Yes/No question; true for Yes.
    virtual bool Ask(const std::string& text, const std::string& caption) = 0;
};

// Shows a message through a sink that may be absent.
inline void ShowMessage(MessageSink* sink, const std::string& text, const std::string& caption,
                        MessageIcon icon = MessageIcon::None) {
    if (sink) sink->Show(text, caption, icon);
}

// Records every message; answers questions with a fixed reply.
class RecordingMessages : public MessageSink {
  public:
    struct Entry {
        std::string text, caption;
        MessageIcon icon;
        bool question;
    };
    void Show(const std::string& text, const std::string& caption, MessageIcon icon) override {
        entries.push_back({text, caption, icon, false});
    }
    bool Ask(const std::string& text, const std::string& caption) override {
        entries.push_back({text, caption, MessageIcon::Question, true});
        return answer;
    }
    bool answer = false;
    std::vector<Entry> entries;
};

// Progress of a load: the window shows a small progress bar (0..10).
class ProgressSink {
  public:
    virtual ~ProgressSink() = default;
    virtual void ShowProgress() {}
    virtual void SetProgress(int position) {}
    virtual void HideProgress() {}
    // Lets the window process pending messages.
    virtual void ProcessMessages() {}
};

} // namespace corvella
