#pragma once
#include "contract/export_list.h"

// module/: the module's own side of the contract: its thirteen exports, the frame driver behind them and the
// state that lives as long as the loaded module.
//
// The module's side of the thirteen exports, declared from the one list.

extern "C" {
#define QUORVAIN_DECLARE_EXPORT(result, name, parameters) result name parameters;
QUORVAIN_EXPORTS(QUORVAIN_DECLARE_EXPORT)
#undef QUORVAIN_DECLARE_EXPORT
}
