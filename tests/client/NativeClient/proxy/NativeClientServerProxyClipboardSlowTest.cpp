// The 32 MiB limit of a clipboard text joined from the server's fragments (messages of 32 MiB
// take seconds to parse in the sanitizer builds).

#include <gtest/gtest.h>

#include "ConnectedProxyFixture.h"

namespace wektest {
namespace {

using ProxyClipboardLimit = ConnectedProxyFixture;

std::string copyFragment(int number, int total, const std::string& data) {
    return R"({"type":206,"SvrCpyNum":)" + std::to_string(number) + R"(,"SvrCpyTotal":)" +
           std::to_string(total) + R"(,"SvrCpyData":")" + data + R"("})";
}

TEST_F(ProxyClipboardLimit, ACopiedTextPastThe32MiBLimitIsDropped) {
    // Not connected: the limit is the proxy's own. Lines that would name the 32 MiB messages stay
    // off, the warnings stay on.
    m_capture.logger().setLevel("warning");
    wek::WekLogger::m_featureTrace = 0;
    m_proxy.reset(new wek::NativeClientServerProxy("127.0.0.1"));
    const std::string big(wek::NativeClientServerProxy::kMaxCopyText - 1, 'm');
    EXPECT_TRUE(dispatch(copyFragment(1, 2, big)));
    EXPECT_TRUE(dispatch(copyFragment(2, 2, "m")));
    ASSERT_EQ(1u, m_clipboard.sets().size());
    EXPECT_EQ(wek::NativeClientServerProxy::kMaxCopyText, m_clipboard.sets()[0].size());

    EXPECT_TRUE(dispatch(copyFragment(1, 2, big)));
    EXPECT_FALSE(dispatch(copyFragment(2, 2, "mm")));
    EXPECT_TRUE(logged("Copied text longer than 33554432 bytes, dropping it"));
    EXPECT_EQ(1u, m_clipboard.sets().size());
    // Dropped, not kept: the next fragment starts nothing.
    EXPECT_FALSE(dispatch(copyFragment(2, 2, "")));
}

}  // namespace
}  // namespace wektest
