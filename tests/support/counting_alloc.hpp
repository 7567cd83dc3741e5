#pragma once
// Linking zp_test_alloc replaces the global operator new (all forms) with one
// that counts. Compare the count before and after the code under test.
namespace zp::test {

long allocations();

}  // namespace zp::test
