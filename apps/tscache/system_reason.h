#pragma once
// The system's reason after a message. Several cache error codes share one text ("Unknown
// file error." is both 2 and 4), so the command line always adds what the OS said.

#include <string>

namespace tscache {

// "TEXT (REASON)" with strerror(error); text as it is when error is 0.
std::string WithSystemReason(const std::string& text, int error);

} // namespace tscache
