// A stand-in for one of the core's loadable libraries of calls
// (libs/shim_library.hpp), built three ways by the tests' CMake: stamped
// as the test expects, stamped by another build, and from before stamps.
static const int kTable = 42;

extern "C" const void* quor_test_calls() { return &kTable; }

#ifdef QUOR_TEST_SHIM_STAMP
extern "C" const char* quor_test_calls_stamp() { return QUOR_TEST_SHIM_STAMP; }
#endif
