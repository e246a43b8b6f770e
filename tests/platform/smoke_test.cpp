/*
 * Builds a machine on a virtual host and reads back printed text.
 */
#include <gtest/gtest.h>
#include "platform/machine.h"
#include "platform/virtual_host.h"
TEST(Smoke, MachineBuilds) {
    rd::VirtualHost host;
    rd::Machine m(host);
    m.console.print("HI");
    EXPECT_EQ(m.console.charAt(1, 1), 'H');
}
