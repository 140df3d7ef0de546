#pragma once
#include "contract/export_list.h"

// The module's side of the thirteen exports, declared from the one list.

extern "C" {
#define QUORVAIN_DECLARE_EXPORT(result, name, parameters) result name parameters;
QUORVAIN_EXPORTS(QUORVAIN_DECLARE_EXPORT)
#undef QUORVAIN_DECLARE_EXPORT
}
