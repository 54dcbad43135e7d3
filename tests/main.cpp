#include "tests/PrivateNetwork.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    // Every test process gets a network of its own, with loopback alone, before any thread starts:
    // a test that shows the main window with the example hosts can then reach nothing off the machine.
    tests::EnterPrivateNetwork();
    // Tests run headless unless a display is asked for explicitly.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
