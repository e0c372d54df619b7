#pragma once

#include <QString>

/// The value a test has given a named seam (for example the base URL of a remote service, or extra lines for a
/// test Tor network), or an empty string. Only test programs link a seam provider (tests/seams/, built with the
/// CMake option RUVO_TEST_SEAMS); the shipped program links none, so there every seam answers empty and the code
/// takes its built-in value. Nothing in the shipped program can set a seam.
QString testSeam(const char* name);
