#pragma once
// What every harness stands in for: the host's message box, which would otherwise print each refusal.
#include "contract/host_functions.h"

extern "C" __attribute__((visibility("default"))) int MessageBoxA(void*, const char*, const char*, unsigned) {
    return 1;
}
QUORVAIN_CHECK_HOST_FUNCTION(MessageBoxA);
