#include "platform/test_seam.h"

// Defined only by the test seam provider. In the shipped program the weak reference stays null.
extern "C" __attribute__((weak)) const char* ruvoTestSeamValue(const char* name);

QString testSeam(const char* name) {
    if (!ruvoTestSeamValue || !name)
        return {};
    const char* value = ruvoTestSeamValue(name);
    return value ? QString::fromUtf8(value) : QString();
}
