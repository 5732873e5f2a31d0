// NativeClientServices.cpp
//
// Part of both native client test programs: before the first test, the native client gets what
// the program's start-up gives it (the server proxy as its proxy factory, the stop of USB
// forwarding as its stop hook), so tests that hand a page over reach a real proxy. Tests that
// install a factory of their own restore this one after them.

#include <gtest/gtest.h>

#include "NativeClientStartup.h"

namespace wektest {
namespace {

class NativeClientServices : public ::testing::Environment {
public:
    void SetUp() override { wek::NativeClientStartup::installServices(); }
};

::testing::Environment* const s_services = ::testing::AddGlobalTestEnvironment(new NativeClientServices);

}  // namespace
}  // namespace wektest
