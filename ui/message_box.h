#pragma once
// The message boxes of the program, behind an interface a front end supplies: modal boxes
// in the host, answers from options on the command line, scripted answers in tests.
// Only recording and the save prompt's replace question use them.

#include <string>

namespace TesselTools {

class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    // An OK box with the warning icon.
    virtual void warning(const std::wstring& text, const std::wstring& caption) = 0;
    // An OK box with the error icon.
    virtual void error(const std::wstring& text, const std::wstring& caption) = 0;
    // A Yes/No question; true for Yes.
    virtual bool askYesNo(const std::wstring& text, const std::wstring& caption) = 0;
};

} // namespace TesselTools
