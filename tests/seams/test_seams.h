#pragma once

#include <QString>

/// Test programs only: gives a seam of the browser code a value (see platform/test_seam.h); an empty value
/// removes it. A seam that no test set falls back to the environment variable RUVO_TEST_SEAM_<NAME> (upper case,
/// dots as underscores), so that a child process started by a test program sees the seams of its parent.
void setTestSeam(const char* name, const QString& value);
