// Windows only: <windows.h> after vorel.hpp must build too (see
// windows_header_test.cpp). Nothing here runs.
#include <vorel.hpp>

#include <windows.h>
