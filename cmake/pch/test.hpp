// Precompiled for every test binary: the library set plus GoogleTest.
#include "lib.hpp"

#include <fstream>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
