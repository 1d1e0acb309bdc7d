#include "app/instance_name.h"

#include <gtest/gtest.h>

namespace ddns {
namespace {

// The FNV-1a 64-bit test vectors, so copies of any build agree on the name.
TEST(InstanceName, IsTheFnv1aHashOfTheKey) {
    const std::pair<std::string, const char*> cases[] = {
        {"", "varkel-ddns-cbf29ce484222325"},
        {"a", "varkel-ddns-af63dc4c8601ec8c"},
        {"foobar", "varkel-ddns-85944171f73967e8"},
        {std::string("a\0b", 3), "varkel-ddns-e5d29919042666b2"},
    };
    for (const auto& [key, name] : cases)
        EXPECT_EQ(InstanceName(key), name) << key;
    EXPECT_NE(InstanceName("/opt/ddns/client"), InstanceName("/opt/ddns/Client"));
}

}  // namespace
}  // namespace ddns
