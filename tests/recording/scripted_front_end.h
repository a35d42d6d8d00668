#pragma once
// A front end that answers from a script: each dialog and question takes the next
// prepared answer (Cancel and No once the script runs out) and remembers what it was shown.

#include "ui/file_prompts.h"
#include "ui/message_box.h"

#include <string>
#include <vector>

namespace rectest {

struct Box {
    enum Kind { Warning, Error, Question } kind;
    std::wstring text, caption;
};

class ScriptedBoxes : public TesselTools::MessageBoxes {
public:
    void warning(const std::wstring& text, const std::wstring& caption) override {
        shown.push_back({Box::Warning, text, caption});
    }
    void error(const std::wstring& text, const std::wstring& caption) override {
        shown.push_back({Box::Error, text, caption});
    }
    bool askYesNo(const std::wstring& text, const std::wstring& caption) override {
        shown.push_back({Box::Question, text, caption});
        return next < answers.size() && answers[next++];
    }
    std::vector<bool> answers;
    size_t next = 0;
    std::vector<Box> shown;
};

class ScriptedDialogs : public TesselTools::CacheFileDialogs {
public:
    using Answer = TesselTools::FileDialogAnswer;
    Answer showOpenDialog(const TesselTools::FileDialogRequest& r) override { return take(r); }
    Answer showSaveDialog(const TesselTools::FileDialogRequest& r) override { return take(r); }
    std::vector<Answer> answers;
    size_t next = 0;
    std::vector<TesselTools::FileDialogRequest> requests;

private:
    Answer take(const TesselTools::FileDialogRequest& r) {
        requests.push_back(r);
        return next < answers.size() ? answers[next++] : Answer{};
    }
};

} // namespace rectest
