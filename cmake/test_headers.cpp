// The one source of tarvane_test_headers, which precompiles the test
// programs' common headers (CMakeLists.txt).
