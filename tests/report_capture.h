#pragma once
// Stands in for the host's message box and quit request, so a test can see what the module reported.
#include <string>
#include <vector>
#include "contract/host_functions.h"

namespace qv {
namespace testing_report {

inline std::vector<std::string>& Messages() {
    static std::vector<std::string> messages;
    return messages;
}
inline int& QuitRequests() {
    static int count = 0;
    return count;
}
// The first report, for a failure's message; empty when there is none.
inline std::string FirstMessage() { return Messages().empty() ? std::string() : Messages()[0]; }
inline void Clear() {
    Messages().clear();
    QuitRequests() = 0;
}

}  // namespace testing_report
}  // namespace qv

extern "C" {
__attribute__((visibility("default"))) int MessageBoxA(void*, const char* text, const char*, unsigned) {
    qv::testing_report::Messages().push_back(text ? text : "");
    return 1;
}
__attribute__((visibility("default"))) void PostQuitMessage(int) { ++qv::testing_report::QuitRequests(); }
}
QUORVAIN_CHECK_HOST_FUNCTION(MessageBoxA);
QUORVAIN_CHECK_HOST_FUNCTION(PostQuitMessage);
