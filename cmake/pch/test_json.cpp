// The instances test_json.hpp declares, for every test binary.
#include "test_json.hpp"

ZP_TEST_JSON_INSTANCES()
