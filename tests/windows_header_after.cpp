// Windows only: <windows.h> after vorel.hpp must build too (see
// windows_header_test.cpp). Nothing here runs.
#if defined(_WIN32)
#include <vorel.hpp>

#include <windows.h>
#endif
