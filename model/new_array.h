#pragma once
#include <cstdint>
#include <new>

namespace qv {

// An array of count default-made records, or null when count is 0 or memory runs out: the caller tells the two
// apart by the count. Freed with delete[].
template <typename T>
T* NewArray(uint32_t count) {
    return count ? new (std::nothrow) T[count] : nullptr;
}

}  // namespace qv
